/* A minimal card manager in C: one video output, no hardware. Copy this folder to start one.
 *
 * An interface pointer in C points at a struct whose first member is the table of slots;
 * the object puts its own data behind it. Every slot takes the object first. */
#include <assert.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>

#include <zantrix/zantrix.h>

typedef struct SampleCard {
  ZxCardManager iface; /* first: the interface pointer is the object's address */
  atomic_uint refs;
  ZxLogger* log; /* kept from Init with AddRef, released with the object */
  /* The output's descriptor in the SDK's media convention: the two fields the host reads, its
     size, the picture's parameters. A card that captures points `frames` at a frame source
     (a ring of buffers it fills on its capture thread; see the guide's media chapter). */
  ZxMediaStream video;
} SampleCard;

static SampleCard* Of(ZxCardManager* self) { return (SampleCard*)self; }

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
/* Counted atomically: Halt comes on a worker thread. */
static uint32_t ZX_CALL AddRef(ZxCardManager* self) { return atomic_fetch_add(&Of(self)->refs, 1) + 1; }
static uint32_t ZX_CALL Release(ZxCardManager* self) {
  uint32_t left = atomic_fetch_sub(&Of(self)->refs, 1) - 1;
  if (left == 0) {
    if (Of(self)->log) Of(self)->log->vtbl->Release(Of(self)->log);
    free(Of(self));
  }
  return left;
}

static ZxHResult ZX_CALL Init(ZxCardManager* self, ZxHostServices* host, const char* roles[4],
                              const ZxModelSummary* models, int32_t modelCount, ZxSettingsStorage* settings,
                              ZxLogger* log) {
  int32_t interval = 40; /* kept when the page's settings file has no "FrameInterval" */
  if (settings) settings->vtbl->GetValue(settings, "FrameInterval", NULL, NULL, &interval);
  if (log) {
    (Of(self)->log = log)->vtbl->AddRef(log);
    log->vtbl->Print(log, "SampleCard: %d model(s), a frame every %d ms", (int)modelCount, (int)interval);
  }
  return ZX_S_OK;
}
/* Asked twice: for the count (list null), then to fill the host's array of 16 pointers. */
static ZxHResult ZX_CALL GetMedia(ZxCardManager* self, int32_t* count, ZxMediaDescriptor** list) {
  if (list) list[0] = (ZxMediaDescriptor*)(void*)&Of(self)->video;
  if (count) *count = 1;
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
    .Run = Nothing,
    .Halt = Nothing, /* on the page's worker thread */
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

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  info->kind = ZX_KIND_CARD_MANAGER;
  snprintf(info->name, sizeof info->name, "CSampleCard");
  snprintf(info->description, sizeof info->description, "Sample card manager in C");
  return 1;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  /* No compiler warns about a slot left out of a designated initialiser: a debug build checks. */
  assert(ZX_FIRST_NULL_SLOT(kSlots) < 0);
  SampleCard* card = calloc(1, sizeof *card);
  if (!card) return ZX_E_FAIL;
  card->iface.vtbl = &kSlots;
  atomic_init(&card->refs, 1);
  card->video.mediaType = ZX_MEDIA_VIDEO_STREAM;
  card->video.format = ZX_FORMAT_YUY2;
  card->video.size = sizeof card->video;
  card->video.width = 640;
  card->video.height = 480;
  card->video.stride = 640 * 2;
  card->video.rateNumerator = 25;
  card->video.rateDenominator = 1;
  card->video.name = "CSampleCard";
  card->video.frames = NULL; /* no hardware, no frames */
  ZxHResult hr = QueryInterface(&card->iface, iid, out);
  Release(&card->iface); /* the creation reference: the caller holds its own now, or none */
  return hr;
}
