/* A card manager in C that takes the process down in code of its own, outside any call the
 * host makes, or never returns from its Halt. OWN_WHERE says where, OWN_HOW how:
 *
 *   OWN_WHERE_THREAD  its capture thread, started in Run, stops; Halt waits for the thread
 *                     (so the process cannot end before the thread has stopped it)
 *   OWN_WHERE_DTOR    its clean-up code at exit stops
 *   OWN_WHERE_INIT    Init registers an exit handler that ends the process at once (status
 *                     3), as the handlers of code loaded after the host's start may take it
 *                     down, then starts a thread that stops
 *   OWN_WHERE_REFUSE  its information call starts a thread that runs in its code, then
 *                     answers 0 (the thread stops nothing: the module must stay mapped)
 *   OWN_WHERE_HALT    Halt stops (at close, when Capture is on)
 *   OWN_WHERE_FDS     Init closes every file descriptor from 3 to 1023, its host's too
 *   OWN_HOW_SEGV, OWN_HOW_ABORT, OWN_HOW_EXIT, OWN_HOW_LOOP
 */
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <zantrix/zantrix.h>

/* No page is mapped there; not null, so that a null check of a sanitizer build does not end
 * the process before the fault does. */
static int* volatile g_nowhere = (int*)16;

__attribute__((unused)) static void Stop(void) {
#if OWN_HOW_SEGV
  *g_nowhere = 1;
#elif OWN_HOW_ABORT
  abort();
#elif OWN_HOW_EXIT
  exit(3);
#elif OWN_HOW_LOOP
  for (;;) pause();
#endif
}

typedef struct OwnCard {
  ZxCardManager iface;
  atomic_uint refs;
  pthread_t thread;
  int threadStarted;
  ZxMediaDescriptor video;
} OwnCard;

static OwnCard* Of(ZxCardManager* self) { return (OwnCard*)self; }

#if OWN_WHERE_INIT
static void EndAtOnce(void) { _exit(3); }
#endif

#if OWN_WHERE_THREAD || OWN_WHERE_INIT
static void* CaptureThread(void* arg) {
  (void)arg;
  Stop();
  return NULL;
}
#endif

static ZxHResult ZX_CALL QueryInterface(ZxCardManager* self, const ZxGuid* iid, void** out) {
  if (!iid || !out) return ZX_E_FAIL;
  if (ZxGuidEqual(iid, &ZxIID_Unknown) || ZxGuidEqual(iid, &ZxIID_Component) || ZxGuidEqual(iid, &ZxIID_CardManager)) {
    *out = self;
    self->vtbl->AddRef(self);
    return ZX_S_OK;
  }
  *out = NULL;
  return ZX_E_NOINTERFACE;
}
static uint32_t ZX_CALL AddRef(ZxCardManager* self) { return atomic_fetch_add(&Of(self)->refs, 1) + 1; }
static uint32_t ZX_CALL Release(ZxCardManager* self) {
  uint32_t left = atomic_fetch_sub(&Of(self)->refs, 1) - 1;
  if (left == 0) free(Of(self));
  return left;
}
static ZxHResult ZX_CALL Init(ZxCardManager* self, ZxHostServices* host, const char* roles[4],
                              const ZxModelSummary* models, int32_t modelCount, ZxSettingsStorage* settings,
                              ZxLogger* log) {
#if OWN_WHERE_FDS
  for (int fd = 3; fd < 1024; ++fd) close(fd);
#elif OWN_WHERE_INIT
  OwnCard* card = Of(self);
  atexit(EndAtOnce);
  if (!card->threadStarted && pthread_create(&card->thread, NULL, CaptureThread, NULL) == 0) card->threadStarted = 1;
#endif
  return ZX_S_OK;
}
static ZxHResult ZX_CALL GetMedia(ZxCardManager* self, int32_t* count, ZxMediaDescriptor** list) {
  if (list) list[0] = &Of(self)->video;
  if (count) *count = 1;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Run(ZxCardManager* self) {
#if OWN_WHERE_THREAD
  OwnCard* card = Of(self);
  if (!card->threadStarted && pthread_create(&card->thread, NULL, CaptureThread, NULL) == 0) card->threadStarted = 1;
#endif
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Halt(ZxCardManager* self) {
#if OWN_WHERE_THREAD
  OwnCard* card = Of(self);
  if (card->threadStarted) pthread_join(card->thread, NULL);
  card->threadStarted = 0;
#elif OWN_WHERE_HALT
  Stop();
#endif
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Nothing(ZxCardManager* self) { return ZX_S_OK; }
static ZxHResult ZX_CALL NotImplemented(ZxCardManager* self) { return ZX_E_NOTIMPL; }
static int32_t ZX_CALL ShowView(ZxCardManager* self, ZxWindow mainWindow, ZxRect area, int32_t key1, int32_t key2,
                                int32_t key3) {
  return 1;
}
static int32_t ZX_CALL HideView(ZxCardManager* self) { return 1; }
static ZxHResult ZX_CALL OnCommand(ZxCardManager* self, int32_t subId, int32_t* state) { return ZX_S_OK; }
static ZxHResult ZX_CALL OnTimer(ZxCardManager* self, int32_t value) { return ZX_S_OK; }

static const ZxCardManagerVtbl kSlots = {
    .QueryInterface = QueryInterface,
    .AddRef = AddRef,
    .Release = Release,
    .Prepare = Nothing,
    .Unprepare = Nothing,
    .Run = Run,
    .Halt = Halt,
    .ApplySettings = Nothing,
    .RunTest = Nothing,
    .RestoreDefaults = Nothing,
    .ShowView = ShowView,
    .HideView = HideView,
    .Reserved12 = NotImplemented,
    .OnCommand = OnCommand,
    .OnTimer = OnTimer,
    .Init = Init,
    .GetMedia = GetMedia,
};

#if OWN_WHERE_DTOR
__attribute__((destructor)) static void CleanUp(void) { Stop(); }
#endif

#if OWN_WHERE_REFUSE
/* Runs in the module's code for as long as the process lives. */
static void* Lingering(void* arg) {
  (void)arg;
  for (;;) {
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, NULL);
  }
  return NULL;
}
#endif

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  info->kind = ZX_KIND_CARD_MANAGER;
  snprintf(info->name, sizeof info->name, "OwnCard");
  snprintf(info->description, sizeof info->description, "Card manager that stops in its own code");
#if OWN_WHERE_REFUSE
  pthread_t thread;
  if (pthread_create(&thread, NULL, Lingering, NULL) == 0) pthread_detach(thread);
  return 0;
#else
  return 1;
#endif
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  OwnCard* card = calloc(1, sizeof *card);
  if (!card) return ZX_E_FAIL;
  card->iface.vtbl = &kSlots;
  atomic_init(&card->refs, 1);
  card->video.mediaType = 1;
  card->video.format = 10;
  ZxHResult hr = QueryInterface(&card->iface, iid, out);
  Release(&card->iface);
  return hr;
}
