/* A card manager as another author would write it in C11: one video output, 320 x 240 I420
   at 25 frames a second from a thread of its own, offered through the SDK's frame ring.
   Built with CFC_SHORT it hands a stream record whose size ends before the frame source
   (an older, shorter record) and a frames field no filter may follow. Built with
   CFC_NULL_DATA it offers the ring through a frame source of its own that hands every third
   frame without its data, a mistake the contract does not allow. */
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "c_recorder.h"
#include "common/frame_ring.h"
#include "zantrix/zantrix.h"

enum { kWidth = 320, kHeight = 240, kIntervalMs = 40 };

typedef struct Card {
  ZxCardManager iface;  /* first: the object's own pointer, for every face */
  ZxFrameSource frames; /* CFC_NULL_DATA: the face filters take frames from */
  atomic_uint refs;
  ZxMediaStream stream;
  ZxFrameRing* ring;
  pthread_t thread;
  int threadOn;
  atomic_int stop;
} Card;

static Card* Of(void* self) { return (Card*)self; }

static void* Capture(void* arg) {
  Card* c = (Card*)arg;
  int64_t next = zx_monotonic_ns();
  for (uint32_t n = 1; !atomic_load(&c->stop); ++n) {
    unsigned char* y = (unsigned char*)zx_frame_ring_begin(c->ring);
    /* A bar that moves one column a frame over grey, neutral chroma. */
    memset(y, 100, kWidth * kHeight);
    for (int row = 0; row < kHeight; ++row) y[row * kWidth + (n % kWidth)] = 235;
    memset(y + kWidth * kHeight, 128, kWidth * kHeight / 2);
    zx_frame_ring_publish(c->ring, zx_monotonic_ns(), kWidth * kHeight * 3 / 2, kWidth);
    next += (int64_t)kIntervalMs * 1000000;
    int64_t wait = next - zx_monotonic_ns();
    if (wait > 0) {
      struct timespec t = {(time_t)(wait / 1000000000), (long)(wait % 1000000000)};
      nanosleep(&t, NULL);
    }
  }
  return NULL;
}

static void StopCapture(Card* c) {
  if (!c->threadOn) return;
  atomic_store(&c->stop, 1);
  pthread_join(c->thread, NULL);
  c->threadOn = 0;
}

static ZxHResult ZX_CALL QI(ZxCardManager* self, const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  if (ZxGuidEqual(iid, &ZxIID_Unknown) || ZxGuidEqual(iid, &ZxIID_CardManager) || ZxGuidEqual(iid, &ZxIID_Component)) {
    *out = self;
    atomic_fetch_add(&Of(self)->refs, 1);
    return ZX_S_OK;
  }
  *out = NULL;
  return ZX_E_NOINTERFACE;
}
static uint32_t ZX_CALL AddRef(ZxCardManager* self) { return atomic_fetch_add(&Of(self)->refs, 1) + 1; }
static uint32_t ZX_CALL Release(ZxCardManager* self) {
  Card* c = Of(self);
  uint32_t left = atomic_fetch_sub(&c->refs, 1) - 1;
  if (left) return left;
  StopCapture(c);
  zx_frame_ring_release(c->ring); /* filters may hold it longer */
  free(c);
  return 0;
}
static ZxHResult ZX_CALL Ok(ZxCardManager* self) {
  (void)self;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Run(ZxCardManager* self) {
  Card* c = Of(self);
  if (c->threadOn || !c->ring) return ZX_S_OK;
  atomic_store(&c->stop, 0);
  if (pthread_create(&c->thread, NULL, Capture, c) != 0) return ZX_E_FAIL;
  c->threadOn = 1;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Halt(ZxCardManager* self) {
  StopCapture(Of(self));
  return ZX_S_OK;
}
static int32_t ZX_CALL ShowView(ZxCardManager* self, ZxWindow w, ZxRect a, int32_t k1, int32_t k2, int32_t k3) {
  (void)self;
  (void)w;
  (void)a;
  (void)k1;
  (void)k2;
  (void)k3;
  return 1;
}
static int32_t ZX_CALL HideView(ZxCardManager* self) {
  (void)self;
  return 1;
}
static ZxHResult ZX_CALL OnCommand(ZxCardManager* self, int32_t id, int32_t* st) {
  (void)self;
  (void)id;
  (void)st;
  return ZX_E_FAIL;
}
static ZxHResult ZX_CALL OnTimer(ZxCardManager* self, int32_t v) {
  (void)self;
  (void)v;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Init(ZxCardManager* self, ZxHostServices* h, const char* roles[4], const ZxModelSummary* m,
                              int32_t n, ZxSettingsStorage* s, ZxLogger* l) {
  (void)self;
  (void)h;
  (void)roles;
  (void)m;
  (void)n;
  (void)s;
  (void)l;
  return ZX_S_OK;
}
#ifdef CFC_NULL_DATA
/* The frame source face: the ring's calls, each frame of a sequence divisible by 3 handed
   with data null. Its references are the card's, so the ring outlives every subscriber. */
static Card* OfFrames(ZxFrameSource* self) { return (Card*)(void*)((char*)self - offsetof(Card, frames)); }
static ZxFrameSource* RingOf(ZxFrameSource* self) { return zx_frame_ring_source(OfFrames(self)->ring); }
static ZxHResult ZX_CALL FramesQI(ZxFrameSource* self, const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  if (ZxGuidEqual(iid, &ZxIID_Unknown) || ZxGuidEqual(iid, &ZxIID_FrameSource)) {
    *out = self;
    AddRef(&OfFrames(self)->iface);
    return ZX_S_OK;
  }
  *out = NULL;
  return ZX_E_NOINTERFACE;
}
static uint32_t ZX_CALL FramesAddRef(ZxFrameSource* self) { return AddRef(&OfFrames(self)->iface); }
static uint32_t ZX_CALL FramesRelease(ZxFrameSource* self) { return Release(&OfFrames(self)->iface); }
static ZxHResult ZX_CALL Subscribe(ZxFrameSource* self, ZxFrameNotify notify, void* context, int32_t* id, int32_t* fd) {
  ZxFrameSource* ring = RingOf(self);
  return ring->vtbl->Subscribe(ring, notify, context, id, fd);
}
static ZxHResult ZX_CALL Unsubscribe(ZxFrameSource* self, int32_t id) {
  ZxFrameSource* ring = RingOf(self);
  return ring->vtbl->Unsubscribe(ring, id);
}
static ZxHResult ZX_CALL NextFrame(ZxFrameSource* self, int32_t id, ZxFrame* frame) {
  ZxFrameSource* ring = RingOf(self);
  ZxHResult hr = ring->vtbl->NextFrame(ring, id, frame);
  if (hr == ZX_S_OK && frame->sequence % 3 == 0) frame->data = NULL;
  return hr;
}
static ZxHResult ZX_CALL NewestFrame(ZxFrameSource* self, int32_t id, ZxFrame* frame) {
  ZxFrameSource* ring = RingOf(self);
  ZxHResult hr = ring->vtbl->NewestFrame(ring, id, frame);
  if (hr == ZX_S_OK && frame->sequence % 3 == 0) frame->data = NULL;
  return hr;
}
static ZxHResult ZX_CALL ReleaseFrame(ZxFrameSource* self, int32_t id, const ZxFrame* frame) {
  ZxFrameSource* ring = RingOf(self); /* the ring goes by the token, which is unchanged */
  return ring->vtbl->ReleaseFrame(ring, id, frame);
}
static ZxHResult ZX_CALL GetStats(ZxFrameSource* self, int32_t id, ZxFrameStats* stats) {
  ZxFrameSource* ring = RingOf(self);
  return ring->vtbl->GetStats(ring, id, stats);
}
static const ZxFrameSourceVtbl kFramesTable = {FramesQI,  FramesAddRef, FramesRelease, Subscribe, Unsubscribe,
                                               NextFrame, NewestFrame,  ReleaseFrame,  GetStats};
#endif

static ZxHResult ZX_CALL GetMedia(ZxCardManager* self, int32_t* count, ZxMediaDescriptor** list) {
  if (!count) return ZX_E_FAIL;
  if (list) list[0] = (ZxMediaDescriptor*)(void*)&Of(self)->stream;
  *count = 1;
  return ZX_S_OK;
}

/* The table, behind the two words a C++ compiler puts before one (offset to the full object,
   type information): the host never reads them, the vptr check of the sanitizer build does,
   so the type information is borrowed from the C fixtures' shim. */
static struct {
  intptr_t offsetToTop;
  const void* typeInfo;
  ZxCardManagerVtbl slots;
} kTable = {0,
            NULL,
            {
                QI,
                AddRef,
                Release,
                Ok,
                Ok,
                Run,
                Halt,
                Ok,
                Ok,
                Ok,
                ShowView,
                HideView,
                Ok,
                OnCommand,
                OnTimer,
                Init,
                GetMedia,
            }};

__attribute__((constructor)) static void Loaded(void) { kTable.typeInfo = zxc_type_info(1); }

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  if (!info) return 0;
  info->kind = ZX_KIND_CARD_MANAGER;
  strcpy(info->name, CFC_NAME);
  strcpy(info->description, "A C card manager offering I420 frames");
  return 1;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  *out = NULL;
  Card* c = (Card*)calloc(1, sizeof *c);
  if (!c) return ZX_E_FAIL;
  c->iface.vtbl = &kTable.slots;
  atomic_init(&c->refs, 1);
  c->ring = zx_frame_ring_create(0, kWidth * kHeight * 3 / 2);
  c->stream.mediaType = ZX_MEDIA_VIDEO_STREAM;
  c->stream.format = ZX_FORMAT_I420;
  c->stream.width = kWidth;
  c->stream.height = kHeight;
  c->stream.stride = kWidth;
  c->stream.rateNumerator = 1000;
  c->stream.rateDenominator = kIntervalMs;
  c->stream.name = CFC_NAME;
#ifdef CFC_SHORT
  c->stream.size = offsetof(ZxMediaStream, frames);
  c->stream.frames = (ZxFrameSource*)(uintptr_t)0xDEAD0001u; /* beyond size: must not be used */
#elif defined(CFC_NULL_DATA)
  c->frames.vtbl = &kFramesTable;
  c->stream.size = sizeof c->stream;
  c->stream.frames = &c->frames;
#else
  c->stream.size = sizeof c->stream;
  c->stream.frames = zx_frame_ring_source(c->ring);
#endif
  ZxHResult hr = QI(&c->iface, iid, out);
  Release(&c->iface);
  return hr;
}
