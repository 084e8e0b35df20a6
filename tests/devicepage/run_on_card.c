/* A card manager in C whose capture thread is not stopped by Halt: it goes on publishing
   frames through the SDK's frame ring and calling its host (a frame number to the filters,
   an event per output, a tree item now and then, a line in its log pane) after Halt has
   returned, and on into the close of the program. One struct holds its two faces (the card
   manager first, a Component of its own second), its host and its logger, both kept with
   AddRef. Where the thread ends is chosen when it is built:

     ROC_STOP_IN_RELEASE  its final Release stops the thread and waits for it
     (otherwise)          the thread holds a reference of its own and never ends: the
                          object, its host and its logger live on until the process goes

   RunOnCard_Stop, an export of its own, stops the thread of the last object made, for a test
   whose process goes on after it. */
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "zantrix/frame_source.h"
#include "zantrix/zantrix.h"

enum { kWidth = 64, kHeight = 48 };

typedef struct Card {
  ZxCardManager card;
  ZxComponent component;
  atomic_uint refs;
  ZxHostServices* host; /* our own reference */
  ZxLogger* log;        /* our own reference */
  ZxMediaStream stream;
  ZxFrameRing* ring;
  pthread_t thread;
  int threadOn;
  atomic_int stop;
} Card;

static Card* g_last; /* the last object made, for RunOnCard_Stop */

static Card* FromCard(ZxCardManager* c) { return (Card*)c; }
static Card* FromComponent(ZxComponent* c) { return (Card*)((char*)c - offsetof(Card, component)); }

static uint32_t Rel(Card* c);

static void* Capture(void* arg) {
  Card* c = (Card*)arg;
  for (uint32_t n = 1; !atomic_load(&c->stop); ++n) {
    unsigned char* y = (unsigned char*)zx_frame_ring_begin(c->ring);
    memset(y, (int)(n & 0xFF), kWidth * kHeight * 3 / 2);
    zx_frame_ring_publish(c->ring, zx_monotonic_ns(), kWidth * kHeight * 3 / 2, kWidth);
    const int32_t perMedia[1] = {(int32_t)n};
    c->host->vtbl->ForwardToFilters(c->host, 0, perMedia, (int32_t)n);
    c->host->vtbl->ForwardMediaEvent(c->host, 0, 1, (int32_t)n, 0);
    if (n % 16 == 0) {
      c->host->vtbl->AddTreeItemFormat(c->host, &c->component, 0, (int32_t)n, 0, 0, "frame %u", n);
      c->host->vtbl->DeleteTreeItem(c->host, &c->component, (int32_t)n, 0, 0);
      c->log->vtbl->Print(c->log, "RunOnCard: frame %u", n);
    }
  }
  return NULL;
}

static ZxHResult QI(Card* c, const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  if (ZxGuidEqual(iid, &ZxIID_Unknown) || ZxGuidEqual(iid, &ZxIID_CardManager))
    *out = &c->card;
  else if (ZxGuidEqual(iid, &ZxIID_Component))
    *out = &c->component;
  else {
    *out = NULL;
    return ZX_E_NOINTERFACE;
  }
  atomic_fetch_add(&c->refs, 1);
  return ZX_S_OK;
}

static uint32_t Rel(Card* c) {
  uint32_t left = atomic_fetch_sub(&c->refs, 1) - 1;
  if (left) return left;
  if (g_last == c) g_last = NULL;
  if (c->threadOn) {
    atomic_store(&c->stop, 1);
    pthread_join(c->thread, NULL);
  }
  if (c->host) c->host->vtbl->Release(c->host);
  if (c->log) c->log->vtbl->Release(c->log);
  zx_frame_ring_release(c->ring);
  free(c);
  return 0;
}

static ZxHResult Run(Card* c) {
  if (c->threadOn || !c->host) return ZX_S_OK;
#ifndef ROC_STOP_IN_RELEASE
  atomic_fetch_add(&c->refs, 1); /* the thread's, never given back */
#endif
  if (pthread_create(&c->thread, NULL, Capture, c) != 0) return ZX_E_FAIL;
  c->threadOn = 1;
  return ZX_S_OK;
}

/* Only says so: the frames go on. */
static ZxHResult Halt(Card* c) {
  if (c->log) c->log->vtbl->Print(c->log, "RunOnCard: halted");
  return ZX_S_OK;
}

static ZxHResult Nothing(Card* c) {
  (void)c;
  return ZX_S_OK;
}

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
#define FACE_SLOTS(Self)                                                                                         \
  Self##_QI, Self##_AddRef, Self##_Release, Self##_Ok, Self##_Ok, Self##_Run, Self##_Halt, Self##_Ok, Self##_Ok, \
      Self##_Ok, Self##_ShowView, Self##_HideView, Self##_Ok, Self##_OnCommand, Self##_OnTimer

FACE(ZxCardManager, FromCard)
FACE(ZxComponent, FromComponent)

static ZxHResult ZX_CALL Init(ZxCardManager* self, ZxHostServices* h, const char* roles[4], const ZxModelSummary* m,
                              int32_t n, ZxSettingsStorage* s, ZxLogger* l) {
  (void)roles;
  (void)m;
  (void)n;
  (void)s;
  Card* c = FromCard(self);
  if (!h || !l || c->host) return ZX_E_FAIL;
  h->vtbl->AddRef(h);
  l->vtbl->AddRef(l);
  c->host = h;
  c->log = l;
  return ZX_S_OK;
}

static ZxHResult ZX_CALL GetMedia(ZxCardManager* self, int32_t* count, ZxMediaDescriptor** list) {
  if (!count) return ZX_E_FAIL;
  if (list) list[0] = (ZxMediaDescriptor*)(void*)&FromCard(self)->stream;
  *count = 1;
  return ZX_S_OK;
}

static const ZxCardManagerVtbl kCardVtbl = {FACE_SLOTS(ZxCardManager), Init, GetMedia};
static const ZxComponentVtbl kComponentVtbl = {FACE_SLOTS(ZxComponent)};

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  if (!info) return 0;
  info->kind = ZX_KIND_CARD_MANAGER;
  strcpy(info->name, "RunOnCard");
  strcpy(info->description, "A card manager whose frames go on after Halt");
  return 1;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  *out = NULL;
  Card* c = (Card*)calloc(1, sizeof *c);
  if (!c) return ZX_E_FAIL;
  g_last = c;
  c->card.vtbl = &kCardVtbl;
  c->component.vtbl = &kComponentVtbl;
  atomic_init(&c->refs, 1);
  c->ring = zx_frame_ring_create(0, kWidth * kHeight * 3 / 2);
  c->stream.mediaType = ZX_MEDIA_VIDEO_STREAM;
  c->stream.format = ZX_FORMAT_I420;
  c->stream.size = sizeof c->stream;
  c->stream.width = kWidth;
  c->stream.height = kHeight;
  c->stream.stride = kWidth;
  c->stream.rateNumerator = 25;
  c->stream.rateDenominator = 1;
  c->stream.frames = zx_frame_ring_source(c->ring);
  c->stream.name = "RunOnCard";
  ZxHResult hr = QI(c, iid, out);
  Rel(c);
  return hr;
}

ZX_EXPORT void RunOnCard_Stop(void) {
  Card* c = g_last;
  if (!c || !c->threadOn) return;
  atomic_store(&c->stop, 1);
  pthread_join(c->thread, NULL);
  c->threadOn = 0;
#ifndef ROC_STOP_IN_RELEASE
  Rel(c); /* the thread's */
#endif
}
