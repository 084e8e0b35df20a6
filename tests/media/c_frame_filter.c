/* A filter as another author would write it in C11: one struct holding its two interface
   faces (Filter first, Component second, so the Component pointer is not the object's), a
   thread of its own woken by the frame source's eventfd, and only the SDK's headers. It
   checks every frame it takes and can be told to sit on each one while the source publishes
   more.

   Two definitions make it one of the authors who get the frame source wrong, each saying in
   the run's log what the source answered ("<name>: <what> answered 0x<result>"):
     CFF_CALL_IN_NOTIFY  subscribes with a notify callback that takes the frame, and then
                         unsubscribes, from inside the callback;
     CFF_MISUSE          asks before anything is published, with ids that are out of range
                         or stale (its own, given again by a later Subscribe), gives back a
                         frame it never took, and goes on after its Unsubscribe in Halt.
   Both make the file named by $ZXC_TAKEN_FILE once their thread has taken three frames. */
#include <poll.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "c_frame_report.h"
#include "c_recorder.h"
#include "zantrix/zantrix.h"

#ifndef CFF_NAME
#define CFF_NAME "CFrameFilter"
#endif
enum { kTakenEnough = 3 };

typedef struct Obj {
  ZxFilter filter;
  ZxComponent component;
  atomic_uint refs;
  ZxFrameSource* source; /* our own reference */
  const ZxMediaStream* stream;
  int32_t sub;
  int32_t fd;
  int stopFd;
  pthread_t thread;
  int threadOn;
  uint32_t holdFrames;
  uint64_t lastSeq;
  int64_t lastTs;
  pthread_mutex_t lock; /* the report */
  CFrameReport report;
  ZxFileLog* log; /* ours, or null */
  int marked;     /* $ZXC_TAKEN_FILE made */
#ifdef CFF_CALL_IN_NOTIFY
  atomic_int notified;
  ZxHResult inNotify[2]; /* NextFrame, Unsubscribe: written by the first notify */
#endif
#ifdef CFF_MISUSE
  int keeping; /* the first frame its thread took is kept, for Halt to misuse */
  ZxFrame11 kept;
  int halted;
#endif
} Obj;

/* 0 means no holding. */
static uint32_t g_holdFrames;
static Obj* g_last; /* the last object created, for the report export */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static CFrameReport g_report; /* kept when the object goes */

static Obj* FromFilter(ZxFilter* f) { return (Obj*)f; }
/* The component face lies inside the Obj, so its offset has to come off before the cast;
   FromFilter needs no such step because filter is the first member. */
static Obj* FromComponent(ZxComponent* c) { return (Obj*)((char*)c - offsetof(Obj, component)); }

static void Publish(Obj* o) {
  pthread_mutex_lock(&g_lock);
  pthread_mutex_lock(&o->lock);
  g_report = o->report;
  pthread_mutex_unlock(&o->lock);
  pthread_mutex_unlock(&g_lock);
}

#if defined(CFF_CALL_IN_NOTIFY) || defined(CFF_MISUSE)
/* One line of the run's log, keyed by our Component pointer as the logger wants. */
static void Say(Obj* o, const char* what, ZxHResult hr) {
  if (o->log)
    o->log->vtbl->Log(o->log, &o->component, ZX_LOG_INFO, "%s: %s answered 0x%08x", CFF_NAME, what, (unsigned)hr);
}
#endif

static void MarkTaken(Obj* o) {
  const char* file = getenv("ZXC_TAKEN_FILE");
  if (o->marked || o->report.taken < kTakenEnough || !file) return;
  o->marked = 1;
  FILE* f = fopen(file, "w");
  if (f) fclose(f);
}

static void Check(Obj* o, const ZxFrame11* f) {
  pthread_mutex_lock(&o->lock);
  ++o->report.taken;
  if (o->lastSeq && f->sequence > o->lastSeq + 1) o->report.gaps += f->sequence - o->lastSeq - 1;
  if ((o->lastSeq && f->sequence <= o->lastSeq) || (o->lastTs && f->timestampNs <= o->lastTs)) ++o->report.disorder;
  if (ZX_MEDIA_HAS(o->stream, height) && f->size < (uint32_t)f->stride * (uint32_t)o->stream->height)
    ++o->report.badSize;
  o->lastSeq = f->sequence;
  o->lastTs = f->timestampNs;
  pthread_mutex_unlock(&o->lock);
  MarkTaken(o); /* only this thread marks */
}

#ifdef CFF_CALL_IN_NOTIFY
/* The mistake: a frame taken, and the subscription ended, from inside the callback, which
   should only ring a wake-up. The first callback's answers are kept for Halt's log lines. */
static void ZX_CALL OnFrame(void* context, uint64_t sequence) {
  Obj* o = (Obj*)context;
  (void)sequence;
  ZxFrame11 f;
  ZxHResult next = o->source->vtbl->NextFrame(o->source, o->sub, &f);
  if (next == ZX_S_OK) o->source->vtbl->ReleaseFrame(o->source, o->sub, &f);
  ZxHResult unsubscribed = o->source->vtbl->Unsubscribe(o->source, o->sub);
  if (!atomic_load(&o->notified)) { /* one capture thread calls it */
    o->inNotify[0] = next;
    o->inNotify[1] = unsubscribed;
    atomic_store(&o->notified, 1);
  }
}
#endif

#ifdef CFF_MISUSE
/* Init: before anything is published, out-of-range ids, a frame never taken, a stale id. */
static void MisuseAtInit(Obj* o) {
  ZxFrameSource* s = o->source;
  ZxFrame11 f;
  ZxFrameStats st;
  Say(o, "NextFrame before any frame", s->vtbl->NextFrame(s, o->sub, &f));
  Say(o, "NewestFrame before any frame", s->vtbl->NewestFrame(s, o->sub, &f));
  Say(o, "GetStats before any frame", s->vtbl->GetStats(s, o->sub, &st));
  const int32_t wild[] = {-1, o->sub + 1000, 2147483647};
  for (int i = 0; i < 3; ++i) {
    char what[64];
    snprintf(what, sizeof what, "NextFrame with id %d", (int)wild[i]);
    Say(o, what, s->vtbl->NextFrame(s, wild[i], &f));
    snprintf(what, sizeof what, "GetStats with id %d", (int)wild[i]);
    Say(o, what, s->vtbl->GetStats(s, wild[i], &st));
    snprintf(what, sizeof what, "Unsubscribe with id %d", (int)wild[i]);
    Say(o, what, s->vtbl->Unsubscribe(s, wild[i]));
  }
  memset(&f, 0xFF, sizeof f); /* its "no frame" */
  Say(o, "ReleaseFrame of a frame never taken", s->vtbl->ReleaseFrame(s, o->sub, &f));
  memset(&f, 0, sizeof f);
  Say(o, "ReleaseFrame of a zeroed frame", s->vtbl->ReleaseFrame(s, o->sub, &f));
  /* A second subscription, and the first one's id kept by mistake. */
  const int32_t stale = o->sub;
  int32_t fd = -1;
  s->vtbl->Unsubscribe(s, stale);
  if (s->vtbl->Subscribe(s, NULL, NULL, &o->sub, &fd) != ZX_S_OK) {
    o->fd = -1;
    return;
  }
  o->fd = fd;
  Say(o, "NextFrame with a stale id", s->vtbl->NextFrame(s, stale, &f));
  Say(o, "GetStats with a stale id", s->vtbl->GetStats(s, stale, &st));
  Say(o, "Unsubscribe with a stale id", s->vtbl->Unsubscribe(s, stale));
  Say(o, "GetStats with the id given again", s->vtbl->GetStats(s, o->sub, &st));
}

/* Halt, once: the subscription ended with a frame still held, then used all the same. */
static void MisuseAtHalt(Obj* o) {
  ZxFrameSource* s = o->source;
  ZxFrame11 f;
  ZxFrameStats st;
  Say(o, "Unsubscribe holding a frame", s->vtbl->Unsubscribe(s, o->sub));
  Say(o, "ReleaseFrame after Unsubscribe", s->vtbl->ReleaseFrame(s, o->sub, &o->kept));
  Say(o, "NextFrame after Unsubscribe", s->vtbl->NextFrame(s, o->sub, &f));
  Say(o, "NewestFrame after Unsubscribe", s->vtbl->NewestFrame(s, o->sub, &f));
  Say(o, "GetStats after Unsubscribe", s->vtbl->GetStats(s, o->sub, &st));
  Say(o, "Unsubscribe again", s->vtbl->Unsubscribe(s, o->sub));
}
#endif

/* Sits on the frame just taken until the source has published holdFrames more, however fast
   or slow the capture runs; -1 when told to stop meanwhile. */
static int HoldWhileProduced(Obj* o) {
  ZxFrameStats before, now;
  /* Failing statistics end the hold as if it were complete, and Work goes on to release the frame. */
  if (o->source->vtbl->GetStats(o->source, o->sub, &before) != ZX_S_OK) return 0;
  for (;;) {
    if (o->source->vtbl->GetStats(o->source, o->sub, &now) != ZX_S_OK) return 0;
    /* With holdFrames at 3 and 10 produced at the start, the hold ends once 13 have been produced.
       heldAcross keeps the largest span seen so far. */
    const uint64_t across = now.produced - before.produced;
    pthread_mutex_lock(&o->lock);
    if (across > o->report.heldAcross) o->report.heldAcross = across;
    pthread_mutex_unlock(&o->lock);
    if (across >= o->holdFrames) return 0;
    struct pollfd stop = {o->stopFd, POLLIN, 0};
    /* The 5 ms timeout paces the polling of the statistics, while a stop ends the wait at once.
       stopFd is not read here, so it stays readable. */
    if (poll(&stop, 1, 5) > 0) return -1;
  }
}

static void* Work(void* arg) {
  Obj* o = (Obj*)arg;
  for (;;) {
    struct pollfd fds[2] = {{o->stopFd, POLLIN, 0}, {o->fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & POLLIN) break;
    uint64_t n;
    if (read(o->fd, &n, sizeof n) < 0) { /* spurious */
    }
    ZxFrame11 f;
    while (o->source->vtbl->NextFrame(o->source, o->sub, &f) == ZX_S_OK) {
      Check(o, &f);
#ifdef CFF_MISUSE
      if (!o->keeping) {
        o->kept = f;
        o->keeping = 1;
        continue;
      }
#endif
      if (o->holdFrames && HoldWhileProduced(o) < 0) {
        o->source->vtbl->ReleaseFrame(o->source, o->sub, &f);
        Publish(o);
        return NULL;
      }
      o->source->vtbl->ReleaseFrame(o->source, o->sub, &f);
    }
    Publish(o);
  }
  return NULL;
}

/* Unknown gives the filter face whichever face was asked, so the object has one identity. Success
   adds a reference for the caller to release. */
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
  /* Halt followed by the last release comes here twice, and a thread may be joined only once. */
  if (!o->threadOn) return;
  uint64_t one = 1;
  if (write(o->stopFd, &one, sizeof one) < 0) { /* full: still readable */
  }
  pthread_join(o->thread, NULL);
  o->threadOn = 0;
  uint64_t n;
  /* Takes the count back to 0; left readable, stopFd would end the next Run's thread at its first
     poll. */
  if (read(o->stopFd, &n, sizeof n) < 0) { /* nothing */
  }
}

static uint32_t Rel(Obj* o) {
  uint32_t left = atomic_fetch_sub(&o->refs, 1) - 1;
  if (left) return left;
  StopThread(o);
  if (o->source) {
    o->source->vtbl->Unsubscribe(o->source, o->sub);
    o->source->vtbl->Release(o->source);
  }
  close(o->stopFd);
  if (o->log) o->log->vtbl->Release(o->log);
  Publish(o);
  pthread_mutex_lock(&g_lock);
  if (g_last == o) g_last = NULL;
  pthread_mutex_unlock(&g_lock);
  pthread_mutex_destroy(&o->lock);
  free(o);
  return 0;
}

/* A second call leaves the running thread alone. The result is ZX_S_OK even if no thread could
   start; report.running tells the difference. */
static ZxHResult Run(Obj* o) {
  if (o->source && !o->threadOn && pthread_create(&o->thread, NULL, Work, o) == 0) o->threadOn = 1;
  pthread_mutex_lock(&o->lock);
  o->report.running = o->threadOn;
  pthread_mutex_unlock(&o->lock);
  Publish(o);
  return ZX_S_OK;
}

static ZxHResult Halt(Obj* o) {
  StopThread(o);
  if (o->source) {
    ZxFrameStats s;
    if (o->source->vtbl->GetStats(o->source, o->sub, &s) == ZX_S_OK) {
      pthread_mutex_lock(&o->lock);
      o->report.lost = s.lost;
      o->report.produced = s.produced;
      pthread_mutex_unlock(&o->lock);
    }
#ifdef CFF_CALL_IN_NOTIFY
    if (atomic_load(&o->notified)) {
      Say(o, "NextFrame from its notify", o->inNotify[0]);
      Say(o, "Unsubscribe from its notify", o->inNotify[1]);
    }
    Say(o, "GetStats on its own thread", o->source->vtbl->GetStats(o->source, o->sub, &s));
#endif
#ifdef CFF_MISUSE
    if (!o->halted++ && o->keeping) MisuseAtHalt(o);
#endif
  }
  pthread_mutex_lock(&o->lock);
  o->report.running = 0;
  pthread_mutex_unlock(&o->lock);
  Publish(o);
  return ZX_S_OK;
}

static ZxHResult Init(Obj* o, ZxLogger* log, int32_t count, ZxMediaDescriptor** inputs) {
  if (log && !o->log) log->vtbl->QueryInterface(log, &ZxIID_FileLog, (void**)&o->log);
  ZxFrameNotify notify = NULL;
#ifdef CFF_CALL_IN_NOTIFY
  notify = OnFrame;
#endif
  for (int32_t i = 0; inputs && i < count && !o->source; ++i) {
    const ZxMediaStream* s = zx_media_stream_of(inputs[i]);
    if (!ZX_MEDIA_HAS(s, frames) || !s->frames || ZX_MEDIA_KIND(s->mediaType) != ZX_MEDIA_VIDEO) continue;
    int32_t fd = -1;
    if (s->frames->vtbl->Subscribe(s->frames, notify, o, &o->sub, &fd) != ZX_S_OK || fd < 0) continue;
    s->frames->vtbl->AddRef(s->frames);
    o->source = s->frames;
    o->stream = s;
    o->fd = fd;
  }
#ifdef CFF_MISUSE
  if (o->source) MisuseAtInit(o);
#endif
  pthread_mutex_lock(&o->lock);
  o->report.attached = o->source != NULL;
  pthread_mutex_unlock(&o->lock);
  Publish(o);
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
/* The slots both tables begin with. They are filled by position, so their order must match the
   SDK's table layout. */
#define FACE_SLOTS(Self)                                                                                         \
  Self##_QI, Self##_AddRef, Self##_Release, Self##_Ok, Self##_Ok, Self##_Run, Self##_Halt, Self##_Ok, Self##_Ok, \
      Self##_Ok, Self##_ShowView, Self##_HideView, Self##_Ok, Self##_OnCommand, Self##_OnTimer

/* Each face gets wrappers of its own pointer type, which lead back to the same Obj; both therefore
   share one reference count and one thread. */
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

__attribute__((constructor)) static void Loaded(void) {
  kFilterTable.typeInfo = zxc_type_info(2);
  kComponentTable.typeInfo = zxc_type_info(0);
}

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  if (!info) return 0;
  info->kind = ZX_KIND_FILTER;
  strcpy(info->name, CFF_NAME);
  strcpy(info->description, "Takes frames through the media convention");
  return 1;
}

ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count, int32_t* infos, int32_t reserved) {
  (void)reserved;
  if (!count) return 0;
  *count = 0;
  if (ZX_MEDIA_KIND(mediaType) != ZX_MEDIA_VIDEO) return 0;
  const int32_t formats[] = {ZX_FORMAT_YUY2, ZX_FORMAT_UYVY, ZX_FORMAT_NV12, ZX_FORMAT_I420, ZX_FORMAT_BGRA};
  /* The incoming count is not consulted, so infos must have room for five entries. */
  if (infos) memcpy(infos, formats, sizeof formats);
  *count = infos ? 5 : 0;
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
  o->sub = -1;
  o->fd = -1;
  o->stopFd = eventfd(0, EFD_CLOEXEC);
  o->holdFrames = g_holdFrames;
  pthread_mutex_init(&o->lock, NULL);
  pthread_mutex_lock(&g_lock);
  g_last = o;
  memset(&g_report, 0, sizeof g_report);
  pthread_mutex_unlock(&g_lock);
  ZxHResult hr = QI(o, iid, out);
  Rel(o);
  return hr;
}

ZX_EXPORT void CFrameFilter_Configure(uint32_t holdFrames) { g_holdFrames = holdFrames; }
/* While the last created object lives, its counts are copied afresh, so they are current even
   between two calls of Publish. Afterwards the kept g_report answers. */
ZX_EXPORT void CFrameFilter_Report(CFrameReport* out) {
  pthread_mutex_lock(&g_lock);
  if (g_last) {
    pthread_mutex_lock(&g_last->lock);
    g_report = g_last->report;
    pthread_mutex_unlock(&g_last->lock);
  }
  *out = g_report;
  pthread_mutex_unlock(&g_lock);
}
