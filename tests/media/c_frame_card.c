/* A card manager as another author would write it in C11: one video output, 320 x 240 I420
   at 25 frames a second from a thread of its own, offered through the SDK's frame ring (zantrix/frame_source.h).
   Built with CFC_SHORT it hands a stream record whose size ends before the frame source
   (an older, shorter record) and a frames field no filter may follow. Built with
   CFC_NULL_DATA it offers YUY2 through a frame source of its own in front of the ring, which
   hands out every frame without its data (with CFC_NULL_EVERY=n every n-th one), and
   forwards each frame's number to the filters and plug-ins from its capture thread, as a
   page's viewers want it. */
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "c_recorder.h"
#include "zantrix/frame_source.h"
#include "zantrix/zantrix.h"

enum { kWidth = 320, kHeight = 240, kIntervalMs = 40 };
#ifndef CFC_NULL_EVERY
#define CFC_NULL_EVERY 1
#endif
#ifdef CFC_NULL_DATA
enum { kStride = kWidth * 2, kFrameBytes = kStride * kHeight }; /* YUY2 */
#else
enum { kStride = kWidth, kFrameBytes = kWidth * kHeight * 3 / 2 }; /* I420 */
#endif

typedef struct Card {
  ZxCardManager iface; /* first: the object's own pointer, for every face */
  atomic_uint refs;
  ZxMediaStream stream;
  ZxFrameRing* ring;
  ZxHostServices* host; /* lent to Init; the page outlives us */
  pthread_t thread;
  int threadOn;
  atomic_int stop;
} Card;

static Card* Of(void* self) { return (Card*)self; }

#ifdef CFC_NULL_DATA
/* The source as this author hands it out: the ring behind a face of their own, whose frames
   leave the ring with their data forgotten. It lives as long as a filter holds it. It counts
   the frames each subscriber gives back and makes the file named by $ZXC_TAKEN_FILE once
   every subscriber has given back three, so that a test knows the filters have seen some. */
enum { kTakenEnough = 3, kMaxIds = 8 };
typedef struct NullSource {
  ZxFrameSource iface;
  atomic_uint refs;
  ZxFrameRing* ring; /* a reference of ours */
  pthread_mutex_t lock;
  struct {
    int32_t id, used, given;
  } subs[kMaxIds];
  int marked;
} NullSource;

static NullSource* NullOf(ZxFrameSource* self) { return (NullSource*)self; }
static ZxFrameSource* RingOf(ZxFrameSource* self) { return zx_frame_ring_source(NullOf(self)->ring); }

static ZxHResult ZX_CALL NullQI(ZxFrameSource* self, const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  if (ZxGuidEqual(iid, &ZxIID_Unknown) || ZxGuidEqual(iid, &ZxIID_FrameSource)) {
    *out = self;
    atomic_fetch_add(&NullOf(self)->refs, 1);
    return ZX_S_OK;
  }
  *out = NULL;
  return ZX_E_NOINTERFACE;
}
static uint32_t ZX_CALL NullAddRef(ZxFrameSource* self) { return atomic_fetch_add(&NullOf(self)->refs, 1) + 1; }
static uint32_t ZX_CALL NullRelease(ZxFrameSource* self) {
  NullSource* n = NullOf(self);
  uint32_t left = atomic_fetch_sub(&n->refs, 1) - 1;
  if (left) return left;
  zx_frame_ring_release(n->ring);
  pthread_mutex_destroy(&n->lock);
  free(n);
  return 0;
}
static ZxHResult ZX_CALL NullSubscribe(ZxFrameSource* self, ZxFrameNotify notify, void* context, int32_t* id,
                                       int32_t* fd) {
  ZxFrameSource* ring = RingOf(self);
  ZxHResult hr = ring->vtbl->Subscribe(ring, notify, context, id, fd);
  NullSource* n = NullOf(self);
  pthread_mutex_lock(&n->lock);
  for (int i = 0; hr == ZX_S_OK && i < kMaxIds; ++i)
    if (!n->subs[i].used) {
      n->subs[i].id = *id;
      n->subs[i].used = 1;
      n->subs[i].given = 0;
      break;
    }
  pthread_mutex_unlock(&n->lock);
  return hr;
}
static ZxHResult ZX_CALL NullUnsubscribe(ZxFrameSource* self, int32_t id) {
  NullSource* n = NullOf(self);
  pthread_mutex_lock(&n->lock);
  for (int i = 0; i < kMaxIds; ++i)
    if (n->subs[i].used && n->subs[i].id == id) n->subs[i].used = 0;
  pthread_mutex_unlock(&n->lock);
  ZxFrameSource* ring = RingOf(self);
  return ring->vtbl->Unsubscribe(ring, id);
}
static ZxHResult ZX_CALL NullNext(ZxFrameSource* self, int32_t id, ZxFrame11* frame) {
  ZxFrameSource* ring = RingOf(self);
  ZxHResult hr = ring->vtbl->NextFrame(ring, id, frame);
  if (hr == ZX_S_OK && frame->sequence % CFC_NULL_EVERY == 0) frame->data = NULL; /* the mistake */
  return hr;
}
static ZxHResult ZX_CALL NullNewest(ZxFrameSource* self, int32_t id, ZxFrame11* frame) {
  ZxFrameSource* ring = RingOf(self);
  ZxHResult hr = ring->vtbl->NewestFrame(ring, id, frame);
  if (hr == ZX_S_OK && frame->sequence % CFC_NULL_EVERY == 0) frame->data = NULL;
  return hr;
}
static ZxHResult ZX_CALL NullGiveBack(ZxFrameSource* self, int32_t id, const ZxFrame11* frame) {
  ZxFrameSource* ring = RingOf(self);
  ZxHResult hr = ring->vtbl->ReleaseFrame(ring, id, frame);
  NullSource* n = NullOf(self);
  int mark = 0;
  pthread_mutex_lock(&n->lock);
  int every = 1, any = 0;
  for (int i = 0; i < kMaxIds; ++i) {
    if (!n->subs[i].used) continue;
    if (hr == ZX_S_OK && n->subs[i].id == id) ++n->subs[i].given;
    any = 1;
    every = every && n->subs[i].given >= kTakenEnough;
  }
  if (any && every && !n->marked) mark = n->marked = 1;
  pthread_mutex_unlock(&n->lock);
  const char* file = getenv("ZXC_TAKEN_FILE");
  if (mark && file) {
    FILE* f = fopen(file, "w");
    if (f) fclose(f);
  }
  return hr;
}
static ZxHResult ZX_CALL NullStats(ZxFrameSource* self, int32_t id, ZxFrameStats* stats) {
  ZxFrameSource* ring = RingOf(self);
  return ring->vtbl->GetStats(ring, id, stats);
}
static const ZxFrameSourceVtbl kNullSlots = {
    NullQI, NullAddRef, NullRelease, NullSubscribe, NullUnsubscribe, NullNext, NullNewest, NullGiveBack, NullStats,
};

static ZxFrameSource* NewNullSource(ZxFrameRing* ring) {
  NullSource* n = (NullSource*)calloc(1, sizeof *n);
  if (!n) return NULL;
  n->iface.vtbl = &kNullSlots;
  atomic_init(&n->refs, 1);
  n->ring = ring;
  zx_frame_ring_source(ring)->vtbl->AddRef(zx_frame_ring_source(ring));
  pthread_mutex_init(&n->lock, NULL);
  return &n->iface;
}

/* The frame's number to the filters' inputs and to the plug-ins (the demo's frame event). */
static void Forward(Card* c, uint32_t n) {
  if (!c->host) return;
  int32_t perMedia[1] = {(int32_t)n};
  c->host->vtbl->ForwardToFilters(c->host, 0, perMedia, (int32_t)n);
  c->host->vtbl->ForwardToPlugIns(c->host, 1, (int32_t)n, 0, 0, 0);
}
#endif

static void* Capture(void* arg) {
  Card* c = (Card*)arg;
  int64_t next = zx_monotonic_ns();
  for (uint32_t n = 1; !atomic_load(&c->stop); ++n) {
    unsigned char* y = (unsigned char*)zx_frame_ring_begin(c->ring);
#ifdef CFC_NULL_DATA
    memset(y, 128, kFrameBytes); /* grey: nobody gets to see it */
    zx_frame_ring_publish(c->ring, zx_monotonic_ns(), kFrameBytes, kStride);
    Forward(c, n);
#else
    /* A bar that moves one column a frame over grey, neutral chroma. */
    memset(y, 100, kWidth * kHeight);
    for (int row = 0; row < kHeight; ++row) y[row * kWidth + (n % kWidth)] = 235;
    memset(y + kWidth * kHeight, 128, kWidth * kHeight / 2);
    zx_frame_ring_publish(c->ring, zx_monotonic_ns(), kFrameBytes, kStride);
#endif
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
#ifdef CFC_NULL_DATA
  if (c->stream.frames) c->stream.frames->vtbl->Release(c->stream.frames);
#endif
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
  Of(self)->host = h;
  (void)roles;
  (void)m;
  (void)n;
  (void)s;
  (void)l;
  return ZX_S_OK;
}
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
#ifdef CFC_NULL_DATA
  strcpy(info->description, "A C card manager offering YUY2 frames without their data");
#else
  strcpy(info->description, "A C card manager offering I420 frames");
#endif
  return 1;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  *out = NULL;
  Card* c = (Card*)calloc(1, sizeof *c);
  if (!c) return ZX_E_FAIL;
  c->iface.vtbl = &kTable.slots;
  atomic_init(&c->refs, 1);
  c->ring = zx_frame_ring_create(0, kFrameBytes);
  c->stream.mediaType = ZX_MEDIA_VIDEO_STREAM;
#ifdef CFC_NULL_DATA
  c->stream.format = ZX_FORMAT_YUY2;
#else
  c->stream.format = ZX_FORMAT_I420;
#endif
  c->stream.width = kWidth;
  c->stream.height = kHeight;
  c->stream.stride = kStride;
  c->stream.rateNumerator = 1000;
  c->stream.rateDenominator = kIntervalMs;
  c->stream.name = CFC_NAME;
  c->stream.fieldOrder = ZX_FIELD_PROGRESSIVE;
  if (c->ring) {
    ZxStreamFormat f;
    memset(&f, 0, sizeof f);
    f.size = sizeof f;
    f.format = c->stream.format;
    f.width = kWidth;
    f.height = kHeight;
    f.rateNumerator = 1000;
    f.rateDenominator = kIntervalMs;
    f.frameBytes = kFrameBytes;
    f.strides[0] = kStride;
    c->stream.formatGeneration = zx_frame_ring_set_format(c->ring, &f);
  }
#ifdef CFC_SHORT
  c->stream.size = offsetof(ZxMediaStream, frames);
  c->stream.frames = (ZxFrameSource*)(uintptr_t)0xDEAD0001u; /* beyond size: must not be used */
#elif defined(CFC_NULL_DATA)
  c->stream.size = sizeof c->stream;
  c->stream.frames = c->ring ? NewNullSource(c->ring) : NULL;
#else
  c->stream.size = sizeof c->stream;
  c->stream.frames = zx_frame_ring_source(c->ring);
#endif
  ZxHResult hr = QI(&c->iface, iid, out);
  Release(&c->iface);
  return hr;
}
