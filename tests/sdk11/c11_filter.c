/* A filter as a third-party author wrote it against SDK 1.1 (the headers in
   tests/sdk11/include, nothing newer): it takes the video frames of its input through
   NextFrame, NewestFrame and ReleaseFrame on a thread of its own, and checks that every call
   gets the answer the 1.1 header gives it. A call answered otherwise is logged as
   "C11Filter: <what> answered 0x<result>, not 0x<documented>"; at Halt it logs
   "C11Filter: <n> frame(s) taken, <m> call(s) answered as documented, <k> not". It makes the
   file named by $ZXC_TAKEN_FILE once its checks are done and it has taken a few frames. */
#include <poll.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "c_recorder.h"
#include "zantrix/zantrix.h"

#if ZX_SDK_VERSION != 0x10001
#error "built against the SDK 1.1 headers only"
#endif

enum { kTakenEnough = 10 };

/* One object with two interface pointers, the filter and component members, and a single reference
   count. The worker thread runs from Run to Halt; the other fields are set up before it starts. */
typedef struct Obj {
  ZxFilter filter;
  ZxComponent component;
  atomic_uint refs;
  ZxFrameSource* source; /* our own reference */
  /* Borrowed from the input's descriptor; CheckFrame reads its format, width and height. */
  const ZxMediaStream* stream;
  int32_t sub;
  /* Comes from Subscribe and is left for the source to close; this filter closes only stopFd. */
  int32_t fd;
  /* Wakes the worker for a stop, so that it can sleep without a timeout. */
  int stopFd;
  pthread_t thread;
  int threadOn;
  ZxFileLog* log;
  /* The worker's, read at Halt after it has been joined. */
  uint64_t taken, lastSeq;
  /* holdsChecked is set once the hold limit has really been reached, marked once the file has been
     tried. */
  int good, bad, holdsChecked, marked;
} Obj;

static Obj* FromFilter(ZxFilter* f) { return (Obj*)f; }
/* The component member is not at the start of Obj, so its offset is subtracted to get back to the
   object. */
static Obj* FromComponent(ZxComponent* c) { return (Obj*)((char*)c - offsetof(Obj, component)); }

/* Called from the host's thread in Init and Halt and from the worker in between, never from both
   at once, so the counters need no lock. */
static void Expect(Obj* o, const char* what, ZxHResult hr, ZxHResult documented) {
  if (hr == documented) {
    ++o->good;
    return;
  }
  ++o->bad;
  if (o->log)
    o->log->vtbl->Log(o->log, &o->component, ZX_LOG_ERROR, "C11Filter: %s answered 0x%08x, not 0x%08x", what,
                      (unsigned)hr, (unsigned)documented);
}
/* A false condition is passed on as ZX_E_FAIL where ZX_S_OK is due, so it is counted and logged
   like a wrong answer. */
static void ExpectTrue(Obj* o, const char* what, int ok) { Expect(o, what, ok ? ZX_S_OK : ZX_E_FAIL, ZX_S_OK); }

/* Before any frame: nothing to take, and every id or record that is not ours refused. */
static void CheckAtInit(Obj* o) {
  ZxFrameSource* s = o->source;
  ZxFrame f;
  ZxFrameStats st;
  /* Zeroed so that the record of a frame never taken, given to ReleaseFrame below, has a definite
     token of 0. */
  memset(&f, 0, sizeof f);
  /* The answers expected here need a source that publishes nothing while Init runs; one frame in
     between would change them. */
  Expect(o, "NextFrame before any frame", s->vtbl->NextFrame(s, o->sub, &f), ZX_FRAME_NONE);
  Expect(o, "NewestFrame before any frame", s->vtbl->NewestFrame(s, o->sub, &f), ZX_FRAME_NONE);
  Expect(o, "GetStats before any frame", s->vtbl->GetStats(s, o->sub, &st), ZX_S_OK);
  ExpectTrue(o, "nothing produced before any frame", st.produced == 0 && st.taken == 0);
  /* A negative id, one well past ours, and the largest 32-bit value. */
  const int32_t wild[] = {-1, o->sub + 1000, 2147483647};
  for (int i = 0; i < 3; ++i) {
    Expect(o, "NextFrame with a wild id", s->vtbl->NextFrame(s, wild[i], &f), ZX_E_FAIL);
    Expect(o, "NewestFrame with a wild id", s->vtbl->NewestFrame(s, wild[i], &f), ZX_E_FAIL);
    Expect(o, "GetStats with a wild id", s->vtbl->GetStats(s, wild[i], &st), ZX_E_FAIL);
    Expect(o, "Unsubscribe with a wild id", s->vtbl->Unsubscribe(s, wild[i]), ZX_E_FAIL);
  }
  Expect(o, "ReleaseFrame of a frame never taken", s->vtbl->ReleaseFrame(s, o->sub, &f), ZX_E_FAIL);
  Expect(o, "NextFrame without a record", s->vtbl->NextFrame(s, o->sub, NULL), ZX_E_FAIL);
  Expect(o, "GetStats without a record", s->vtbl->GetStats(s, o->sub, NULL), ZX_E_FAIL);
  Expect(o, "ReleaseFrame without a record", s->vtbl->ReleaseFrame(s, o->sub, NULL), ZX_E_FAIL);
  int32_t stale = -1, fd = -1;
  /* Subscribes again only to obtain an id that was valid once; after its Unsubscribe it must be
     refused like a wild one. */
  Expect(o, "a second Subscribe", s->vtbl->Subscribe(s, NULL, NULL, &stale, &fd), ZX_S_OK);
  Expect(o, "its Unsubscribe", s->vtbl->Unsubscribe(s, stale), ZX_S_OK);
  Expect(o, "NextFrame with a stale id", s->vtbl->NextFrame(s, stale, &f), ZX_E_FAIL);
  Expect(o, "Unsubscribe with a stale id", s->vtbl->Unsubscribe(s, stale), ZX_E_FAIL);
  void* same = NULL;
  Expect(o, "QueryInterface(FrameSource)", s->vtbl->QueryInterface(s, &ZxIID_FrameSource, &same), ZX_S_OK);
  ExpectTrue(o, "QueryInterface gives the same object", same == (void*)s);
  /* Gives back the reference the successful query added; s is released because it is the same
     object. */
  if (same) s->vtbl->Release(s);
}

/* A frame as 1.1 describes it: data, at least stride x height bytes, in order. */
static void CheckFrame(Obj* o, const ZxFrame* f) {
  ++o->taken;
  ExpectTrue(o, "a frame with its data", f->data != NULL);
  /* Least bytes in a line: YUY2 packs two bytes a pixel, so 320 pixels need 640. For I420 the luma
     line of 320 counts. */
  const int32_t line = o->stream->format == ZX_FORMAT_YUY2 ? o->stream->width * 2 : o->stream->width;
  ExpectTrue(o, "a frame of stride x height bytes",
             f->stride >= line && f->size >= (uint32_t)f->stride * (uint32_t)o->stream->height);
  /* NextFrame and NewestFrame move the same position forward, so the order holds across both.
     lastSeq starts at 0, so the first frame needs a number of at least 1. */
  ExpectTrue(o, "frames in order", f->sequence > o->lastSeq);
  o->lastSeq = f->sequence;
}

/* Once frames flow: the hold limit, a second give-back, a frame of another token, NewestFrame. */
static void CheckHolds(Obj* o) {
  ZxFrameSource* s = o->source;
  ZxFrame held[ZX_FRAME_HOLD_MAX + 1];
  int n = 0;
  /* Takes frames without giving any back until the limit is reached. */
  while (n < ZX_FRAME_HOLD_MAX) {
    ZxHResult hr = s->vtbl->NewestFrame(s, o->sub, &held[n]);
    if (hr == ZX_FRAME_NONE) { /* none newer yet: the next wake brings one */
      struct pollfd p = {o->fd, POLLIN, 0};
      /* After a second without a frame the attempt ends. holdsChecked stays 0, so Work tries again
         at a later wake. */
      if (poll(&p, 1, 1000) <= 0) break;
      uint64_t rings;
      /* Resets the descriptor's counter; left as it is, the next poll would return at once without
         a new frame. */
      if (read(o->fd, &rings, sizeof rings) < 0) { /* spurious */
      }
      continue;
    }
    Expect(o, "NewestFrame", hr, ZX_S_OK);
    if (hr != ZX_S_OK) break;
    CheckFrame(o, &held[n++]);
  }
  /* Only with every hold in use is a refusal due. Both calls are expected to fail, so nothing is
     put into more that would have to be given back. */
  if (n == ZX_FRAME_HOLD_MAX) {
    ZxFrame more;
    Expect(o, "NextFrame beyond the hold limit", s->vtbl->NextFrame(s, o->sub, &more), ZX_E_FAIL);
    Expect(o, "NewestFrame beyond the hold limit", s->vtbl->NewestFrame(s, o->sub, &more), ZX_E_FAIL);
    o->holdsChecked = 1;
  }
  /* Also runs when the limit was not reached, so that no frame stays held. */
  for (int i = 0; i < n; ++i) Expect(o, "ReleaseFrame", s->vtbl->ReleaseFrame(s, o->sub, &held[i]), ZX_S_OK);
  if (n > 0) {
    Expect(o, "ReleaseFrame again", s->vtbl->ReleaseFrame(s, o->sub, &held[0]), ZX_E_FAIL);
    ZxFrame other = held[0];
    /* Flipping one high bit gives a token that surely differs: 2 becomes 0x40000002. */
    other.token ^= 0x40000000u;
    Expect(o, "ReleaseFrame of another token", s->vtbl->ReleaseFrame(s, o->sub, &other), ZX_E_FAIL);
  }
}

/* The worker's loop: sleep until a stop or a frame, take and give back all that is waiting, then
   run the hold checks and make the marker file when their conditions are met. */
static void* Work(void* arg) {
  Obj* o = (Obj*)arg;
  for (;;) {
    struct pollfd fds[2] = {{o->stopFd, POLLIN, 0}, {o->fd, POLLIN, 0}};
    /* A failed poll, for instance one interrupted by a signal, is simply tried again. */
    if (poll(fds, 2, -1) < 0) continue;
    /* Looked at before the frames, so a stop does not first wait for the waiting ones to be taken. */
    if (fds[0].revents & POLLIN) break;
    uint64_t n;
    /* Read before the frames are taken, so a frame published during the loop below rings again.
       Several rings merge into one wake, which is why that loop goes on until nothing is left. */
    if (read(o->fd, &n, sizeof n) < 0) { /* spurious */
    }
    ZxFrame f;
    ZxHResult hr;
    while ((hr = o->source->vtbl->NextFrame(o->source, o->sub, &f)) == ZX_S_OK) {
      CheckFrame(o, &f);
      Expect(o, "ReleaseFrame", o->source->vtbl->ReleaseFrame(o->source, o->sub, &f), ZX_S_OK);
    }
    /* The loop ends at any answer other than ZX_S_OK; only ZX_FRAME_NONE is right here, so an
       error is counted as a wrong answer. */
    Expect(o, "NextFrame when none is newer", hr, ZX_FRAME_NONE);
    /* By the third frame the source is known to be flowing, so waiting for newer ones makes sense. */
    if (!o->holdsChecked && o->taken >= 3) CheckHolds(o);
    const char* file = getenv("ZXC_TAKEN_FILE");
    if (!o->marked && o->holdsChecked && o->taken >= kTakenEnough && file) {
      o->marked = 1;
      /* Opening the file is enough to create it; it stays empty. */
      FILE* m = fopen(file, "w");
      if (m) fclose(m);
    }
  }
  return NULL;
}

/* Hands out the pointer of the face asked for. ZxIID_Unknown gives the filter face from either
   side, so the object has one identity. */
static ZxHResult QI(Obj* o, const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  if (ZxGuidEqual(iid, &ZxIID_Unknown) || ZxGuidEqual(iid, &ZxIID_Filter))
    *out = &o->filter;
  else if (ZxGuidEqual(iid, &ZxIID_Component))
    *out = &o->component;
  else {
    *out = NULL;
    return ZX_E_NOINTERFACE;
  }
  atomic_fetch_add(&o->refs, 1);
  return ZX_S_OK;
}

static void StopThread(Obj* o) {
  if (!o->threadOn) return;
  uint64_t one = 1;
  /* Leaves stopFd readable, which the worker's poll reports even if it was not sleeping at this
     moment. */
  if (write(o->stopFd, &one, sizeof one) < 0) { /* full: still readable */
  }
  pthread_join(o->thread, NULL);
  o->threadOn = 0;
  uint64_t n;
  /* The worker never reads stopFd, so the count written above is still there and this read does
     not block. Left in place, it would end the next Run's thread at once. */
  if (read(o->stopFd, &n, sizeof n) < 0) { /* nothing */
  }
}

static uint32_t Rel(Obj* o) {
  uint32_t left = atomic_fetch_sub(&o->refs, 1) - 1;
  if (left) return left;
  /* The order matters: the worker uses the source, the log and stopFd, so it is joined before any
     of them goes, and the subscription ends before the source reference is dropped. */
  StopThread(o);
  if (o->source) {
    o->source->vtbl->Unsubscribe(o->source, o->sub);
    o->source->vtbl->Release(o->source);
  }
  close(o->stopFd);
  if (o->log) o->log->vtbl->Release(o->log);
  free(o);
  return 0;
}

static ZxHResult Run(Obj* o) {
  /* Without an accepted input there is nothing to take, so no thread starts; a second Run while
     one is on changes nothing. */
  if (o->source && !o->threadOn && pthread_create(&o->thread, NULL, Work, o) == 0) o->threadOn = 1;
  return ZX_S_OK;
}

static ZxHResult Halt(Obj* o) {
  /* With no thread running there is no summary, so a repeated Halt does not log it twice. */
  if (!o->threadOn) return ZX_S_OK;
  StopThread(o);
  ZxFrameStats st;
  Expect(o, "GetStats at Halt", o->source->vtbl->GetStats(o->source, o->sub, &st), ZX_S_OK);
  /* The source's count of taken frames must equal our own. Taken and lost may stay below produced,
     because frames can still be waiting or have been jumped over by NewestFrame. */
  ExpectTrue(o, "the counts add up", st.taken == o->taken && st.taken + st.lost <= st.produced);
  if (o->log)
    o->log->vtbl->Log(o->log, &o->component, ZX_LOG_INFO,
                      "C11Filter: %llu frame(s) taken, %d call(s) answered as documented, %d not",
                      (unsigned long long)o->taken, o->good, o->bad);
  return ZX_S_OK;
}

static ZxHResult Init(Obj* o, ZxLogger* log, int32_t count, ZxMediaDescriptor** inputs) {
  /* Asked for once; without a file log o->log stays null, and the logging calls test for that. */
  if (log && !o->log) log->vtbl->QueryInterface(log, &ZxIID_FileLog, (void**)&o->log);
  /* Stops at the first input accepted, since only one source is kept. */
  for (int32_t i = 0; inputs && i < count && !o->source; ++i) {
    const ZxMediaStream* s = zx_media_stream_of(inputs[i]);
    /* ZX_MEDIA_HAS comes first, so that the frames field is read only in a record that has it. */
    if (!ZX_MEDIA_HAS(s, frames) || !s->frames || ZX_MEDIA_KIND(s->mediaType) != ZX_MEDIA_VIDEO) continue;
    int32_t fd = -1;
    /* No callback is given: the worker waits on the descriptor instead. */
    if (s->frames->vtbl->Subscribe(s->frames, NULL, NULL, &o->sub, &fd) != ZX_S_OK || fd < 0) continue;
    /* Our own reference, so the source outlives whatever the input's owner does with its own; Rel
       gives it back. */
    s->frames->vtbl->AddRef(s->frames);
    o->source = s->frames;
    o->stream = s;
    o->fd = fd;
    CheckAtInit(o);
  }
  return ZX_S_OK;
}

static ZxHResult ZX_CALL Nothing(Obj* o) {
  (void)o;
  return ZX_S_OK;
}

/* The two faces' tables: the same code behind two object pointers. */
#define FACE(Self, of)                                                                                        \
  static ZxHResult ZX_CALL Self##_QI(Self* s, const ZxGuid* iid, void** out) { return QI(of(s), iid, out); }  \
  static uint32_t ZX_CALL Self##_AddRef(Self* s) { return atomic_fetch_add(&of(s)->refs, 1) + 1; }            \
  static uint32_t ZX_CALL Self##_Release(Self* s) { return Rel(of(s)); }                                      \
  static ZxHResult ZX_CALL Self##_Ok(Self* s) { return Nothing(of(s)); }                                      \
  static ZxHResult ZX_CALL Self##_Run(Self* s) { return Run(of(s)); }                                         \
  static ZxHResult ZX_CALL Self##_Halt(Self* s) { return Halt(of(s)); }                                       \
  static int32_t ZX_CALL Self##_ShowView(Self* s, ZxWindow w, ZxRect a, int32_t k1, int32_t k2, int32_t k3) { \
    (void)s;                                                                                                  \
    (void)w;                                                                                                  \
    (void)a;                                                                                                  \
    (void)k1;                                                                                                 \
    (void)k2;                                                                                                 \
    (void)k3;                                                                                                 \
    return 1;                                                                                                 \
  }                                                                                                           \
  static int32_t ZX_CALL Self##_HideView(Self* s) {                                                           \
    (void)s;                                                                                                  \
    return 1;                                                                                                 \
  }                                                                                                           \
  static ZxHResult ZX_CALL Self##_OnCommand(Self* s, int32_t id, int32_t* st) {                               \
    (void)s;                                                                                                  \
    (void)id;                                                                                                 \
    (void)st;                                                                                                 \
    return ZX_E_FAIL;                                                                                         \
  }                                                                                                           \
  static ZxHResult ZX_CALL Self##_OnTimer(Self* s, int32_t v) {                                               \
    (void)s;                                                                                                  \
    (void)v;                                                                                                  \
    return ZX_S_OK;                                                                                           \
  }
/* Slots 0 to 14, which both tables share, in table order. They are the whole component table, and
   the filter's own slots follow them. */
#define FACE_SLOTS(Self)                                                                                         \
  Self##_QI, Self##_AddRef, Self##_Release, Self##_Ok, Self##_Ok, Self##_Run, Self##_Halt, Self##_Ok, Self##_Ok, \
      Self##_Ok, Self##_ShowView, Self##_HideView, Self##_Ok, Self##_OnCommand, Self##_OnTimer

/* Each use makes one set of functions named after its type, such as ZxFilter_Run and
   ZxComponent_Run; both turn their pointer into the same Obj and call the same Run. */
FACE(ZxFilter, FromFilter)
FACE(ZxComponent, FromComponent)

static ZxHResult ZX_CALL F_Init(ZxFilter* f, ZxHostServices* h, ZxSettingsStorage* st, ZxLogger* l, int32_t n,
                                ZxMediaDescriptor** in) {
  (void)h;
  (void)st;
  return Init(FromFilter(f), l, n, in);
}
static ZxHResult ZX_CALL F_Values(ZxFilter* f, int32_t n, const int32_t* v, int32_t a) {
  (void)f;
  (void)n;
  (void)v;
  (void)a;
  return ZX_S_OK;
}
/* Fills the last two slots of the filter table, which share a signature. */
static ZxHResult ZX_CALL F_Event(ZxFilter* f, int32_t i, int32_t a, int32_t b, int32_t c) {
  (void)f;
  (void)i;
  (void)a;
  (void)b;
  (void)c;
  return ZX_S_OK;
}

/* Each table behind the two words a C++ compiler puts before one (offset to the full object,
   type information): the host never reads them, the vptr check of the sanitizer build does,
   so the type information is borrowed from the C fixtures' shim. */
static struct {
  intptr_t offsetToTop;
  const void* typeInfo;
  ZxFilterVtbl slots;
} kFilterTable = {0, NULL, {FACE_SLOTS(ZxFilter), F_Init, F_Values, F_Event, F_Event}};
static struct {
  intptr_t offsetToTop;
  const void* typeInfo;
  ZxComponentVtbl slots;
} kComponentTable = {0, NULL, {FACE_SLOTS(ZxComponent)}};

/* Fills in the type information when the module is loaded, before CreateInstance can hand out a
   pointer to either table. */
__attribute__((constructor)) static void Loaded(void) {
  kFilterTable.typeInfo = zxc_type_info(2);
  kComponentTable.typeInfo = zxc_type_info(0);
}

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  if (!info) return 0;
  info->kind = ZX_KIND_FILTER;
  strcpy(info->name, "C11Filter");
  strcpy(info->description, "A filter built against SDK 1.1 that checks every frame source answer");
  return 1;
}

ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count, int32_t* infos, int32_t reserved) {
  (void)reserved;
  if (!count) return 0;
  *count = 0;
  /* The count is already 0 here, so a kind other than video is refused with an empty answer. */
  if (ZX_MEDIA_KIND(mediaType) != ZX_MEDIA_VIDEO) return 0;
  const int32_t formats[] = {ZX_FORMAT_YUY2, ZX_FORMAT_I420};
  /* The caller's array must have room for two entries. Without an array the count stays 0 and the
     call answers 0. */
  if (infos) memcpy(infos, formats, sizeof formats);
  *count = infos ? 2 : 0;
  return infos != NULL;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  *out = NULL;
  Obj* o = (Obj*)calloc(1, sizeof *o);
  if (!o) return ZX_E_FAIL;
  o->filter.vtbl = &kFilterTable.slots;
  o->component.vtbl = &kComponentTable.slots;
  atomic_init(&o->refs, 1);
  /* -1 because calloc's 0 would be a valid descriptor; both are replaced when Init accepts an
     input. */
  o->sub = -1;
  o->fd = -1;
  /* Made once for the object's whole life, so it serves each Run and Halt in turn until Rel closes
     it. */
  o->stopFd = eventfd(0, EFD_CLOEXEC);
  ZxHResult hr = QI(o, iid, out);
  /* Drops the creation reference. After a refused id it is the last one, and Rel frees the object
     with no source or log to give back. */
  Rel(o);
  return hr;
}
