/* The card manager's side of a frame source, in C11 with POSIX (and C++17): one object that
   answers both tables of media.h (ZxFrameSource and ZxFrameSource2) for the buffers its
   owner fills, and a ring of malloc'd buffers built on it for card managers that copy.

   A copying card manager uses the ring:

     ZxFrameRing* ring = zx_frame_ring_create(16, 640 * 480 * 2);   // buffers, bytes each
     ZxStreamFormat f = {sizeof f};                                 // the rest zero
     f.format = ZX_FORMAT_YUY2; f.width = 640; f.height = 480; f.strides[0] = 1280;
     f.frameBytes = 640 * 480 * 2;
     stream.formatGeneration = zx_frame_ring_set_format(ring, &f);  // 1
     stream.frames = zx_frame_ring_source(ring);
     // capture thread, per frame:
     void* buffer = zx_frame_ring_begin(ring);        // never waits, never null
     ...fill buffer...
     zx_frame_ring_publish(ring, timestampNs, bytes, stride);
     // when the card manager goes: stop the capture thread, then
     zx_frame_ring_release(ring);                     // filters may hold it longer

   A card manager whose frames are already in buffers of their own (a driver's mapped
   buffers) uses the core directly, without a copy:

     ZxFrameSourceHooks hooks = {give_back, session_closed, NULL};
     ZxFrameSourceCore* core = zx_frame_source_create(&hooks, owner);
     stream.frames = zx_frame_source_of(core);
     // each start of capture: the buffers, all with the owner
     zx_frame_source_begin(core, buffers, count, keep, reserve, session);
     // capture thread, per buffer the device filled:
     ZxFramePublish p = {0};
     p.timestampNs = ...; p.bytes = ...;
     zx_frame_source_publish(core, index, &p);
     // give_back(owner, session, index) hands buffers back to it (to requeue them)
     // at the end of capture:
     zx_frame_source_end(core);     // session_closed(session) now or at the last give-back
     // when the card manager goes:
     zx_frame_source_release(core);

   Buffers. A session's buffers are each either the owner's (to fill) or the core's (published,
   taken by subscribers or kept for them). Publishing hands a buffer to the core; the core
   hands it back through the give_back hook once no subscriber holds it and it is no longer
   among the frames kept for subscribers a little behind: at most `keep` frames nobody holds,
   and never so many that fewer than `reserve` buffers are left to the owner, as far as the
   holds allow. Subscribers hold at most ZX_FRAME_HOLD_MAX frames each, so a session of
     ZX_FRAME_SUBSCRIBERS_MAX * ZX_FRAME_HOLD_MAX + reserve + 1
   buffers (14 for a ring: 4 x 3 held, the one being written, and the newest frame, so that
   there is always one to take) always leaves the owner `reserve` buffers and keeps at least
   one frame. With fewer, subscribers that hold all they may can leave the owner none until
   they give one back; give_back then tells it.

   Threads. zx_frame_source_publish, zx_frame_source_refused and the ring's begin and publish
   run on one thread at a time, the capture thread. zx_frame_source_begin and _end may run on
   any thread, but not at the same time as a publish (stop the capture thread first, or call
   them from it); zx_frame_source_set_format runs on any thread at any time. Subscribers call
   the tables on any thread. The lock is held for a few assignments, never while a subscriber
   works on a frame.

   The hooks. give_back(owner, session, buffer) runs with the source's lock held, on the thread
   that made the buffer free: the capture thread in publish, a subscriber's thread when it
   gives a frame back or unsubscribes. It must return at once: record the buffer (an atomic
   store, a lock of the owner's that is never held while calling the core), ring a wake-up;
   it must not call the source or any zx_frame_source_ function, nor wait. It is called for
   buffers of the session capturing now only: an ended session's buffers are not given back.
   session_closed(session) runs without the lock, once, when the session has ended and no
   frame of it is held any more: in zx_frame_source_end, or on the thread that gives back its
   last frame; it may unmap, close and free what the session used. destroyed(owner) runs when
   the last reference goes, after session_closed for every session not closed yet. Any hook
   may be null.

   Notify callbacks run on the capture thread under the lock; a call into the source from one
   is refused with ZX_FRAME_E_IN_NOTIFY (it would wait for that lock on the thread that holds
   it), and zx_frame_source_refused names the callback once per subscription, for a log line:

     ZxFrameNotify notify; const char* call;
     while (zx_frame_source_refused(core, &notify, &call)) ...log it, naming notify's module...

   Lifetime. The owner's reference from create, and one for each frame a subscriber holds: a
   frame given back after the card manager has gone finds the source still there. The owner
   ends its session before it lets go of its reference (give_back is then called no more).

   Tokens carry the session and the buffer, so a frame of an ended session goes back to it.
   Planes: those given at publish, else laid out from the format the frame was published in
   with zx_frame_layout (from the publish's stride and bytes). A frame whose bytes cannot hold
   that layout is handed out as one plane with ZX_FRAME_ERROR set.

   The header needs POSIX (pthread, eventfd, clock_gettime): a strict C build (-std=c11)
   defines _POSIX_C_SOURCE 200809L (or _GNU_SOURCE) before its first #include. zantrix.h does
   not include it. */
#pragma once

#if defined(__STRICT_ANSI__) && !defined(_GNU_SOURCE) && !defined(_DEFAULT_SOURCE) && \
    !(defined(_POSIX_C_SOURCE) && _POSIX_C_SOURCE >= 200112L) && !(defined(_XOPEN_SOURCE) && _XOPEN_SOURCE >= 600)
#error "zantrix/frame_source.h needs POSIX: define _POSIX_C_SOURCE 200809L (or _GNU_SOURCE) before the first #include"
#else

#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "zantrix/media.h"

/* Buffers of one session at most: a token keeps the buffer in its low 8 bits. */
#define ZX_FRAME_SOURCE_BUFFERS_MAX 256
/* A ring's fewest buffers: see "Buffers" above. */
#define ZX_FRAME_RING_MIN_BUFFERS (ZX_FRAME_SUBSCRIBERS_MAX * ZX_FRAME_HOLD_MAX + 2)

ZX_BEGIN_C

typedef struct ZxFrameSourceHooks {
  void(ZX_CALL* give_back)(void* owner, void* session, uint32_t buffer);
  void(ZX_CALL* session_closed)(void* session);
  void(ZX_CALL* destroyed)(void* owner);
} ZxFrameSourceHooks;

/* One of a session's buffers, as the owner lends it. */
typedef struct ZxFrameBuffer {
  void* data;
  uint32_t length;
} ZxFrameBuffer;

/* A frame the owner publishes. Zero what you do not set. */
typedef struct ZxFramePublish {
  int64_t timestampNs; /* CLOCK_MONOTONIC (zx_monotonic_ns) */
  uint32_t bytes;      /* from the buffer's start; more than its length counts as its length */
  uint32_t flags; /* ZX_FRAME_ERROR, ZX_FRAME_DISCONTINUITY (the card lost frames before it), ZX_FRAME_BOTTOM_FIELD */
  int32_t stride; /* of the first plane; 0: the format's (strides[0]) */
  uint32_t planeCount;                      /* 0: laid out from the format */
  ZxFramePlane planes[ZX_FRAME_PLANES_MAX]; /* offset, stride and size of each; data is filled in */
} ZxFramePublish;

/* What follows is the core's own; an owner reads none of it but through the functions below. */
typedef struct ZxFrameCell {
  unsigned char* data;
  uint32_t length;
  int32_t published; /* the core's: published, taken or kept */
  int32_t holders;   /* takes not yet given back, over all subscribers */
  uint32_t bytes;
  uint64_t sequence;
  int64_t timestampNs;
  uint32_t flags;
  int32_t stride;
  int32_t format, width, height, fieldOrder; /* the format it was published in */
  uint32_t generation;
  uint32_t planeCount;
  ZxFramePlane planes[ZX_FRAME_PLANES_MAX];
} ZxFrameCell;

typedef struct ZxFrameSession {
  struct ZxFrameSession* next; /* the list of sessions not closed yet */
  void* session;               /* the owner's, for the hooks */
  uint32_t serial;             /* in the tokens of its frames */
  uint32_t count, keep, reserve;
  int32_t ended;
  int32_t holds;      /* frames of it held, over all subscribers */
  uint32_t published; /* buffers the core has */
  uint32_t heldCells; /* of those, the ones somebody holds */
  ZxFrameCell* cells; /* count of them, right behind the session */
} ZxFrameSession;

typedef struct ZxFrameSubscriber {
  int32_t used;
  int32_t id; /* the slot, plus ZX_FRAME_SUBSCRIBERS_MAX for each earlier use of it */
  ZxFrameNotify notify;
  void* context;
  int eventFd;
  uint64_t next;     /* the first sequence ZX_TAKE_NEXT may hand out */
  uint64_t firstSeq; /* the first sequence published after Subscribe */
  uint64_t taken, lost;
  uint32_t generation; /* of the last frame taken; at first the one current at Subscribe */
  int32_t held;
  int32_t holdUsed[ZX_FRAME_HOLD_MAX];
  uint32_t holds[ZX_FRAME_HOLD_MAX]; /* tokens */
  const char* refusedCall;           /* the first call its notify made into the source */
  int32_t refusalReported;           /* zx_frame_source_refused has handed it out */
} ZxFrameSubscriber;

typedef struct ZxFrameSourceCore {
  ZxFrameSource iface; /* first: the source pointer is the core's address */
  uint32_t refs;       /* __atomic builtins: shared by C and C++ */
  pthread_mutex_t lock;
  ZxFrameSourceHooks hooks;
  void* owner;
  ZxFrameSession* live; /* the session capturing now, or null */
  ZxFrameSession* sessions;
  uint32_t serials;
  uint64_t produced;
  ZxStreamFormat format;
  ZxFrameSubscriber subs[ZX_FRAME_SUBSCRIBERS_MAX];
  uint32_t uses[ZX_FRAME_SUBSCRIBERS_MAX]; /* subscriptions each slot has had */
  /* While publish runs the notify callbacks (__atomic): the subscriber whose callback runs,
     -1 when none does, and the thread that runs it. */
  int32_t notifying;
  pthread_t notifyThread;
  int32_t refusalPending; /* __atomic: a refusal zx_frame_source_refused has not handed out */
} ZxFrameSourceCore;

/* CLOCK_MONOTONIC now, in ns: the timestamps frames carry. */
static inline int64_t zx_monotonic_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static inline ZxFrameSourceCore* zx_fs_of(void* self) { return (ZxFrameSourceCore*)self; }

static inline void zx_fs_close_session(ZxFrameSourceCore* c, ZxFrameSession* s) {
  if (c->hooks.session_closed) c->hooks.session_closed(s->session);
  free(s);
}

static inline void zx_fs_destroy(ZxFrameSourceCore* c) {
  while (c->sessions) {
    ZxFrameSession* s = c->sessions;
    c->sessions = s->next;
    zx_fs_close_session(c, s);
  }
  for (int s = 0; s < ZX_FRAME_SUBSCRIBERS_MAX; ++s)
    if (c->subs[s].used && c->subs[s].eventFd >= 0) close(c->subs[s].eventFd);
  pthread_mutex_destroy(&c->lock);
  if (c->hooks.destroyed) c->hooks.destroyed(c->owner);
  free(c);
}

static inline uint32_t ZX_CALL zx_fs_AddRef(ZxFrameSource* self) {
  return __atomic_add_fetch(&zx_fs_of(self)->refs, 1, __ATOMIC_RELAXED);
}
static inline uint32_t ZX_CALL zx_fs_Release(ZxFrameSource* self) {
  ZxFrameSourceCore* c = zx_fs_of(self);
  uint32_t left = __atomic_sub_fetch(&c->refs, 1, __ATOMIC_ACQ_REL);
  if (left == 0) zx_fs_destroy(c);
  return left;
}
static inline ZxHResult ZX_CALL zx_fs_QueryInterface(ZxFrameSource* self, const ZxGuid* iid, void** out) {
  static const ZxGuid unknown = ZX_IID_UNKNOWN_INIT, one = ZX_IID_FRAME_SOURCE_INIT, two = ZX_IID_FRAME_SOURCE2_INIT;
  if (!out) return ZX_E_FAIL;
  if (iid && (memcmp(iid, &unknown, sizeof unknown) == 0 || memcmp(iid, &one, sizeof one) == 0 ||
              memcmp(iid, &two, sizeof two) == 0)) {
    *out = self; /* one table serves both: the 1.2 one begins with the 1.1 slots */
    zx_fs_AddRef(self);
    return ZX_S_OK;
  }
  *out = NULL;
  return ZX_E_NOINTERFACE;
}

/* Under the lock: the subscriber, or null for an id not in use (never given, or unsubscribed:
   the slot's next subscriber has another id). */
static inline ZxFrameSubscriber* zx_fs_sub(ZxFrameSourceCore* c, int32_t id) {
  if (id < 0) return NULL;
  ZxFrameSubscriber* sub = &c->subs[id % ZX_FRAME_SUBSCRIBERS_MAX];
  return sub->used && sub->id == id ? sub : NULL;
}

/* Whether the calling thread is inside one of publish's notify callbacks, where the contract
   forbids calls into the source: publish holds the lock, which the call would wait for on the
   very thread that holds it. The subscriber whose callback runs is marked for
   zx_frame_source_refused; publish's lock covers that. */
static inline int zx_fs_refuse_in_notify(ZxFrameSourceCore* c, const char* call) {
  int32_t s = __atomic_load_n(&c->notifying, __ATOMIC_ACQUIRE);
  if (s < 0 || !pthread_equal(__atomic_load_n(&c->notifyThread, __ATOMIC_RELAXED), pthread_self())) return 0;
  if (!c->subs[s].refusedCall) {
    c->subs[s].refusedCall = call;
    __atomic_store_n(&c->refusalPending, 1, __ATOMIC_RELAXED);
  }
  return 1;
}

/* Under the lock: gives the live session's buffers nobody holds back to the owner, oldest
   first, until no more are kept than its keep and reserve allow. */
static inline void zx_fs_trim(ZxFrameSourceCore* c, ZxFrameSession* s) {
  if (!s || s->ended) return;
  int64_t room = (int64_t)s->count - s->heldCells - s->reserve;
  uint32_t limit = room < 0 ? 0 : room < (int64_t)s->keep ? (uint32_t)room : s->keep;
  while (s->published - s->heldCells > limit) {
    ZxFrameCell* oldest = NULL;
    uint32_t at = 0;
    for (uint32_t i = 0; i < s->count; ++i) {
      ZxFrameCell* cell = &s->cells[i];
      if (cell->published && cell->holders == 0 && (!oldest || cell->sequence < oldest->sequence)) {
        oldest = cell;
        at = i;
      }
    }
    oldest->published = 0;
    --s->published;
    if (c->hooks.give_back) c->hooks.give_back(c->owner, s->session, at);
  }
}

static inline ZxFrameSession* zx_fs_session_of(ZxFrameSourceCore* c, uint32_t token) {
  for (ZxFrameSession* s = c->sessions; s; s = s->next)
    if (s->serial == token >> 8) return (token & 0xFFu) < s->count ? s : NULL;
  return NULL;
}

/* Under the lock: sub's hold h ends. Returns the session to close once the lock is let go,
   when this was the last frame held of an ended one. */
static inline ZxFrameSession* zx_fs_end_hold(ZxFrameSourceCore* c, ZxFrameSubscriber* sub, int32_t h) {
  uint32_t token = sub->holds[h];
  sub->holdUsed[h] = 0;
  --sub->held;
  ZxFrameSession* s = zx_fs_session_of(c, token);
  if (!s) return NULL;
  ZxFrameCell* cell = &s->cells[token & 0xFFu];
  --s->holds;
  if (--cell->holders == 0) {
    --s->heldCells;
    if (s->ended) {
      cell->published = 0;
      --s->published;
    }
  }
  if (!s->ended) {
    zx_fs_trim(c, s);
    return NULL;
  }
  if (s->holds > 0) return NULL;
  ZxFrameSession** link = &c->sessions;
  while (*link != s) link = &(*link)->next;
  *link = s->next;
  return s;
}

static inline ZxHResult ZX_CALL zx_fs_Subscribe(ZxFrameSource* self, ZxFrameNotify notify, void* context,
                                                int32_t* subscriber, int32_t* eventFd) {
  ZxFrameSourceCore* c = zx_fs_of(self);
  if (zx_fs_refuse_in_notify(c, "Subscribe")) return ZX_FRAME_E_IN_NOTIFY;
  if (!subscriber) return ZX_E_FAIL;
  ZxHResult hr = ZX_E_FAIL;
  pthread_mutex_lock(&c->lock);
  for (int32_t s = 0; s < ZX_FRAME_SUBSCRIBERS_MAX; ++s) {
    if (c->subs[s].used) continue;
    ZxFrameSubscriber* sub = &c->subs[s];
    memset(sub, 0, sizeof *sub);
    sub->used = 1;
    sub->id = s + ZX_FRAME_SUBSCRIBERS_MAX * (int32_t)(c->uses[s]++ % (INT32_MAX / ZX_FRAME_SUBSCRIBERS_MAX));
    sub->notify = notify;
    sub->context = context;
    sub->eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sub->next = sub->firstSeq = c->produced + 1;
    sub->generation = c->format.generation;
    *subscriber = sub->id;
    if (eventFd) *eventFd = sub->eventFd;
    hr = ZX_S_OK;
    break;
  }
  pthread_mutex_unlock(&c->lock);
  return hr;
}

static inline ZxHResult ZX_CALL zx_fs_Unsubscribe(ZxFrameSource* self, int32_t id) {
  ZxFrameSourceCore* c = zx_fs_of(self);
  ZxFrameSession* closing[ZX_FRAME_HOLD_MAX] = {0};
  int32_t given = 0;
  if (zx_fs_refuse_in_notify(c, "Unsubscribe")) return ZX_FRAME_E_IN_NOTIFY;
  pthread_mutex_lock(&c->lock);
  ZxFrameSubscriber* sub = zx_fs_sub(c, id);
  if (sub) {
    for (int32_t h = 0; h < ZX_FRAME_HOLD_MAX; ++h)
      if (sub->holdUsed[h]) closing[given++] = zx_fs_end_hold(c, sub, h);
    if (sub->eventFd >= 0) close(sub->eventFd);
    sub->used = 0;
  }
  pthread_mutex_unlock(&c->lock);
  for (int32_t h = 0; h < given; ++h)
    if (closing[h]) zx_fs_close_session(c, closing[h]);
  while (given-- > 0) zx_fs_Release(self); /* each hold carried a reference */
  return sub ? ZX_S_OK : ZX_E_FAIL;
}

/* Takes a frame for a subscriber: fills *out (the 1.2 record) and *out11 (the 1.1 record),
   either of which may be null. */
static inline ZxHResult zx_fs_take(ZxFrameSourceCore* c, int32_t id, int32_t which, ZxFrame* out, ZxFrame11* out11) {
  ZxHResult hr = ZX_FRAME_NONE;
  pthread_mutex_lock(&c->lock);
  ZxFrameSubscriber* sub = zx_fs_sub(c, id);
  ZxFrameSession* s = c->live;
  int32_t h = 0;
  while (sub && h < ZX_FRAME_HOLD_MAX && sub->holdUsed[h]) ++h;
  if (!sub || h == ZX_FRAME_HOLD_MAX) {
    hr = ZX_E_FAIL;
  } else if (s) {
    ZxFrameCell* best = NULL;
    uint32_t at = 0;
    for (uint32_t i = 0; i < s->count; ++i) {
      ZxFrameCell* cell = &s->cells[i];
      if (!cell->published || cell->sequence < sub->next) continue;
      if (!best || (which == ZX_TAKE_NEWEST ? cell->sequence > best->sequence : cell->sequence < best->sequence)) {
        best = cell;
        at = i;
      }
    }
    if (best) {
      uint32_t flags = best->flags, token = s->serial << 8 | at;
      if (which != ZX_TAKE_NEWEST && best->sequence > sub->next) {
        sub->lost += best->sequence - sub->next;
        flags |= ZX_FRAME_DISCONTINUITY;
      }
      if (best->generation != sub->generation) flags |= ZX_FRAME_NEW_FORMAT;
      sub->generation = best->generation;
      sub->next = best->sequence + 1;
      ++sub->taken;
      sub->holdUsed[h] = 1;
      sub->holds[h] = token;
      ++sub->held;
      if (best->holders++ == 0) ++s->heldCells;
      ++s->holds;
      zx_fs_AddRef(&c->iface);
      if (out11) {
        out11->sequence = best->sequence;
        out11->timestampNs = best->timestampNs;
        out11->data = best->data;
        out11->size = best->bytes;
        out11->token = token;
        out11->reserved = 0;
      }
      ZxFrame f;
      memset(&f, 0, sizeof f);
      f.size = ZX_FRAME_SIZE_1_2;
      f.flags = flags;
      f.sequence = best->sequence;
      f.timestampNs = best->timestampNs;
      f.data = best->data;
      f.bytes = best->bytes;
      f.token = token;
      f.format = best->format;
      f.width = best->width;
      f.height = best->height;
      f.fieldOrder = best->fieldOrder;
      f.formatGeneration = best->generation;
      if (best->planeCount) {
        f.planeCount = best->planeCount;
        for (uint32_t p = 0; p < best->planeCount; ++p) {
          f.planes[p] = best->planes[p];
          f.planes[p].data = best->data + best->planes[p].offset;
        }
      } else if (best->format) {
        f.planeCount =
            zx_frame_layout(best->format, best->width, best->height, best->stride, best->data, best->bytes, f.planes);
      }
      if (f.planeCount == 0) { /* no format, or bytes that cannot hold its layout */
        if (best->format) f.flags |= ZX_FRAME_ERROR;
        f.planeCount = 1;
        f.planes[0].data = best->data;
        f.planes[0].stride = best->stride;
        f.planes[0].size = best->bytes;
      }
      if (out11) out11->stride = f.planes[0].stride;
      if (out) memcpy(out, &f, ZX_FRAME_SIZE_1_2);
      hr = ZX_S_OK;
    }
  }
  pthread_mutex_unlock(&c->lock);
  return hr;
}

static inline ZxHResult ZX_CALL zx_fs_NextFrame(ZxFrameSource* self, int32_t id, ZxFrame11* frame) {
  if (zx_fs_refuse_in_notify(zx_fs_of(self), "NextFrame")) return ZX_FRAME_E_IN_NOTIFY;
  return frame ? zx_fs_take(zx_fs_of(self), id, ZX_TAKE_NEXT, NULL, frame) : ZX_E_FAIL;
}
static inline ZxHResult ZX_CALL zx_fs_NewestFrame(ZxFrameSource* self, int32_t id, ZxFrame11* frame) {
  if (zx_fs_refuse_in_notify(zx_fs_of(self), "NewestFrame")) return ZX_FRAME_E_IN_NOTIFY;
  return frame ? zx_fs_take(zx_fs_of(self), id, ZX_TAKE_NEWEST, NULL, frame) : ZX_E_FAIL;
}
static inline ZxHResult ZX_CALL zx_fs_TakeFrame(ZxFrameSource2* self, int32_t id, int32_t which, ZxFrame* frame) {
  if (zx_fs_refuse_in_notify(zx_fs_of(self), "TakeFrame")) return ZX_FRAME_E_IN_NOTIFY;
  if (!frame || frame->size < ZX_FRAME_SIZE_1_2 || (which != ZX_TAKE_NEXT && which != ZX_TAKE_NEWEST)) return ZX_E_FAIL;
  return zx_fs_take(zx_fs_of(self), id, which, frame, NULL);
}

static inline ZxHResult zx_fs_give_back(ZxFrameSourceCore* c, int32_t id, uint32_t token) {
  ZxFrameSession* closing = NULL;
  int found = 0;
  pthread_mutex_lock(&c->lock);
  ZxFrameSubscriber* sub = zx_fs_sub(c, id);
  for (int32_t h = 0; sub && h < ZX_FRAME_HOLD_MAX && !found; ++h)
    if (sub->holdUsed[h] && sub->holds[h] == token) {
      closing = zx_fs_end_hold(c, sub, h);
      found = 1;
    }
  pthread_mutex_unlock(&c->lock);
  if (closing) zx_fs_close_session(c, closing);
  if (found) zx_fs_Release(&c->iface);
  return found ? ZX_S_OK : ZX_E_FAIL;
}
static inline ZxHResult ZX_CALL zx_fs_ReleaseFrame(ZxFrameSource* self, int32_t id, const ZxFrame11* frame) {
  if (zx_fs_refuse_in_notify(zx_fs_of(self), "ReleaseFrame")) return ZX_FRAME_E_IN_NOTIFY;
  return frame ? zx_fs_give_back(zx_fs_of(self), id, frame->token) : ZX_E_FAIL;
}
static inline ZxHResult ZX_CALL zx_fs_GiveBackFrame(ZxFrameSource2* self, int32_t id, const ZxFrame* frame) {
  if (zx_fs_refuse_in_notify(zx_fs_of(self), "GiveBackFrame")) return ZX_FRAME_E_IN_NOTIFY;
  return frame ? zx_fs_give_back(zx_fs_of(self), id, frame->token) : ZX_E_FAIL;
}

static inline ZxHResult ZX_CALL zx_fs_GetStats(ZxFrameSource* self, int32_t id, ZxFrameStats* stats) {
  ZxFrameSourceCore* c = zx_fs_of(self);
  if (zx_fs_refuse_in_notify(c, "GetStats")) return ZX_FRAME_E_IN_NOTIFY;
  if (!stats) return ZX_E_FAIL;
  pthread_mutex_lock(&c->lock);
  ZxFrameSubscriber* sub = zx_fs_sub(c, id);
  if (sub) {
    /* Frames given back to the owner that ZX_TAKE_NEXT has not passed over yet are lost too. */
    uint64_t oldest = 0;
    for (uint32_t i = 0; c->live && i < c->live->count; ++i) {
      const ZxFrameCell* cell = &c->live->cells[i];
      if (cell->published && cell->sequence >= sub->next && (!oldest || cell->sequence < oldest))
        oldest = cell->sequence;
    }
    if (!oldest) oldest = c->produced + 1;
    stats->produced = c->produced + 1 - sub->firstSeq;
    stats->taken = sub->taken;
    stats->lost = sub->lost + (oldest > sub->next ? oldest - sub->next : 0);
  }
  pthread_mutex_unlock(&c->lock);
  return sub ? ZX_S_OK : ZX_E_FAIL;
}

static inline ZxHResult ZX_CALL zx_fs_GetFormat(ZxFrameSource2* self, ZxStreamFormat* format) {
  ZxFrameSourceCore* c = zx_fs_of(self);
  if (zx_fs_refuse_in_notify(c, "GetFormat")) return ZX_FRAME_E_IN_NOTIFY;
  if (!format || format->size < sizeof(ZxStreamFormat)) return ZX_E_FAIL;
  pthread_mutex_lock(&c->lock);
  memcpy(format, &c->format, sizeof c->format);
  pthread_mutex_unlock(&c->lock);
  return ZX_S_OK;
}

static const ZxFrameSource2Vtbl zx_frame_source_vtbl = {
    (ZxHResult(ZX_CALL*)(ZxFrameSource2*, const ZxGuid*, void**))zx_fs_QueryInterface,
    (uint32_t(ZX_CALL*)(ZxFrameSource2*))zx_fs_AddRef,
    (uint32_t(ZX_CALL*)(ZxFrameSource2*))zx_fs_Release,
    (ZxHResult(ZX_CALL*)(ZxFrameSource2*, ZxFrameNotify, void*, int32_t*, int32_t*))zx_fs_Subscribe,
    (ZxHResult(ZX_CALL*)(ZxFrameSource2*, int32_t))zx_fs_Unsubscribe,
    (ZxHResult(ZX_CALL*)(ZxFrameSource2*, int32_t, ZxFrame11*))zx_fs_NextFrame,
    (ZxHResult(ZX_CALL*)(ZxFrameSource2*, int32_t, ZxFrame11*))zx_fs_NewestFrame,
    (ZxHResult(ZX_CALL*)(ZxFrameSource2*, int32_t, const ZxFrame11*))zx_fs_ReleaseFrame,
    (ZxHResult(ZX_CALL*)(ZxFrameSource2*, int32_t, ZxFrameStats*))zx_fs_GetStats,
    zx_fs_TakeFrame,
    zx_fs_GiveBackFrame,
    zx_fs_GetFormat,
};

/* A source with one reference, the owner's, and no session yet; null when memory is short.
   hooks is copied (null: none). */
static inline ZxFrameSourceCore* zx_frame_source_create(const ZxFrameSourceHooks* hooks, void* owner) {
  ZxFrameSourceCore* c = (ZxFrameSourceCore*)calloc(1, sizeof *c);
  if (!c) return NULL;
  c->iface.vtbl = (const ZxFrameSourceVtbl*)(const void*)&zx_frame_source_vtbl;
  c->refs = 1;
  if (hooks) c->hooks = *hooks;
  c->owner = owner;
  c->notifying = -1;
  c->format.size = (uint32_t)sizeof c->format;
  c->format.planeCount = 1;
  pthread_mutex_init(&c->lock, NULL);
  return c;
}

/* What goes into ZxMediaStream.frames (lent: the stream record holds no reference). */
static inline ZxFrameSource* zx_frame_source_of(ZxFrameSourceCore* c) { return c ? &c->iface : NULL; }
static inline uint32_t zx_frame_source_release(ZxFrameSourceCore* c) { return c ? zx_fs_Release(&c->iface) : 0; }

/* The parameters of the frames published from now on (GetFormat's answer). Planes not given
   (planeCount 0) are laid out with zx_frame_layout from strides[0] and frameBytes. The
   generation moves on when the format, size, field order, planes, sample rate or channels
   differ from those before (the first call: 1), not for the frame rate or frameBytes alone;
   returns the generation now, for the stream record's formatGeneration. Any thread. */
static inline uint32_t zx_frame_source_set_format(ZxFrameSourceCore* c, const ZxStreamFormat* format) {
  ZxStreamFormat f;
  memset(&f, 0, sizeof f);
  memcpy(&f, format, format->size < sizeof f ? format->size : sizeof f);
  f.size = (uint32_t)sizeof f;
  if (f.planeCount == 0 || f.planeCount > ZX_FRAME_PLANES_MAX) {
    ZxFramePlane planes[ZX_FRAME_PLANES_MAX];
    memset(planes, 0, sizeof planes);
    f.planeCount = zx_frame_layout(f.format, f.width, f.height, f.strides[0], NULL, f.frameBytes, planes);
    if (f.planeCount == 0) f.planeCount = 1; /* the frames say it: ZX_FRAME_ERROR */
    for (uint32_t p = 0; p < ZX_FRAME_PLANES_MAX; ++p) {
      f.offsets[p] = p < f.planeCount ? planes[p].offset : 0;
      f.strides[p] = p < f.planeCount ? planes[p].stride : 0;
    }
    if (f.strides[0] == 0) f.strides[0] = format->strides[0];
  }
  pthread_mutex_lock(&c->lock);
  const ZxStreamFormat* was = &c->format;
  int same = was->generation != 0 && f.format == was->format && f.width == was->width && f.height == was->height &&
             f.fieldOrder == was->fieldOrder && f.sampleRate == was->sampleRate && f.channels == was->channels &&
             f.planeCount == was->planeCount && memcmp(f.offsets, was->offsets, sizeof f.offsets) == 0 &&
             memcmp(f.strides, was->strides, sizeof f.strides) == 0;
  f.generation = was->generation;
  if (!same && ++f.generation == 0) f.generation = 1;
  c->format = f; /* the rate and frameBytes may change without a new generation */
  uint32_t generation = c->format.generation;
  pthread_mutex_unlock(&c->lock);
  return generation;
}

/* The session capturing now ends: its frames can no longer be taken; those held stay valid
   until given back. session_closed runs now, or on the thread that gives back its last one. */
static inline void zx_frame_source_end(ZxFrameSourceCore* c) {
  ZxFrameSession* closing = NULL;
  pthread_mutex_lock(&c->lock);
  ZxFrameSession* s = c->live;
  if (s) {
    s->ended = 1;
    for (uint32_t i = 0; i < s->count; ++i)
      if (s->cells[i].published && s->cells[i].holders == 0) {
        s->cells[i].published = 0;
        --s->published;
      }
    c->live = NULL;
    if (s->holds == 0) {
      ZxFrameSession** link = &c->sessions;
      while (*link != s) link = &(*link)->next;
      *link = s->next;
      closing = s;
    }
  }
  pthread_mutex_unlock(&c->lock);
  if (closing) zx_fs_close_session(c, closing);
}

/* A new session over count buffers (at most ZX_FRAME_SOURCE_BUFFERS_MAX), all the owner's; it
   becomes the one capturing, and frames published from now on are its. keep and reserve: see
   "Buffers" above. session is handed to the hooks. Ends the session before, if any (as
   zx_frame_source_end). 0 when memory is short or count is 0 or too many, else 1. */
static inline int zx_frame_source_begin(ZxFrameSourceCore* c, const ZxFrameBuffer* buffers, uint32_t count,
                                        uint32_t keep, uint32_t reserve, void* session) {
  zx_frame_source_end(c);
  if (count == 0 || count > ZX_FRAME_SOURCE_BUFFERS_MAX) return 0;
  size_t head = (sizeof(ZxFrameSession) + 15) / 16 * 16;
  ZxFrameSession* s = (ZxFrameSession*)calloc(1, head + count * sizeof(ZxFrameCell));
  if (!s) return 0;
  s->session = session;
  s->count = count;
  s->keep = keep;
  s->reserve = reserve;
  s->cells = (ZxFrameCell*)(void*)((unsigned char*)s + head);
  for (uint32_t i = 0; i < count; ++i) {
    s->cells[i].data = (unsigned char*)buffers[i].data;
    s->cells[i].length = buffers[i].length;
  }
  pthread_mutex_lock(&c->lock);
  s->serial = ++c->serials & 0xFFFFFFu;
  s->next = c->sessions;
  c->sessions = s;
  c->live = s;
  pthread_mutex_unlock(&c->lock);
  return 1;
}

/* Capture thread: buffer of the session capturing now (the owner's, filled) becomes the newest
   frame, in the format set last, and every subscriber is woken; buffers the core no longer
   needs go back through give_back. Returns the frame's sequence, or 0 when there is no
   session or the buffer is not the owner's. The wakes happen under the lock, so that none
   reaches a subscriber that has just unsubscribed (its descriptor closed, its context freed);
   a notify callback that calls the source meanwhile is refused (zx_frame_source_refused). */
static inline uint64_t zx_frame_source_publish(ZxFrameSourceCore* c, uint32_t buffer, const ZxFramePublish* p) {
  uint64_t seq = 0;
  pthread_mutex_lock(&c->lock);
  ZxFrameSession* s = c->live;
  if (s && buffer < s->count && !s->cells[buffer].published) {
    ZxFrameCell* cell = &s->cells[buffer];
    cell->published = 1;
    ++s->published;
    cell->sequence = seq = ++c->produced;
    cell->timestampNs = p->timestampNs;
    cell->bytes = p->bytes < cell->length ? p->bytes : cell->length;
    cell->flags = p->flags & (ZX_FRAME_ERROR | ZX_FRAME_DISCONTINUITY | ZX_FRAME_BOTTOM_FIELD);
    cell->stride = p->stride ? p->stride : c->format.strides[0];
    cell->format = c->format.format;
    cell->width = c->format.width;
    cell->height = c->format.height;
    cell->fieldOrder = c->format.fieldOrder;
    cell->generation = c->format.generation;
    cell->planeCount = 0;
    if (p->planeCount > 0 && p->planeCount <= ZX_FRAME_PLANES_MAX) {
      int fits = 1;
      for (uint32_t i = 0; i < p->planeCount; ++i)
        fits &= (uint64_t)p->planes[i].offset + p->planes[i].size <= cell->bytes;
      if (fits) {
        cell->planeCount = p->planeCount;
        memcpy(cell->planes, p->planes, p->planeCount * sizeof *p->planes);
        cell->stride = p->planes[0].stride;
      } else {
        cell->flags |= ZX_FRAME_ERROR; /* handed out as one plane */
        cell->format = 0;
      }
    }
    zx_fs_trim(c, s);
    for (int i = 0; i < ZX_FRAME_SUBSCRIBERS_MAX; ++i) {
      ZxFrameSubscriber* sub = &c->subs[i];
      if (!sub->used) continue;
      if (sub->eventFd >= 0) {
        uint64_t one = 1;
        if (write(sub->eventFd, &one, sizeof one) < 0) { /* a full counter still wakes */
        }
      }
      if (sub->notify) {
        __atomic_store_n(&c->notifyThread, pthread_self(), __ATOMIC_RELAXED);
        __atomic_store_n(&c->notifying, i, __ATOMIC_RELEASE);
        sub->notify(sub->context, seq);
        __atomic_store_n(&c->notifying, -1, __ATOMIC_RELEASE);
      }
    }
  }
  pthread_mutex_unlock(&c->lock);
  return seq;
}

/* After publish, on the capture thread: a subscriber whose notify callback called the
   source, which refused it with ZX_FRAME_E_IN_NOTIFY. *notify gets the callback (dladdr
   names the module it lives in) and *call the name of the first slot it called. Each
   subscription is handed out once, however many frames it goes on refusing; 0 when there is
   none left to hand out. */
static inline int zx_frame_source_refused(ZxFrameSourceCore* c, ZxFrameNotify* notify, const char** call) {
  if (!__atomic_load_n(&c->refusalPending, __ATOMIC_RELAXED)) return 0;
  int found = 0;
  pthread_mutex_lock(&c->lock);
  for (int s = 0; s < ZX_FRAME_SUBSCRIBERS_MAX && !found; ++s) {
    ZxFrameSubscriber* sub = &c->subs[s];
    if (!sub->used || !sub->refusedCall || sub->refusalReported) continue;
    sub->refusalReported = 1;
    *notify = sub->notify;
    *call = sub->refusedCall;
    found = 1;
  }
  if (!found) __atomic_store_n(&c->refusalPending, 0, __ATOMIC_RELAXED);
  pthread_mutex_unlock(&c->lock);
  return found;
}

/* The ring: count malloc'd buffers of capacity bytes each, one session for its whole life,
   every frame nobody holds kept until its buffer is needed for a new one (keep: all, reserve:
   1, the buffer being written). */
typedef struct ZxFrameRing {
  ZxFrameSourceCore* core;
  uint32_t count, capacity;
  int32_t writing; /* capture thread: the buffer begin gave, -1 none */
  int32_t* free;   /* __atomic per buffer: the ring's to write (give_back sets it) */
  unsigned char** data;
} ZxFrameRing;

static inline void ZX_CALL zx_frame_ring_give_back(void* owner, void* session, uint32_t buffer) {
  (void)session;
  __atomic_store_n(&((ZxFrameRing*)owner)->free[buffer], 1, __ATOMIC_RELEASE);
}

static inline void ZX_CALL zx_frame_ring_destroyed(void* owner) {
  ZxFrameRing* r = (ZxFrameRing*)owner;
  for (uint32_t i = 0; r->data && i < r->count; ++i) free(r->data[i]);
  free(r->data);
  free(r->free);
  free(r);
}

/* A ring of count buffers of capacity bytes each (ZX_FRAME_RING_MIN_BUFFERS to
   ZX_FRAME_SOURCE_BUFFERS_MAX), with one reference for the caller; null when memory is
   short. It keeps count - 1 frames for subscribers. */
static inline ZxFrameRing* zx_frame_ring_create(uint32_t count, uint32_t capacity) {
  if (count < ZX_FRAME_RING_MIN_BUFFERS) count = ZX_FRAME_RING_MIN_BUFFERS;
  if (count > ZX_FRAME_SOURCE_BUFFERS_MAX) count = ZX_FRAME_SOURCE_BUFFERS_MAX;
  ZxFrameRing* r = (ZxFrameRing*)calloc(1, sizeof *r);
  ZxFrameBuffer* buffers = (ZxFrameBuffer*)calloc(count, sizeof *buffers);
  if (r) {
    r->count = count;
    r->capacity = capacity;
    r->writing = -1;
    r->free = (int32_t*)calloc(count, sizeof *r->free);
    r->data = (unsigned char**)calloc(count, sizeof *r->data);
  }
  int ok = r && buffers && r->free && r->data;
  for (uint32_t i = 0; ok && i < count; ++i) {
    ok = (r->data[i] = (unsigned char*)malloc(capacity ? capacity : 1)) != NULL;
    if (ok) {
      buffers[i].data = r->data[i];
      buffers[i].length = capacity;
      r->free[i] = 1;
    }
  }
  static const ZxFrameSourceHooks hooks = {zx_frame_ring_give_back, NULL, zx_frame_ring_destroyed};
  if (ok) ok = (r->core = zx_frame_source_create(&hooks, r)) != NULL;
  if (ok && !zx_frame_source_begin(r->core, buffers, count, count, 1, NULL)) {
    zx_frame_source_release(r->core); /* frees r */
    r = NULL;
  } else if (!ok && r) {
    zx_frame_ring_destroyed(r);
    r = NULL;
  }
  free(buffers);
  return r;
}

static inline ZxFrameSource* zx_frame_ring_source(ZxFrameRing* r) { return r ? zx_frame_source_of(r->core) : NULL; }
static inline ZxFrameSourceCore* zx_frame_ring_core(ZxFrameRing* r) { return r ? r->core : NULL; }
/* The caller's reference; the ring is freed with the last frame given back, so the caller
   uses r no more. */
static inline uint32_t zx_frame_ring_release(ZxFrameRing* r) { return r ? zx_frame_source_release(r->core) : 0; }
static inline uint32_t zx_frame_ring_capacity(const ZxFrameRing* r) { return r->capacity; }
static inline uint32_t zx_frame_ring_set_format(ZxFrameRing* r, const ZxStreamFormat* format) {
  return zx_frame_source_set_format(r->core, format);
}

/* Capture thread: a buffer of capacity bytes nobody holds, to fill and publish. The frame it
   held is gone for subscribers that had not taken it yet. One writer at a time; a second
   begin before publish gives the same buffer. */
static inline void* zx_frame_ring_begin(ZxFrameRing* r) {
  if (r->writing < 0)
    for (uint32_t i = 0; i < r->count; ++i)
      if (__atomic_load_n(&r->free[i], __ATOMIC_ACQUIRE)) {
        __atomic_store_n(&r->free[i], 0, __ATOMIC_RELAXED);
        r->writing = (int32_t)i;
        break;
      }
  /* More buffers than holds can take: one is always free (see "Buffers" above). */
  return r->data[r->writing];
}

/* Capture thread: publishes the buffer begin gave, with what p says (bytes at most the
   capacity). Returns the frame's sequence, 0 without a begin. */
static inline uint64_t zx_frame_ring_publish_frame(ZxFrameRing* r, const ZxFramePublish* p) {
  if (r->writing < 0) return 0;
  uint32_t buffer = (uint32_t)r->writing;
  r->writing = -1;
  return zx_frame_source_publish(r->core, buffer, p);
}
/* The same with only a timestamp, the bytes and the first plane's stride (0: the format's). */
static inline uint64_t zx_frame_ring_publish(ZxFrameRing* r, int64_t timestampNs, uint32_t bytes, int32_t stride) {
  ZxFramePublish p;
  memset(&p, 0, sizeof p);
  p.timestampNs = timestampNs;
  p.bytes = bytes;
  p.stride = stride;
  return zx_frame_ring_publish_frame(r, &p);
}
static inline int zx_frame_ring_refused(ZxFrameRing* r, ZxFrameNotify* notify, const char** call) {
  return zx_frame_source_refused(r->core, notify, call);
}

ZX_END_C

#endif /* POSIX */
