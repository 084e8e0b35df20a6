/* An extension written in C11 whose timer takes the process down: a card manager or a
   plug-in (ZXT_KIND 1 or 3) that starts a timer through its page's host services in Init or
   in Run (ZXT_START_IN_INIT or ZXT_START_IN_RUN) and, at the first tick, faults, aborts,
   loops or ends the process (ZXT_STOP_SEGV, _ABORT, _LOOP, _EXIT). Everything else answers
   as a quiet component does. */
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "sdk/c_recorder.h"
#include "zantrix/zantrix.h"

#if ZXT_KIND == 1
typedef ZxCardManager Self;
typedef ZxCardManagerVtbl SelfVtbl;
#define OWN_IID ZxIID_CardManager
#else
typedef ZxPlugIn Self;
typedef ZxPlugInVtbl SelfVtbl;
#define OWN_IID ZxIID_PlugIn
#endif

typedef struct Stopper {
  Self iface; /* first: the pointer handed out for every interface is the object's address */
  atomic_uint refs;
  ZxHostServices* host; /* lent by Init; kept with a reference for Run */
} Stopper;

static Stopper* Of(Self* self) { return (Stopper*)self; }
static volatile int* volatile nowhere = NULL;

static ZxHResult ZX_CALL QueryInterface(Self* self, const ZxGuid* iid, void** out) {
  if (!iid || !out) return ZX_E_FAIL;
  if (ZxGuidEqual(iid, &ZxIID_Unknown) || ZxGuidEqual(iid, &ZxIID_Component) || ZxGuidEqual(iid, &OWN_IID)) {
    *out = self;
    atomic_fetch_add(&Of(self)->refs, 1);
    return ZX_S_OK;
  }
  *out = NULL;
  return ZX_E_NOINTERFACE;
}
static uint32_t ZX_CALL AddRef(Self* self) { return atomic_fetch_add(&Of(self)->refs, 1) + 1; }
static uint32_t ZX_CALL Release(Self* self) {
  uint32_t now = atomic_fetch_sub(&Of(self)->refs, 1) - 1;
  if (now == 0) {
    if (Of(self)->host) Of(self)->host->vtbl->Release(Of(self)->host);
    free(self);
  }
  return now;
}

/* Interval 0: the host makes it its shortest. */
static void StartTheTimer(Self* self) {
  ZxHostServices* host = Of(self)->host;
  if (host) host->vtbl->StartTimer(host, self, 7, 0);
}

static ZxHResult ZX_CALL Quiet(Self* self) {
  (void)self;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Run(Self* self) {
#ifdef ZXT_START_IN_RUN
  StartTheTimer(self);
#else
  (void)self;
#endif
  return ZX_S_OK;
}
static int32_t ZX_CALL ShowView(Self* self, ZxWindow mainWindow, ZxRect area, int32_t key1, int32_t key2,
                                int32_t key3) {
  (void)self, (void)mainWindow, (void)area, (void)key1, (void)key2, (void)key3;
  return 1;
}
static int32_t ZX_CALL HideView(Self* self) {
  (void)self;
  return 1;
}
static ZxHResult ZX_CALL NotImplemented(Self* self) {
  (void)self;
  return ZX_E_NOTIMPL;
}
static ZxHResult ZX_CALL OnCommand(Self* self, int32_t subId, int32_t* state) {
  (void)self, (void)subId, (void)state;
  return ZX_S_OK;
}

static ZxHResult ZX_CALL OnTimer(Self* self, int32_t value) {
  (void)self, (void)value;
#if defined(ZXT_STOP_SEGV)
  *nowhere = 1;
#elif defined(ZXT_STOP_ABORT)
  abort();
#elif defined(ZXT_STOP_LOOP)
  for (;;) pause();
#elif defined(ZXT_STOP_EXIT)
  exit(3);
#endif
  return ZX_S_OK;
}

static void Keep(Self* self, ZxHostServices* host) {
  if (!host || Of(self)->host) return;
  host->vtbl->AddRef(host);
  Of(self)->host = host;
#ifdef ZXT_START_IN_INIT
  StartTheTimer(self);
#endif
}

#if ZXT_KIND == 1
static ZxHResult ZX_CALL Init(Self* self, ZxHostServices* host, const char* roles[4], const ZxModelSummary* models,
                              int32_t modelCount, ZxSettingsStorage* settings, ZxLogger* log) {
  (void)roles, (void)models, (void)modelCount, (void)settings, (void)log;
  Keep(self, host);
  return ZX_S_OK;
}
static ZxHResult ZX_CALL GetMedia(Self* self, int32_t* count, ZxMediaDescriptor** list) {
  (void)self, (void)list;
  if (count) *count = 0;
  return ZX_S_OK;
}
#else
static ZxHResult ZX_CALL Init(Self* self, ZxHostServices* host, ZxCardManager* cardManager, ZxSettingsStorage* settings,
                              ZxLogger* log) {
  (void)cardManager, (void)settings, (void)log;
  Keep(self, host);
  return ZX_S_OK;
}
static ZxHResult ZX_CALL OnHostEvent(Self* self, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  (void)self, (void)a, (void)b, (void)c, (void)d, (void)e;
  return ZX_S_OK;
}
#endif

/* Behind the two words a C++ compiler puts before a table; the sanitizer build's vptr check
   reads the type information, borrowed from a C++ type of this kind. */
static struct {
  intptr_t offsetToTop;
  const void* typeInfo;
  SelfVtbl slots;
} table = {0,
           NULL,
           {
               .QueryInterface = QueryInterface,
               .AddRef = AddRef,
               .Release = Release,
               .Prepare = Quiet,
               .Unprepare = Quiet,
               .Run = Run,
               .Halt = Quiet,
               .ApplySettings = Quiet,
               .RunTest = Quiet,
               .RestoreDefaults = Quiet,
               .ShowView = ShowView,
               .HideView = HideView,
               .Reserved12 = NotImplemented,
               .OnCommand = OnCommand,
               .OnTimer = OnTimer,
               .Init = Init,
#if ZXT_KIND == 1
               .GetMedia = GetMedia,
#else
               .Reserved16 = NotImplemented,
               .OnHostEvent = OnHostEvent,
#endif
           }};

__attribute__((constructor)) static void Loaded(void) { table.typeInfo = zxc_type_info(ZXT_KIND); }

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  if (!info) return 0;
  info->kind = ZXT_KIND;
  snprintf(info->name, sizeof info->name, "%s", "TimerStopper");
  snprintf(info->description, sizeof info->description, "%s", "Stops the process at its first timer tick");
  return 1;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  if (!iid || !out) return ZX_E_FAIL;
  Stopper* o = calloc(1, sizeof *o);
  if (!o) return ZX_E_FAIL;
  o->iface.vtbl = &table.slots;
  atomic_init(&o->refs, 1);
  ZxHResult hr = QueryInterface(&o->iface, iid, out);
  Release(&o->iface); /* the creation reference */
  return hr;
}
