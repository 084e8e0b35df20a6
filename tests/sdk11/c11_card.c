/* A card manager as a third-party author wrote it against SDK 1.1 (the headers in
   tests/sdk11/include, nothing newer): one video output, 320 x 240 I420 at 25 frames a second
   from a thread of its own, through a small frame source of its own that copies each frame
   into one of eight buffers. The stream record is 1.1's (it ends with the name), and the
   source answers QueryInterface for ZxIID_FrameSource only. */
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "c_recorder.h"
#include "zantrix/zantrix.h"

#if ZX_SDK_VERSION != 0x10001
#error "built against the SDK 1.1 headers only"
#endif

/* I420 is a full-size luma plane and two quarter-size chroma planes: 320 x 240 x 3 / 2 = 115200
   bytes. An interval of 40 ms gives the 25 frames a second. */
enum { kWidth = 320, kHeight = 240, kStride = kWidth, kBytes = kWidth * kHeight * 3 / 2, kIntervalMs = 40 };
enum { kBuffers = 8, kSubscribers = 4, kHolds = ZX_FRAME_HOLD_MAX };

/* One slot of the source's fixed table. A slot is reused after Unsubscribe, but its next user gets
   a new id. */
typedef struct Subscriber {
  int used;
  int32_t id;
  int fd;
  ZxFrameNotify notify;
  void* context;
  /* next is the lowest sequence number this subscriber may still be given; first is the number
     that was due when it subscribed, the base for its produced count. */
  uint64_t next, first, taken, lost;
  int32_t holds[kHolds]; /* buffer + 1, 0 free */
} Subscriber;

/* The frame source: lives as long as a filter holds it or one of its frames. */
typedef struct Source {
  /* Must stay the first member, because SrcOf casts the interface pointer straight to Source. */
  ZxFrameSource iface;
  /* Counts the creator's reference, those added by callers and one for each frame that is out. */
  atomic_uint refs;
  /* Guards the ring's bookkeeping and the subscribers. The pixels are written without it, while
     the buffer's sequence is 0. */
  pthread_mutex_t lock;
  unsigned char* data[kBuffers];
  uint64_t sequence[kBuffers]; /* 0: empty or being written */
  int64_t timestamp[kBuffers];
  /* Number of subscribers holding the buffer; Publish reuses it only at 0. */
  int32_t holders[kBuffers];
  uint64_t produced;
  int32_t ids; /* ids given so far */
  Subscriber subs[kSubscribers];
} Source;

static Source* SrcOf(ZxFrameSource* self) { return (Source*)self; }

static uint32_t ZX_CALL SrcAddRef(ZxFrameSource* self) { return atomic_fetch_add(&SrcOf(self)->refs, 1) + 1; }
/* The last release closes the descriptors of subscribers that never left. It also cleans up after
   a NewSource that failed halfway, since calloc left the missing buffers null and free accepts
   null. */
static uint32_t ZX_CALL SrcRelease(ZxFrameSource* self) {
  Source* s = SrcOf(self);
  uint32_t left = atomic_fetch_sub(&s->refs, 1) - 1;
  if (left) return left;
  for (int i = 0; i < kSubscribers; ++i)
    if (s->subs[i].used) close(s->subs[i].fd);
  for (int i = 0; i < kBuffers; ++i) free(s->data[i]);
  pthread_mutex_destroy(&s->lock);
  free(s);
  return 0;
}
static ZxHResult ZX_CALL SrcQI(ZxFrameSource* self, const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  if (ZxGuidEqual(iid, &ZxIID_Unknown) || ZxGuidEqual(iid, &ZxIID_FrameSource)) {
    *out = self;
    SrcAddRef(self);
    return ZX_S_OK;
  }
  *out = NULL;
  return ZX_E_NOINTERFACE;
}

/* Under the lock. */
static Subscriber* Find(Source* s, int32_t id) {
  /* The used test is needed because a slot keeps its old id after Unsubscribe. */
  for (int i = 0; i < kSubscribers; ++i)
    if (s->subs[i].used && s->subs[i].id == id) return &s->subs[i];
  return NULL;
}

/* Takes the first unused slot and fails when all four are taken. The id pointer is required, the
   descriptor pointer optional. */
static ZxHResult ZX_CALL SrcSubscribe(ZxFrameSource* self, ZxFrameNotify notify, void* context, int32_t* id,
                                      int32_t* fd) {
  Source* s = SrcOf(self);
  if (!id) return ZX_E_FAIL;
  ZxHResult hr = ZX_E_FAIL;
  pthread_mutex_lock(&s->lock);
  for (int i = 0; i < kSubscribers; ++i) {
    Subscriber* sub = &s->subs[i];
    if (sub->used) continue;
    /* Clears the holds and counts left by the slot's former user. */
    memset(sub, 0, sizeof *sub);
    sub->used = 1;
    sub->id = ++s->ids;
    /* Non-blocking, so that Publish, which writes while it has the lock, cannot be stalled by a
       full counter. */
    sub->fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sub->notify = notify;
    sub->context = context;
    /* Frames already in the ring are not offered: with 7 produced, the first one wanted is 8. */
    sub->next = sub->first = s->produced + 1;
    *id = sub->id;
    if (fd) *fd = sub->fd;
    hr = ZX_S_OK;
    break;
  }
  pthread_mutex_unlock(&s->lock);
  return hr;
}

/* Also gives back the frames the subscriber still holds. Each of them carried a source reference,
   so those are counted under the lock and dropped after it. */
static ZxHResult ZX_CALL SrcUnsubscribe(ZxFrameSource* self, int32_t id) {
  Source* s = SrcOf(self);
  int given = 0;
  pthread_mutex_lock(&s->lock);
  Subscriber* sub = Find(s, id);
  if (sub) {
    for (int h = 0; h < kHolds; ++h)
      if (sub->holds[h]) {
        --s->holders[sub->holds[h] - 1];
        ++given;
      }
    close(sub->fd);
    sub->used = 0;
  }
  /* Unlock before the releases: the last SrcRelease destroys the mutex and frees the source. */
  pthread_mutex_unlock(&s->lock);
  while (given-- > 0) SrcRelease(self);
  return sub ? ZX_S_OK : ZX_E_FAIL;
}

/* Serves both NextFrame and NewestFrame: finds a free hold, picks a buffer, then records the hold
   and fills the caller's record under one lock, so Publish cannot reuse the buffer in between. */
static ZxHResult Take(ZxFrameSource* self, int32_t id, ZxFrame* frame, int newest) {
  Source* s = SrcOf(self);
  if (!frame) return ZX_E_FAIL;
  ZxHResult hr = ZX_FRAME_NONE;
  pthread_mutex_lock(&s->lock);
  Subscriber* sub = Find(s, id);
  /* Stays -1 for an unknown id as well as for a full hold list, so both answer ZX_E_FAIL, even
     when no frame is waiting. */
  int hold = -1;
  for (int h = 0; sub && h < kHolds && hold < 0; ++h)
    if (!sub->holds[h]) hold = h;
  if (hold < 0) {
    hr = ZX_E_FAIL;
  } else {
    int best = -1;
    for (int i = 0; i < kBuffers; ++i) {
      /* Passes over buffers that are empty or being written, and frames older than this
         subscriber's position. */
      if (!s->sequence[i] || s->sequence[i] < sub->next) continue;
      if (best < 0 || (newest ? s->sequence[i] > s->sequence[best] : s->sequence[i] < s->sequence[best])) best = i;
    }
    if (best >= 0) {
      /* With next at 5 and 8 the oldest frame left, 5, 6 and 7 are lost: the count grows by 3 and
         next becomes 9. Frames that NewestFrame jumps over are a choice and are not counted. */
      if (!newest) sub->lost += s->sequence[best] - sub->next;
      sub->next = s->sequence[best] + 1;
      ++sub->taken;
      sub->holds[hold] = best + 1;
      ++s->holders[best];
      frame->sequence = s->sequence[best];
      frame->timestampNs = s->timestamp[best];
      frame->data = s->data[best];
      frame->size = kBytes;
      frame->stride = kStride;
      /* The token is the buffer index, by which SrcReleaseFrame finds the hold again. */
      frame->token = (uint32_t)best;
      frame->reserved = 0;
      /* The frame's own reference keeps its pixels allocated even if the taker lets go of the
         source first. */
      SrcAddRef(self);
      hr = ZX_S_OK;
    }
  }
  pthread_mutex_unlock(&s->lock);
  return hr;
}
static ZxHResult ZX_CALL SrcNext(ZxFrameSource* self, int32_t id, ZxFrame* frame) { return Take(self, id, frame, 0); }
static ZxHResult ZX_CALL SrcNewest(ZxFrameSource* self, int32_t id, ZxFrame* frame) { return Take(self, id, frame, 1); }
static ZxHResult ZX_CALL SrcReleaseFrame(ZxFrameSource* self, int32_t id, const ZxFrame* frame) {
  Source* s = SrcOf(self);
  int found = 0;
  /* The token indexes holders below, so it is range-checked first. */
  if (!frame || frame->token >= kBuffers) return ZX_E_FAIL;
  pthread_mutex_lock(&s->lock);
  Subscriber* sub = Find(s, id);
  /* Clears one hold at most; giving the same frame back twice finds nothing the second time and
     fails. */
  for (int h = 0; sub && h < kHolds && !found; ++h)
    if (sub->holds[h] == (int32_t)frame->token + 1) {
      sub->holds[h] = 0;
      --s->holders[frame->token];
      found = 1;
    }
  pthread_mutex_unlock(&s->lock);
  if (found) SrcRelease(self);
  return found ? ZX_S_OK : ZX_E_FAIL;
}
static ZxHResult ZX_CALL SrcStats(ZxFrameSource* self, int32_t id, ZxFrameStats* stats) {
  Source* s = SrcOf(self);
  if (!stats) return ZX_E_FAIL;
  pthread_mutex_lock(&s->lock);
  Subscriber* sub = Find(s, id);
  if (sub) {
    /* Counts from the subscription on: first 8 with 10 produced gives 3, the frames 8, 9 and 10. */
    stats->produced = s->produced + 1 - sub->first;
    stats->taken = sub->taken;
    stats->lost = sub->lost;
  }
  pthread_mutex_unlock(&s->lock);
  return sub ? ZX_S_OK : ZX_E_FAIL;
}
/* Filled by position, so the order must match ZxFrameSourceVtbl. */
static const ZxFrameSourceVtbl kSourceSlots = {SrcQI,   SrcAddRef, SrcRelease,      SrcSubscribe, SrcUnsubscribe,
                                               SrcNext, SrcNewest, SrcReleaseFrame, SrcStats};

static Source* NewSource(void) {
  Source* s = (Source*)calloc(1, sizeof *s);
  if (!s) return NULL;
  s->iface.vtbl = &kSourceSlots;
  atomic_init(&s->refs, 1);
  pthread_mutex_init(&s->lock, NULL);
  for (int i = 0; i < kBuffers; ++i)
    if (!(s->data[i] = (unsigned char*)malloc(kBytes))) {
      SrcRelease(&s->iface);
      return NULL;
    }
  return s;
}

/* Capture thread: the oldest buffer nobody holds gets the frame, then every subscriber is told. */
static void Publish(Source* s, uint32_t n) {
  pthread_mutex_lock(&s->lock);
  /* Empty buffers have sequence 0 and so are picked before any that carries a frame. */
  int pick = -1;
  for (int i = 0; i < kBuffers; ++i)
    if (!s->holders[i] && (pick < 0 || s->sequence[i] < s->sequence[pick])) pick = i;
  if (pick < 0) { /* every buffer held: this frame is dropped */
    pthread_mutex_unlock(&s->lock);
    return;
  }
  /* Zero makes Take pass over this buffer, which lets the slow pixel work below run without the
     lock. Only the one capture thread writes, so nobody else can pick it meanwhile. */
  s->sequence[pick] = 0;
  pthread_mutex_unlock(&s->lock);
  unsigned char* y = s->data[pick]; /* a bar moving one column a frame over grey */
  memset(y, 100, kWidth * kHeight);
  /* The column wraps at the width: frame 321 draws at column 1. */
  for (int row = 0; row < kHeight; ++row) y[row * kWidth + (n % kWidth)] = 235;
  /* Both chroma planes, 38400 bytes, at 128, which means no colour. */
  memset(y + kWidth * kHeight, 128, kWidth * kHeight / 2);
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  ZxFrameNotify notify[kSubscribers];
  void* context[kSubscribers];
  uint64_t seq;
  pthread_mutex_lock(&s->lock);
  s->timestamp[pick] = (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
  /* The number is given only now, so a frame dropped for want of a buffer leaves no gap in the
     sequence. Setting it also makes the buffer visible to Take. */
  s->sequence[pick] = seq = ++s->produced;
  for (int i = 0; i < kSubscribers; ++i) {
    /* Callbacks are copied here and called after the unlock, so one that calls back into the
       source does not deadlock on this mutex. */
    notify[i] = s->subs[i].used ? s->subs[i].notify : NULL;
    context[i] = s->subs[i].context;
    uint64_t one = 1;
    if (s->subs[i].used && write(s->subs[i].fd, &one, sizeof one) < 0) { /* full: still readable */
    }
  }
  pthread_mutex_unlock(&s->lock);
  for (int i = 0; i < kSubscribers; ++i)
    if (notify[i]) notify[i](context[i], seq);
}

typedef struct Card {
  ZxCardManager iface;
  atomic_uint refs;
  /* GetMedia hands out this record's address, so it stays valid only as long as the card. */
  ZxMediaStream stream;
  Source* source; /* ours; filters hold their own references */
  pthread_t thread;
  /* Set while thread can be joined; guards against a second start and a second join. */
  int threadOn;
  atomic_int stop;
} Card;

static Card* Of(ZxCardManager* self) { return (Card*)self; }

static void* Capture(void* arg) {
  Card* c = (Card*)arg;
  /* stop is read once a round, so a stop may wait for the current sleep, about 40 ms. */
  for (uint32_t n = 1; !atomic_load(&c->stop); ++n) {
    Publish(c->source, n);
    struct timespec t = {0, kIntervalMs * 1000000L};
    nanosleep(&t, NULL); /* this author's pace: near enough */
  }
  return NULL;
}

/* Called by both Halt and the last Release; does nothing when no thread runs. */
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
  /* The thread must end first, because Capture uses both the card and its source. */
  StopCapture(c);
  /* Drops only the card's reference; a filter that still holds the source or a frame keeps it
     alive. */
  if (c->source) SrcRelease(&c->source->iface);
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
  /* Cleared before the thread starts: after an earlier Halt it is still 1, and the new thread
     would leave at once. */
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
  /* A null list asks for the count alone. The pointer stored otherwise is borrowed, with no
     reference added. */
  if (!count) return ZX_E_FAIL;
  if (list) list[0] = (ZxMediaDescriptor*)(void*)&Of(self)->stream;
  *count = 1;
  return ZX_S_OK;
}

/* The table, behind the two words a C++ compiler puts before one (offset to the full object,
   type information): the host never reads them, the vptr check of the sanitizer build does,
   so the type information is borrowed from the C fixtures' shim. */
static struct {
  /* The card's vtbl points at slots, so these two words lie just before the address that callers
     see. */
  intptr_t offsetToTop;
  const void* typeInfo;
  ZxCardManagerVtbl slots;
} kTable = {
    0,
    NULL,
    {QI, AddRef, Release, Ok, Ok, Run, Halt, Ok, Ok, Ok, ShowView, HideView, Ok, OnCommand, OnTimer, Init, GetMedia}};

/* Runs when the module is loaded, before any card can be created. The value comes from a call,
   which a static initialiser in C cannot make. */
__attribute__((constructor)) static void Loaded(void) { kTable.typeInfo = zxc_type_info(1); }

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  if (!info) return 0;
  info->kind = ZX_KIND_CARD_MANAGER;
  strcpy(info->name, "C11Card");
  strcpy(info->description, "A card manager built against SDK 1.1, with a frame source of its own");
  return 1;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  *out = NULL;
  Card* c = (Card*)calloc(1, sizeof *c);
  if (!c) return ZX_E_FAIL;
  c->iface.vtbl = &kTable.slots;
  atomic_init(&c->refs, 1);
  /* May be null; the card then offers its stream without frames, and Run starts no thread. */
  c->source = NewSource();
  c->stream.mediaType = ZX_MEDIA_VIDEO_STREAM;
  c->stream.format = ZX_FORMAT_I420;
  c->stream.size = sizeof c->stream;
  c->stream.width = kWidth;
  c->stream.height = kHeight;
  c->stream.stride = kStride;
  /* 1000 / 40 = 25 frames a second, tied to the interval Capture sleeps. */
  c->stream.rateNumerator = 1000;
  c->stream.rateDenominator = kIntervalMs;
  c->stream.frames = c->source ? &c->source->iface : NULL;
  c->stream.name = "C11Card";
  /* QI adds the caller's reference and Release drops the creation one. If the id is refused, that
     Release is the last and frees the card. */
  ZxHResult hr = QI(&c->iface, iid, out);
  Release(&c->iface);
  return hr;
}
