/* A card manager as another author would write it in C11: one video output at 25 frames a
   second from a thread of its own, the test card of c_plane_picture.h in the format, size,
   line padding and field order the environment asks for, offered through an SDK 1.2 frame
   source of its own (TakeFrame, GiveBackFrame, GetFormat) in front of the SDK's ring. Its
   planes lie where this author puts them: each line `pad` bytes longer than its pixels, and
   the chroma planes apart from the luma (a gap of 4096 bytes), which no rule derives from the
   first stride.
     ZXC_CARD     "FORMAT WIDTH HEIGHT [pad=N] [field=0..3]" (FORMAT I420, NV12, YUY2, UYVY, BGRA;
                  field=3, alternate fields, with a packed format: odd frames top fields)
     ZXC_CARD_THEN  the same, for the frames after the file $ZXC_CARD_SWITCH appears
   Built with CPC_SDK11 it is an SDK 1.1 source (slots 3 to 8 only): its lines are padded, and
   its planes follow the layout rule of zx_frame_layout. */
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "c_plane_picture.h"
#include "c_recorder.h"
#include "zantrix/frame_source.h"
#include "zantrix/zantrix.h"

enum { kIntervalMs = 40, kGap = 4096, kMaxIds = 8, kShapes = 64 };

typedef struct Shape {
  int32_t format, width, height, fieldOrder, pad;
  uint32_t generation, planeCount, bytes;
  uint32_t offsets[3];
  int32_t strides[3];
  uint32_t sizes[3];
} Shape;

static int32_t FourccOf(const char* name) {
  if (!strcmp(name, "I420")) return ZX_FORMAT_I420;
  if (!strcmp(name, "NV12")) return ZX_FORMAT_NV12;
  if (!strcmp(name, "YUY2")) return ZX_FORMAT_YUY2;
  if (!strcmp(name, "UYVY")) return ZX_FORMAT_UYVY;
  if (!strcmp(name, "BGRA")) return ZX_FORMAT_BGRA;
  return 0;
}

/* The shape a text names, its planes laid out as this author lays them. */
static int ParseShape(const char* text, uint32_t generation, Shape* s) {
  char name[8] = {0};
  memset(s, 0, sizeof *s);
  if (!text || sscanf(text, "%7s %d %d", name, &s->width, &s->height) != 3) return 0;
  const char* pad = strstr(text, "pad=");
  const char* field = strstr(text, "field=");
  s->format = FourccOf(name);
  s->pad = pad ? atoi(pad + 4) : 0;
  s->fieldOrder = field ? atoi(field + 6) : ZX_FIELD_PROGRESSIVE;
  s->generation = generation;
  if (!s->format || s->width <= 0 || s->height <= 0) return 0;
  const int32_t w = s->width, h = s->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  uint32_t at = 0;
  switch (s->format) {
    case ZX_FORMAT_I420:
    case ZX_FORMAT_NV12:
      s->planeCount = s->format == ZX_FORMAT_I420 ? 3 : 2;
      s->strides[0] = w + s->pad;
      s->strides[1] = s->strides[2] = (s->format == ZX_FORMAT_I420 ? cw : cw * 2) + s->pad;
      break;
    default: s->planeCount = 1; s->strides[0] = w * (s->format == ZX_FORMAT_BGRA ? 4 : 2) + s->pad;
  }
  for (uint32_t p = 0; p < s->planeCount; ++p) {
    const int32_t lines = p == 0 ? h : ch;
#ifdef CPC_SDK11
    /* The layout rule: planes one after the other, chroma strides from the first. */
    if (p > 0) s->strides[p] = s->format == ZX_FORMAT_I420 ? (s->strides[0] + 1) / 2 : s->strides[0];
#else
    if (p > 0) at += kGap;
#endif
    s->offsets[p] = at;
    s->sizes[p] = (uint32_t)(s->strides[p] * lines);
    at += s->sizes[p];
  }
  s->bytes = at;
  return 1;
}

/* The test card into a buffer laid out as s says. Alternate fields (packed formats only here)
   are the lines of their parity of a card twice their height. */
static void Draw(const Shape* s, unsigned char* out, int bottom) {
  const int alternate = s->fieldOrder == ZX_FIELD_ALTERNATE;
  const int w = s->width, h = alternate ? s->height * 2 : s->height;
  memset(out, 0x55, s->bytes); /* padding and gaps: nothing anyone may show */
  for (int row = 0; row < s->height; ++row) {
    const int y = alternate ? row * 2 + bottom : row;
    unsigned char* line = out + s->offsets[0] + (size_t)row * (size_t)s->strides[0];
    for (int x = 0; x < w; ++x) {
      switch (s->format) {
        case ZX_FORMAT_BGRA:
          for (int b = 0; b < 4; ++b) line[x * 4 + b] = cpp_bgra(x, y, w, h, b);
          break;
        case ZX_FORMAT_YUY2:
          line[x * 2] = cpp_y(x, y, w, h);
          line[x * 2 + 1] = x % 2 ? cpp_v(x - 1, y, w, h) : cpp_u(x, y, w, h);
          break;
        case ZX_FORMAT_UYVY:
          line[x * 2 + 1] = cpp_y(x, y, w, h);
          line[x * 2] = x % 2 ? cpp_v(x - 1, y, w, h) : cpp_u(x, y, w, h);
          break;
        default: line[x] = cpp_y(x, y, w, h);
      }
    }
  }
  if (s->planeCount < 2) return;
  for (int cy = 0; cy < (h + 1) / 2; ++cy)
    for (int cx = 0; cx < (w + 1) / 2; ++cx) {
      const uint8_t u = cpp_u(cx * 2, cy * 2, w, h), v = cpp_v(cx * 2, cy * 2, w, h);
      unsigned char* c1 = out + s->offsets[1] + (size_t)cy * (size_t)s->strides[1];
      if (s->format == ZX_FORMAT_NV12) {
        c1[cx * 2] = u;
        c1[cx * 2 + 1] = v;
      } else {
        c1[cx] = u;
        (out + s->offsets[2] + (size_t)cy * (size_t)s->strides[2])[cx] = v;
      }
    }
}

typedef struct Sub {
  int32_t id, used;
  uint32_t lastGeneration;
  int took;
  ZxFrame11 held[ZX_FRAME_HOLD_MAX];
  int heldUsed[ZX_FRAME_HOLD_MAX];
} Sub;

/* The source: the ring behind a face of this author's, which knows each frame's shape. */
typedef struct Source {
  ZxFrameSource2 iface;
  atomic_uint refs;
  ZxFrameRing* ring; /* a reference of ours */
  pthread_mutex_t lock;
  Sub subs[kMaxIds];
  Shape shapes[2];
  int now;              /* the shape being published */
  int shapeOf[kShapes]; /* by sequence % kShapes: the shape of each recent frame */
} Source;

static Source* SrcOf(ZxFrameSource2* self) { return (Source*)self; }
static ZxFrameSource* RingOf(ZxFrameSource2* self) { return zx_frame_ring_source(SrcOf(self)->ring); }

static ZxHResult ZX_CALL SrcQI(ZxFrameSource2* self, const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  int two = 0;
#ifndef CPC_SDK11
  two = ZxGuidEqual(iid, &ZxIID_FrameSource2);
#endif
  if (ZxGuidEqual(iid, &ZxIID_Unknown) || ZxGuidEqual(iid, &ZxIID_FrameSource) || two) {
    *out = self;
    atomic_fetch_add(&SrcOf(self)->refs, 1);
    return ZX_S_OK;
  }
  *out = NULL;
  return ZX_E_NOINTERFACE;
}
static uint32_t ZX_CALL SrcAddRef(ZxFrameSource2* self) { return atomic_fetch_add(&SrcOf(self)->refs, 1) + 1; }
static uint32_t ZX_CALL SrcRelease(ZxFrameSource2* self) {
  Source* s = SrcOf(self);
  uint32_t left = atomic_fetch_sub(&s->refs, 1) - 1;
  if (left) return left;
  zx_frame_ring_release(s->ring);
  pthread_mutex_destroy(&s->lock);
  free(s);
  return 0;
}
static Sub* SubOf(Source* s, int32_t id) {
  for (int i = 0; i < kMaxIds; ++i)
    if (s->subs[i].used && s->subs[i].id == id) return &s->subs[i];
  return NULL;
}
static ZxHResult ZX_CALL SrcSubscribe(ZxFrameSource2* self, ZxFrameNotify notify, void* context, int32_t* id,
                                      int32_t* fd) {
  ZxFrameSource* ring = RingOf(self);
  ZxHResult hr = ring->vtbl->Subscribe(ring, notify, context, id, fd);
  Source* s = SrcOf(self);
  pthread_mutex_lock(&s->lock);
  for (int i = 0; hr == ZX_S_OK && i < kMaxIds; ++i)
    if (!s->subs[i].used) {
      memset(&s->subs[i], 0, sizeof s->subs[i]);
      s->subs[i].id = *id;
      s->subs[i].used = 1;
      break;
    }
  pthread_mutex_unlock(&s->lock);
  return hr;
}
static ZxHResult ZX_CALL SrcUnsubscribe(ZxFrameSource2* self, int32_t id) {
  Source* s = SrcOf(self);
  pthread_mutex_lock(&s->lock);
  Sub* sub = SubOf(s, id);
  if (sub) sub->used = 0;
  pthread_mutex_unlock(&s->lock);
  ZxFrameSource* ring = RingOf(self);
  return ring->vtbl->Unsubscribe(ring, id); /* gives back what it still holds */
}
static ZxHResult ZX_CALL SrcNext(ZxFrameSource2* self, int32_t id, ZxFrame11* frame) {
  ZxFrameSource* ring = RingOf(self);
  return ring->vtbl->NextFrame(ring, id, frame);
}
static ZxHResult ZX_CALL SrcNewest(ZxFrameSource2* self, int32_t id, ZxFrame11* frame) {
  ZxFrameSource* ring = RingOf(self);
  return ring->vtbl->NewestFrame(ring, id, frame);
}
static ZxHResult ZX_CALL SrcGiveBack11(ZxFrameSource2* self, int32_t id, const ZxFrame11* frame) {
  ZxFrameSource* ring = RingOf(self);
  return ring->vtbl->ReleaseFrame(ring, id, frame);
}
static ZxHResult ZX_CALL SrcStats(ZxFrameSource2* self, int32_t id, ZxFrameStats* stats) {
  ZxFrameSource* ring = RingOf(self);
  return ring->vtbl->GetStats(ring, id, stats);
}
static ZxHResult ZX_CALL SrcTake(ZxFrameSource2* self, int32_t id, int32_t which, ZxFrame* frame) {
  Source* s = SrcOf(self);
  if (!frame || frame->size < ZX_FRAME_SIZE_1_2) return ZX_E_FAIL;
  pthread_mutex_lock(&s->lock);
  Sub* sub = SubOf(s, id);
  int slot = -1;
  for (int h = 0; sub && h < ZX_FRAME_HOLD_MAX && slot < 0; ++h)
    if (!sub->heldUsed[h]) slot = h;
  pthread_mutex_unlock(&s->lock);
  if (!sub || slot < 0) return ZX_E_FAIL;
  ZxFrame11 f11;
  memset(&f11, 0, sizeof f11);
  ZxFrameSource* ring = RingOf(self);
  ZxHResult hr =
      which == ZX_TAKE_NEWEST ? ring->vtbl->NewestFrame(ring, id, &f11) : ring->vtbl->NextFrame(ring, id, &f11);
  if (hr != ZX_S_OK) return hr;
  pthread_mutex_lock(&s->lock);
  const Shape* sh = &s->shapes[s->shapeOf[f11.sequence % kShapes]];
  sub->held[slot] = f11;
  sub->heldUsed[slot] = 1;
  memset(frame, 0, sizeof *frame);
  frame->size = ZX_FRAME_SIZE_1_2;
  if (sub->took && sub->lastGeneration != sh->generation) frame->flags |= ZX_FRAME_NEW_FORMAT;
  if (sh->fieldOrder == ZX_FIELD_ALTERNATE && f11.sequence % 2 == 0) frame->flags |= ZX_FRAME_BOTTOM_FIELD;
  sub->took = 1;
  sub->lastGeneration = sh->generation;
  pthread_mutex_unlock(&s->lock);
  frame->sequence = f11.sequence;
  frame->timestampNs = f11.timestampNs;
  frame->data = f11.data;
  frame->bytes = f11.size;
  frame->token = f11.token;
  frame->format = sh->format;
  frame->width = sh->width;
  frame->height = sh->height;
  frame->fieldOrder = sh->fieldOrder;
  frame->formatGeneration = sh->generation;
  frame->planeCount = sh->planeCount;
  for (uint32_t p = 0; p < sh->planeCount; ++p) {
    frame->planes[p].data = (const unsigned char*)f11.data + sh->offsets[p];
    frame->planes[p].offset = sh->offsets[p];
    frame->planes[p].stride = sh->strides[p];
    frame->planes[p].size = sh->sizes[p];
  }
  return ZX_S_OK;
}
static ZxHResult ZX_CALL SrcGiveBack(ZxFrameSource2* self, int32_t id, const ZxFrame* frame) {
  Source* s = SrcOf(self);
  if (!frame) return ZX_E_FAIL;
  ZxFrame11 f11;
  int found = 0;
  pthread_mutex_lock(&s->lock);
  Sub* sub = SubOf(s, id);
  for (int h = 0; sub && h < ZX_FRAME_HOLD_MAX && !found; ++h)
    if (sub->heldUsed[h] && sub->held[h].token == frame->token && sub->held[h].sequence == frame->sequence) {
      f11 = sub->held[h];
      sub->heldUsed[h] = 0;
      found = 1;
    }
  pthread_mutex_unlock(&s->lock);
  if (!found) return ZX_E_FAIL;
  ZxFrameSource* ring = RingOf(self);
  return ring->vtbl->ReleaseFrame(ring, id, &f11);
}
static ZxHResult ZX_CALL SrcFormat(ZxFrameSource2* self, ZxStreamFormat* format) {
  Source* s = SrcOf(self);
  if (!format || format->size < sizeof(ZxStreamFormat)) return ZX_E_FAIL;
  pthread_mutex_lock(&s->lock);
  const Shape* sh = &s->shapes[s->now];
  memset(format, 0, sizeof *format);
  format->size = sizeof *format;
  format->generation = sh->generation;
  format->format = sh->format;
  format->width = sh->width;
  format->height = sh->height;
  format->fieldOrder = sh->fieldOrder;
  format->rateNumerator = 1000;
  format->rateDenominator = kIntervalMs;
  format->frameBytes = sh->bytes;
  format->planeCount = sh->planeCount;
  for (uint32_t p = 0; p < sh->planeCount; ++p) {
    format->offsets[p] = sh->offsets[p];
    format->strides[p] = sh->strides[p];
  }
  pthread_mutex_unlock(&s->lock);
  return ZX_S_OK;
}
static const ZxFrameSource2Vtbl kSourceSlots = {
    SrcQI,     SrcAddRef,     SrcRelease, SrcSubscribe, SrcUnsubscribe, SrcNext,
    SrcNewest, SrcGiveBack11, SrcStats,   SrcTake,      SrcGiveBack,    SrcFormat,
};

typedef struct Card {
  ZxCardManager iface; /* first: the object's own pointer, for every face */
  atomic_uint refs;
  ZxMediaStream stream;
  Source* source;
  int shapes; /* 1, or 2 with a second shape to switch to */
  char switchFile[512];
  uint64_t published; /* the capture thread's */
  pthread_t thread;
  int threadOn;
  atomic_int stop;
} Card;

static Card* Of(void* self) { return (Card*)self; }

static void* Capture(void* arg) {
  Card* c = (Card*)arg;
  Source* s = c->source;
  int64_t next = zx_monotonic_ns();
  while (!atomic_load(&c->stop)) {
    struct stat st;
    if (c->shapes > 1 && s->now == 0 && c->switchFile[0] && stat(c->switchFile, &st) == 0) {
      pthread_mutex_lock(&s->lock);
      s->now = 1;
      pthread_mutex_unlock(&s->lock);
    }
    const Shape* sh = &s->shapes[s->now];
    unsigned char* buffer = (unsigned char*)zx_frame_ring_begin(s->ring);
    Draw(sh, buffer, (int)((c->published + 1) % 2 == 0)); /* alternate: top fields first */
    /* The ring numbers the frames 1, 2, 3 ... as they are published, and only this thread
       publishes: the shape is noted under the number the frame is about to get. */
    pthread_mutex_lock(&s->lock);
    s->shapeOf[(c->published + 1) % kShapes] = s->now;
    pthread_mutex_unlock(&s->lock);
    c->published = zx_frame_ring_publish(s->ring, zx_monotonic_ns(), sh->bytes, sh->strides[0]);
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
  if (c->source) SrcRelease(&c->source->iface); /* filters may hold it longer */
  free(c);
  return 0;
}
static ZxHResult ZX_CALL Ok(ZxCardManager* self) {
  (void)self;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Run(ZxCardManager* self) {
  Card* c = Of(self);
  if (c->threadOn || !c->source) return ZX_S_OK;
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
  strcpy(info->name, CPC_NAME);
  strcpy(info->description, "A C card manager offering a test card in the planes its environment names");
  return 1;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  *out = NULL;
  Shape first, then;
  if (!ParseShape(getenv("ZXC_CARD"), 1, &first)) return ZX_E_FAIL;
  const int two = ParseShape(getenv("ZXC_CARD_THEN"), 2, &then);
  Card* c = (Card*)calloc(1, sizeof *c);
  Source* s = (Source*)calloc(1, sizeof *s);
  const uint32_t capacity = two && then.bytes > first.bytes ? then.bytes : first.bytes;
  ZxFrameRing* ring = zx_frame_ring_create(0, capacity);
  if (!c || !s || !ring) {
    free(c);
    free(s);
    zx_frame_ring_release(ring);
    return ZX_E_FAIL;
  }
  s->iface.vtbl = &kSourceSlots;
  atomic_init(&s->refs, 1);
  s->ring = ring;
  pthread_mutex_init(&s->lock, NULL);
  s->shapes[0] = first;
  s->shapes[1] = two ? then : first;
  c->source = s;
  c->shapes = two ? 2 : 1;
  const char* file = getenv("ZXC_CARD_SWITCH");
  if (file) snprintf(c->switchFile, sizeof c->switchFile, "%s", file);
  c->iface.vtbl = &kTable.slots;
  atomic_init(&c->refs, 1);
  c->stream.mediaType = ZX_MEDIA_VIDEO_STREAM;
  c->stream.format = first.format;
  c->stream.size = sizeof c->stream;
  c->stream.width = first.width;
  c->stream.height = first.height;
  c->stream.stride = first.strides[0];
  c->stream.rateNumerator = 1000;
  c->stream.rateDenominator = kIntervalMs;
  c->stream.frames = (ZxFrameSource*)(void*)&s->iface; /* the same object, its 1.1 face */
  c->stream.name = CPC_NAME;
  c->stream.fieldOrder = first.fieldOrder;
  c->stream.formatGeneration = first.generation;
  ZxHResult hr = QI(&c->iface, iid, out);
  Release(&c->iface);
  return hr;
}
