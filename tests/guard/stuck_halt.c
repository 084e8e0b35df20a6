/* An extension written in C11 whose Halt never returns: a card manager or a plug-in (ZXH_KIND
   1 or 3). Its Halt waits for a signal that never comes, using no processor meanwhile, as a
   driver waits for hardware that has stopped answering. Everything else answers as a quiet
   component does; the card manager offers one video medium. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "sdk/c_recorder.h"
#include "zantrix/zantrix.h"

#if ZXH_KIND == 1
typedef ZxCardManager Self;
typedef ZxCardManagerVtbl SelfVtbl;
#define OWN_IID ZxIID_CardManager
#else
typedef ZxPlugIn Self;
typedef ZxPlugInVtbl SelfVtbl;
#define OWN_IID ZxIID_PlugIn
#endif

typedef struct StuckHalt {
  Self iface; /* first: the pointer handed out for every interface is the object's address */
  atomic_uint refs;
  ZxMediaDescriptor video;
} StuckHalt;

static StuckHalt* Of(Self* self) { return (StuckHalt*)self; }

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
  if (now == 0) free(self);
  return now;
}

static ZxHResult ZX_CALL Quiet(Self* self) {
  (void)self;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Halt(Self* self) {
  (void)self;
  for (;;) pause();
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
  return ZX_S_OK;
}

#if ZXH_KIND == 1
static ZxHResult ZX_CALL Init(Self* self, ZxHostServices* host, const char* roles[4], const ZxModelSummary* models,
                              int32_t modelCount, ZxSettingsStorage* settings, ZxLogger* log) {
  (void)self, (void)host, (void)roles, (void)models, (void)modelCount, (void)settings, (void)log;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL GetMedia(Self* self, int32_t* count, ZxMediaDescriptor** list) {
  if (list) list[0] = &Of(self)->video;
  if (count) *count = 1;
  return ZX_S_OK;
}
#else
static ZxHResult ZX_CALL Init(Self* self, ZxHostServices* host, ZxCardManager* cardManager, ZxSettingsStorage* settings,
                              ZxLogger* log) {
  (void)self, (void)host, (void)cardManager, (void)settings, (void)log;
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
               .Run = Quiet,
               .Halt = Halt,
               .ApplySettings = Quiet,
               .RunTest = Quiet,
               .RestoreDefaults = Quiet,
               .ShowView = ShowView,
               .HideView = HideView,
               .Reserved12 = NotImplemented,
               .OnCommand = OnCommand,
               .OnTimer = OnTimer,
               .Init = Init,
#if ZXH_KIND == 1
               .GetMedia = GetMedia,
#else
               .Reserved16 = NotImplemented,
               .OnHostEvent = OnHostEvent,
#endif
           }};

__attribute__((constructor)) static void Loaded(void) { table.typeInfo = zxc_type_info(ZXH_KIND); }

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  if (!info) return 0;
  info->kind = ZXH_KIND;
  snprintf(info->name, sizeof info->name, "%s", "StuckHalt");
  snprintf(info->description, sizeof info->description, "%s", "Never returns from its Halt");
  return 1;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  if (!iid || !out) return ZX_E_FAIL;
  StuckHalt* o = calloc(1, sizeof *o);
  if (!o) return ZX_E_FAIL;
  o->iface.vtbl = &table.slots;
  atomic_init(&o->refs, 1);
  o->video.mediaType = 1;
  o->video.format = 10;
  ZxHResult hr = QueryInterface(&o->iface, iid, out);
  Release(&o->iface); /* the creation reference */
  return hr;
}
