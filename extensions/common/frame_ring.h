/* A frame source for card managers, in C11 (and C++17): a ring of buffers the card manager
   fills on its capture thread, handed to filters through ZxMediaStream.frames.

     ZxFrameRing* ring = zx_frame_ring_create(16, 640 * 480 * 2);   // slots, bytes a slot
     stream.frames = zx_frame_ring_source(ring);
     // capture thread, per frame:
     void* buffer = zx_frame_ring_begin(ring);        // never waits, never null
     ...fill buffer...
     zx_frame_ring_publish(ring, timestampNs, bytes, stride);
     // when the card manager goes: stop the capture thread, then
     zx_frame_ring_release(ring);                     // filters may hold it longer

   Why the capture thread never waits: every subscriber holds at most ZX_FRAME_HOLD_MAX
   frames, and the ring has more slots than all subscribers can hold, so begin always finds a
   slot nobody holds (the oldest such). The lock is held for a few assignments only, never
   while a subscriber works on a frame; notify callbacks run under it, which is why they
   must not call back into the source. A callback that does all the same gets
   ZX_FRAME_E_IN_NOTIFY instead of a capture thread waiting for ever on its own lock, and
   zx_frame_ring_refused tells the card manager whose callback it was:

     zx_frame_ring_publish(ring, timestampNs, bytes, stride);
     ZxFrameNotify notify; const char* call;
     while (zx_frame_ring_refused(ring, &notify, &call)) ...log it, naming notify's module...

   Each frame taken holds a reference on the ring, so frames given back after the card
   manager has gone find it still there. */
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "zantrix/media.h"

#define ZX_RING_MAX_SUBSCRIBERS 4
/* Enough slots that the capture thread always finds one: all subscribers' holds, the one
   being written, and one more so a frame is always there to take. */
#define ZX_RING_MIN_SLOTS (ZX_RING_MAX_SUBSCRIBERS * ZX_FRAME_HOLD_MAX + 2)

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZxRingSlot {
  unsigned char* data;
  uint64_t sequence; /* 0: empty or being written */
  int64_t timestampNs;
  uint32_t size;
  int32_t stride;
  int32_t holders; /* takes not yet given back, over all subscribers */
} ZxRingSlot;

typedef struct ZxRingSubscriber {
  int used;
  int32_t id; /* the slot, plus ZX_RING_MAX_SUBSCRIBERS for each earlier use of it */
  ZxFrameNotify notify;
  void* context;
  int eventFd;
  uint64_t next;     /* the first sequence NextFrame may hand out */
  uint64_t firstSeq; /* the first sequence published after Subscribe */
  uint64_t taken, lost;
  int32_t held;
  int32_t heldSlots[ZX_FRAME_HOLD_MAX]; /* slot index + 1 per hold, 0 free */
  const char* refusedCall;              /* the first call its notify made into the source */
  int refusalReported;                  /* zx_frame_ring_refused has handed it out */
} ZxRingSubscriber;

typedef struct ZxFrameRing {
  ZxFrameSource iface; /* first: the source pointer is the ring's address */
  uint32_t refs;       /* __atomic builtins: shared by C and C++ */
  pthread_mutex_t lock;
  uint32_t capacity;
  uint32_t slotCount;
  ZxRingSlot* cells;
  int32_t writing; /* slot being filled, -1 none */
  uint64_t produced;
  ZxRingSubscriber subs[ZX_RING_MAX_SUBSCRIBERS];
  uint32_t uses[ZX_RING_MAX_SUBSCRIBERS]; /* subscriptions each slot has had */
  /* While publish runs the notify callbacks (__atomic): the subscriber whose callback runs,
     -1 when none does, and the thread that runs it. */
  int32_t notifying;
  pthread_t notifyThread;
  int32_t refusalPending; /* __atomic: a refusal zx_frame_ring_refused has not handed out */
} ZxFrameRing;

static inline ZxFrameRing* zx_ring_of(ZxFrameSource* self) { return (ZxFrameRing*)self; }

static inline void zx_ring_free(ZxFrameRing* r) {
  for (uint32_t i = 0; i < r->slotCount; ++i) free(r->cells[i].data);
  free(r->cells);
  for (int s = 0; s < ZX_RING_MAX_SUBSCRIBERS; ++s)
    if (r->subs[s].used && r->subs[s].eventFd >= 0) close(r->subs[s].eventFd);
  pthread_mutex_destroy(&r->lock);
  free(r);
}

static inline uint32_t ZX_CALL zx_ring_AddRef(ZxFrameSource* self) {
  return __atomic_add_fetch(&zx_ring_of(self)->refs, 1, __ATOMIC_RELAXED);
}
static inline uint32_t ZX_CALL zx_ring_Release(ZxFrameSource* self) {
  ZxFrameRing* r = zx_ring_of(self);
  uint32_t left = __atomic_sub_fetch(&r->refs, 1, __ATOMIC_ACQ_REL);
  if (left == 0) zx_ring_free(r);
  return left;
}
static inline ZxHResult ZX_CALL zx_ring_QueryInterface(ZxFrameSource* self, const ZxGuid* iid, void** out) {
  static const ZxGuid unknown = ZX_IID_UNKNOWN_INIT, source = ZX_IID_FRAME_SOURCE_INIT;
  if (!out) return ZX_E_FAIL;
  if (iid && (memcmp(iid, &unknown, sizeof unknown) == 0 || memcmp(iid, &source, sizeof source) == 0)) {
    *out = self;
    zx_ring_AddRef(self);
    return ZX_S_OK;
  }
  *out = NULL;
  return ZX_E_NOINTERFACE;
}

/* Under the lock: the subscriber, or null for an id not in use (never given, or unsubscribed:
   the slot's next subscriber has another id). */
static inline ZxRingSubscriber* zx_ring_sub(ZxFrameRing* r, int32_t id) {
  if (id < 0) return NULL;
  ZxRingSubscriber* sub = &r->subs[id % ZX_RING_MAX_SUBSCRIBERS];
  return sub->used && sub->id == id ? sub : NULL;
}

/* Whether the calling thread is inside one of publish's notify callbacks, where the contract
   forbids calls into the source: publish holds the lock, which the call would wait for on the
   very thread that holds it. The subscriber whose callback runs is marked for
   zx_frame_ring_refused; publish's lock covers that. */
static inline int zx_ring_refuse_in_notify(ZxFrameRing* r, const char* call) {
  int32_t s = __atomic_load_n(&r->notifying, __ATOMIC_ACQUIRE);
  if (s < 0 || !pthread_equal(__atomic_load_n(&r->notifyThread, __ATOMIC_RELAXED), pthread_self())) return 0;
  if (!r->subs[s].refusedCall) {
    r->subs[s].refusedCall = call;
    __atomic_store_n(&r->refusalPending, 1, __ATOMIC_RELAXED);
  }
  return 1;
}

static inline ZxHResult ZX_CALL zx_ring_Subscribe(ZxFrameSource* self, ZxFrameNotify notify, void* context,
                                                  int32_t* subscriber, int32_t* eventFd) {
  ZxFrameRing* r = zx_ring_of(self);
  if (zx_ring_refuse_in_notify(r, "Subscribe")) return ZX_FRAME_E_IN_NOTIFY;
  if (!subscriber) return ZX_E_FAIL;
  ZxHResult hr = ZX_E_FAIL;
  pthread_mutex_lock(&r->lock);
  for (int32_t s = 0; s < ZX_RING_MAX_SUBSCRIBERS; ++s) {
    if (r->subs[s].used) continue;
    ZxRingSubscriber* sub = &r->subs[s];
    memset(sub, 0, sizeof *sub);
    sub->used = 1;
    sub->id = s + ZX_RING_MAX_SUBSCRIBERS * (int32_t)(r->uses[s]++ % (INT32_MAX / ZX_RING_MAX_SUBSCRIBERS));
    sub->notify = notify;
    sub->context = context;
    sub->eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sub->next = sub->firstSeq = r->produced + 1;
    *subscriber = sub->id;
    if (eventFd) *eventFd = sub->eventFd;
    hr = ZX_S_OK;
    break;
  }
  pthread_mutex_unlock(&r->lock);
  return hr;
}

/* Under the lock. */
static inline void zx_ring_give_back(ZxFrameRing* r, ZxRingSubscriber* sub, int32_t hold) {
  int32_t slot = sub->heldSlots[hold] - 1;
  sub->heldSlots[hold] = 0;
  --sub->held;
  --r->cells[slot].holders;
}

static inline ZxHResult ZX_CALL zx_ring_Unsubscribe(ZxFrameSource* self, int32_t id) {
  ZxFrameRing* r = zx_ring_of(self);
  int32_t given = 0;
  if (zx_ring_refuse_in_notify(r, "Unsubscribe")) return ZX_FRAME_E_IN_NOTIFY;
  pthread_mutex_lock(&r->lock);
  ZxRingSubscriber* sub = zx_ring_sub(r, id);
  if (sub) {
    for (int32_t h = 0; h < ZX_FRAME_HOLD_MAX; ++h)
      if (sub->heldSlots[h]) {
        zx_ring_give_back(r, sub, h);
        ++given;
      }
    if (sub->eventFd >= 0) close(sub->eventFd);
    sub->used = 0;
  }
  pthread_mutex_unlock(&r->lock);
  while (given-- > 0) zx_ring_Release(self); /* each hold carried a reference */
  return sub ? ZX_S_OK : ZX_E_FAIL;
}

/* Under the lock: hands out slot to sub. */
static inline ZxHResult zx_ring_hand_out(ZxFrameRing* r, ZxRingSubscriber* sub, int32_t slot, ZxFrame11* frame) {
  int32_t h = 0;
  while (sub->heldSlots[h]) ++h;
  sub->heldSlots[h] = slot + 1;
  ++sub->held;
  ++r->cells[slot].holders;
  ++sub->taken;
  sub->next = r->cells[slot].sequence + 1;
  frame->sequence = r->cells[slot].sequence;
  frame->timestampNs = r->cells[slot].timestampNs;
  frame->data = r->cells[slot].data;
  frame->size = r->cells[slot].size;
  frame->stride = r->cells[slot].stride;
  frame->token = (uint32_t)slot;
  frame->reserved = 0;
  zx_ring_AddRef(&r->iface);
  return ZX_S_OK;
}

static inline ZxHResult zx_ring_take(ZxFrameSource* self, int32_t id, ZxFrame11* frame, int newest) {
  ZxFrameRing* r = zx_ring_of(self);
  if (zx_ring_refuse_in_notify(r, newest ? "NewestFrame" : "NextFrame")) return ZX_FRAME_E_IN_NOTIFY;
  if (!frame) return ZX_E_FAIL;
  ZxHResult hr = ZX_FRAME_NONE;
  pthread_mutex_lock(&r->lock);
  ZxRingSubscriber* sub = zx_ring_sub(r, id);
  if (!sub || sub->held >= ZX_FRAME_HOLD_MAX) {
    hr = ZX_E_FAIL;
  } else {
    int32_t best = -1;
    for (uint32_t i = 0; i < r->slotCount; ++i) {
      uint64_t seq = r->cells[i].sequence;
      if (seq == 0 || seq < sub->next) continue;
      if (best < 0 || (newest ? seq > r->cells[best].sequence : seq < r->cells[best].sequence)) best = (int32_t)i;
    }
    if (best >= 0) {
      if (!newest) sub->lost += r->cells[best].sequence - sub->next;
      hr = zx_ring_hand_out(r, sub, best, frame);
    }
  }
  pthread_mutex_unlock(&r->lock);
  return hr;
}
static inline ZxHResult ZX_CALL zx_ring_NextFrame(ZxFrameSource* self, int32_t id, ZxFrame11* frame) {
  return zx_ring_take(self, id, frame, 0);
}
static inline ZxHResult ZX_CALL zx_ring_NewestFrame(ZxFrameSource* self, int32_t id, ZxFrame11* frame) {
  return zx_ring_take(self, id, frame, 1);
}

static inline ZxHResult ZX_CALL zx_ring_ReleaseFrame(ZxFrameSource* self, int32_t id, const ZxFrame11* frame) {
  ZxFrameRing* r = zx_ring_of(self);
  int found = 0;
  if (zx_ring_refuse_in_notify(r, "ReleaseFrame")) return ZX_FRAME_E_IN_NOTIFY;
  if (!frame || frame->token >= r->slotCount) return ZX_E_FAIL; /* never one of ours */
  pthread_mutex_lock(&r->lock);
  ZxRingSubscriber* sub = zx_ring_sub(r, id);
  for (int32_t h = 0; sub && h < ZX_FRAME_HOLD_MAX && !found; ++h)
    if (sub->heldSlots[h] == (int32_t)frame->token + 1) {
      zx_ring_give_back(r, sub, h);
      found = 1;
    }
  pthread_mutex_unlock(&r->lock);
  if (found) zx_ring_Release(self);
  return found ? ZX_S_OK : ZX_E_FAIL;
}

static inline ZxHResult ZX_CALL zx_ring_GetStats(ZxFrameSource* self, int32_t id, ZxFrameStats* stats) {
  ZxFrameRing* r = zx_ring_of(self);
  if (zx_ring_refuse_in_notify(r, "GetStats")) return ZX_FRAME_E_IN_NOTIFY;
  if (!stats) return ZX_E_FAIL;
  pthread_mutex_lock(&r->lock);
  ZxRingSubscriber* sub = zx_ring_sub(r, id);
  if (sub) {
    /* Frames already overwritten that NextFrame has not passed over yet are lost too. */
    uint64_t oldest = 0;
    for (uint32_t i = 0; i < r->slotCount; ++i) {
      uint64_t seq = r->cells[i].sequence;
      if (seq >= sub->next && (!oldest || seq < oldest)) oldest = seq;
    }
    if (!oldest) oldest = r->produced + 1;
    stats->produced = r->produced + 1 - sub->firstSeq;
    stats->taken = sub->taken;
    stats->lost = sub->lost + (oldest > sub->next ? oldest - sub->next : 0);
  }
  pthread_mutex_unlock(&r->lock);
  return sub ? ZX_S_OK : ZX_E_FAIL;
}

static const ZxFrameSourceVtbl zx_frame_ring_vtbl = {
    zx_ring_QueryInterface, zx_ring_AddRef,      zx_ring_Release,      zx_ring_Subscribe, zx_ring_Unsubscribe,
    zx_ring_NextFrame,      zx_ring_NewestFrame, zx_ring_ReleaseFrame, zx_ring_GetStats,
};

/* A ring of count buffers of capacity bytes each (at least ZX_RING_MIN_SLOTS), with one
   reference for the caller; null when memory is short. */
static inline ZxFrameRing* zx_frame_ring_create(uint32_t count, uint32_t capacity) {
  if (count < ZX_RING_MIN_SLOTS) count = ZX_RING_MIN_SLOTS;
  ZxFrameRing* r = (ZxFrameRing*)calloc(1, sizeof *r);
  if (!r) return NULL;
  r->iface.vtbl = &zx_frame_ring_vtbl;
  r->refs = 1;
  r->capacity = capacity;
  r->writing = -1;
  r->notifying = -1;
  pthread_mutex_init(&r->lock, NULL);
  r->cells = (ZxRingSlot*)calloc(count, sizeof *r->cells);
  if (!r->cells) {
    zx_ring_free(r);
    return NULL;
  }
  for (uint32_t i = 0; i < count; ++i, ++r->slotCount)
    if (!(r->cells[i].data = (unsigned char*)malloc(capacity ? capacity : 1))) {
      zx_ring_free(r);
      return NULL;
    }
  return r;
}

static inline ZxFrameSource* zx_frame_ring_source(ZxFrameRing* r) { return r ? &r->iface : NULL; }
static inline uint32_t zx_frame_ring_release(ZxFrameRing* r) { return r ? zx_ring_Release(&r->iface) : 0; }
static inline uint32_t zx_frame_ring_capacity(const ZxFrameRing* r) { return r->capacity; }

/* Capture thread: the buffer of the oldest slot nobody holds, capacity bytes. What it held
   is gone for subscribers that had not taken it yet. One writer at a time. */
static inline void* zx_frame_ring_begin(ZxFrameRing* r) {
  pthread_mutex_lock(&r->lock);
  int32_t pick = -1;
  for (uint32_t i = 0; i < r->slotCount; ++i) {
    if (r->cells[i].holders > 0) continue;
    if (pick < 0 || r->cells[i].sequence < r->cells[pick].sequence) pick = (int32_t)i;
  }
  /* More slots than holds can take: pick is always found. */
  r->cells[pick].sequence = 0;
  r->writing = pick;
  pthread_mutex_unlock(&r->lock);
  return r->cells[pick].data;
}

/* Capture thread: publishes the buffer begin gave and wakes every subscriber. Returns the
   frame's sequence number. The wakes happen under the lock, so that none reaches a
   subscriber that has just unsubscribed (its descriptor closed, its context freed); a notify
   callback that calls the source meanwhile is refused (zx_frame_ring_refused). */
static inline uint64_t zx_frame_ring_publish(ZxFrameRing* r, int64_t timestampNs, uint32_t size, int32_t stride) {
  uint64_t seq = 0;
  pthread_mutex_lock(&r->lock);
  if (r->writing >= 0) {
    ZxRingSlot* slot = &r->cells[r->writing];
    slot->sequence = seq = ++r->produced;
    slot->timestampNs = timestampNs;
    slot->size = size < r->capacity ? size : r->capacity;
    slot->stride = stride;
    r->writing = -1;
    for (int s = 0; s < ZX_RING_MAX_SUBSCRIBERS; ++s) {
      ZxRingSubscriber* sub = &r->subs[s];
      if (!sub->used) continue;
      if (sub->eventFd >= 0) {
        uint64_t one = 1;
        if (write(sub->eventFd, &one, sizeof one) < 0) { /* a full counter still wakes */
        }
      }
      if (sub->notify) {
        __atomic_store_n(&r->notifyThread, pthread_self(), __ATOMIC_RELAXED);
        __atomic_store_n(&r->notifying, s, __ATOMIC_RELEASE);
        sub->notify(sub->context, seq);
        __atomic_store_n(&r->notifying, -1, __ATOMIC_RELEASE);
      }
    }
  }
  pthread_mutex_unlock(&r->lock);
  return seq;
}

/* After publish, on the capture thread: a subscriber whose notify callback called the
   source, which refused it with ZX_FRAME_E_IN_NOTIFY. *notify gets the callback (dladdr
   names the module it lives in) and *call the name of the first slot it called. Each
   subscription is handed out once, however many frames it goes on refusing; 0 when there is
   none left to hand out. */
static inline int zx_frame_ring_refused(ZxFrameRing* r, ZxFrameNotify* notify, const char** call) {
  if (!__atomic_load_n(&r->refusalPending, __ATOMIC_RELAXED)) return 0;
  int found = 0;
  pthread_mutex_lock(&r->lock);
  for (int s = 0; s < ZX_RING_MAX_SUBSCRIBERS && !found; ++s) {
    ZxRingSubscriber* sub = &r->subs[s];
    if (!sub->used || !sub->refusedCall || sub->refusalReported) continue;
    sub->refusalReported = 1;
    *notify = sub->notify;
    *call = sub->refusedCall;
    found = 1;
  }
  if (!found) __atomic_store_n(&r->refusalPending, 0, __ATOMIC_RELAXED);
  pthread_mutex_unlock(&r->lock);
  return found;
}

/* CLOCK_MONOTONIC now, in ns: the timestamps frames carry. */
static inline int64_t zx_monotonic_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

#ifdef __cplusplus
}
#endif
