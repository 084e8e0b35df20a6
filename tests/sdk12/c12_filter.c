/* A filter as an author writes it against SDK 1.2, that calls every slot of its input's frame
   source and checks each answer against the one media.h documents. C12Filter_Exercise runs
   the checks on the caller's thread; publish stands for the card manager's capture thread
   (frames of a width; another width is another format). Each answer that differs is printed
   as "<what>: 0x<answer>, not 0x<documented>"; it returns how many did. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zantrix/zantrix.h"

typedef void (*PublishFn)(int32_t frames, int32_t width);

typedef struct Obj {
  ZxFilter iface;
  atomic_uint refs;
  ZxFrameSource* source; /* our own reference */
  int32_t sub;
  int bad;
} Obj;

static Obj* g_filter;

static Obj* Of(ZxFilter* self) { return (Obj*)self; }

static void Expect(Obj* o, const char* what, long long answer, long long documented) {
  if (answer == documented) return;
  ++o->bad;
  fprintf(stderr, "%s: 0x%llx, not 0x%llx\n", what, answer, documented);
}

static ZxHResult Take(ZxFrameSource2* s, int32_t id, int32_t which, ZxFrame* f) {
  memset(f, 0, sizeof *f);
  f->size = sizeof *f;
  return s->vtbl->TakeFrame(s, id, which, f);
}

typedef struct InNotify {
  ZxFrameSource2* source;
  int32_t id;
  ZxHResult answers[5];
  int calls;
} InNotify;

/* The contract's mistake on purpose: calls into the source from inside the callback. */
static void ZX_CALL CallsTheSource(void* context, uint64_t sequence) {
  InNotify* n = (InNotify*)context;
  ZxFrameSource2* s = n->source;
  ZxFrame f;
  ZxFrameStats st;
  ZxStreamFormat format;
  memset(&format, 0, sizeof format);
  format.size = sizeof format;
  (void)sequence;
  if (n->calls++) return;
  n->answers[0] = Take(s, n->id, ZX_TAKE_NEXT, &f);
  n->answers[1] = s->vtbl->GiveBackFrame(s, n->id, &f);
  n->answers[2] = s->vtbl->GetFormat(s, &format);
  n->answers[3] = s->vtbl->GetStats(s, n->id, &st);
  n->answers[4] = s->vtbl->Unsubscribe(s, n->id);
}

ZX_EXPORT int C12Filter_Exercise(PublishFn publish) {
  Obj* o = g_filter;
  if (!o || !o->source) {
    fprintf(stderr, "no frame source on the input\n");
    return 1;
  }
  o->bad = 0;
  ZxFrameSource* s1 = o->source;
  ZxFrameSource2* s = NULL;
  Expect(o, "QueryInterface(FrameSource2)", s1->vtbl->QueryInterface(s1, &ZxIID_FrameSource2, (void**)&s), ZX_S_OK);
  if (!s) return o->bad;
  Expect(o, "the same object", (void*)s == (void*)s1, 1);
  const int32_t id = o->sub;
  ZxFrame f, held[ZX_FRAME_HOLD_MAX];
  ZxFrame11 f11, g11;
  ZxFrameStats st;
  ZxStreamFormat format;

  /* Nothing published yet. */
  Expect(o, "TakeFrame(NEXT) before any frame", Take(s, id, ZX_TAKE_NEXT, &f), ZX_FRAME_NONE);
  Expect(o, "TakeFrame(NEWEST) before any frame", Take(s, id, ZX_TAKE_NEWEST, &f), ZX_FRAME_NONE);
  Expect(o, "NextFrame before any frame", s->vtbl->NextFrame(s, id, &f11), ZX_FRAME_NONE);
  Expect(o, "NewestFrame before any frame", s->vtbl->NewestFrame(s, id, &f11), ZX_FRAME_NONE);
  Expect(o, "GetStats", s->vtbl->GetStats(s, id, &st), ZX_S_OK);
  Expect(o, "produced before any frame", (long long)st.produced, 0);

  /* The format, and records that are too short or missing. */
  memset(&format, 0, sizeof format);
  format.size = sizeof format;
  Expect(o, "GetFormat", s->vtbl->GetFormat(s, &format), ZX_S_OK);
  Expect(o, "its generation", format.generation, 1);
  Expect(o, "its width", format.width, 64);
  Expect(o, "its planes", format.planeCount, 3);
  Expect(o, "its V plane", format.offsets[2], 64 * 48 * 5 / 4);
  format.size = sizeof format - 4;
  Expect(o, "GetFormat with a short record", s->vtbl->GetFormat(s, &format), ZX_E_FAIL);
  Expect(o, "GetFormat without a record", s->vtbl->GetFormat(s, NULL), ZX_E_FAIL);

  /* Ids the source never gave, and one given and unsubscribed. */
  const int32_t wild[] = {-1, id + 1000, 2147483647};
  for (int i = 0; i < 3; ++i) {
    Expect(o, "TakeFrame with a wild id", Take(s, wild[i], ZX_TAKE_NEXT, &f), ZX_E_FAIL);
    Expect(o, "GiveBackFrame with a wild id", s->vtbl->GiveBackFrame(s, wild[i], &f), ZX_E_FAIL);
    Expect(o, "NextFrame with a wild id", s->vtbl->NextFrame(s, wild[i], &f11), ZX_E_FAIL);
    Expect(o, "NewestFrame with a wild id", s->vtbl->NewestFrame(s, wild[i], &f11), ZX_E_FAIL);
    Expect(o, "ReleaseFrame with a wild id", s->vtbl->ReleaseFrame(s, wild[i], &f11), ZX_E_FAIL);
    Expect(o, "GetStats with a wild id", s->vtbl->GetStats(s, wild[i], &st), ZX_E_FAIL);
    Expect(o, "Unsubscribe with a wild id", s->vtbl->Unsubscribe(s, wild[i]), ZX_E_FAIL);
  }
  int32_t stale = -1, fd = -1;
  Expect(o, "Subscribe", s->vtbl->Subscribe(s, NULL, NULL, &stale, &fd), ZX_S_OK);
  Expect(o, "Unsubscribe", s->vtbl->Unsubscribe(s, stale), ZX_S_OK);
  Expect(o, "TakeFrame with a stale id", Take(s, stale, ZX_TAKE_NEXT, &f), ZX_E_FAIL);
  Expect(o, "Unsubscribe with a stale id", s->vtbl->Unsubscribe(s, stale), ZX_E_FAIL);

  /* Four frames: records of either table, the hold limit, give-backs. */
  publish(4, 64);
  f.size = ZX_FRAME_SIZE_1_2 - 1;
  Expect(o, "TakeFrame with a short record", s->vtbl->TakeFrame(s, id, ZX_TAKE_NEXT, &f), ZX_E_FAIL);
  Expect(o, "TakeFrame without a record", s->vtbl->TakeFrame(s, id, ZX_TAKE_NEXT, NULL), ZX_E_FAIL);
  Expect(o, "TakeFrame with another which", Take(s, id, 7, &f), ZX_E_FAIL);
  Expect(o, "TakeFrame(NEXT)", Take(s, id, ZX_TAKE_NEXT, &held[0]), ZX_S_OK);
  Expect(o, "its sequence", (long long)held[0].sequence, 1);
  Expect(o, "its record's size", held[0].size, ZX_FRAME_SIZE_1_2);
  Expect(o, "its planes", held[0].planeCount, 3);
  Expect(o, "its U plane", (const unsigned char*)held[0].planes[1].data - (const unsigned char*)held[0].data, 64 * 48);
  Expect(o, "its generation", held[0].formatGeneration, 1);
  Expect(o, "its flags", held[0].flags, 0);
  Expect(o, "NextFrame", s->vtbl->NextFrame(s, id, &f11), ZX_S_OK);
  Expect(o, "its sequence", (long long)f11.sequence, 2);
  Expect(o, "its stride", f11.stride, 64);
  Expect(o, "NewestFrame", s->vtbl->NewestFrame(s, id, &g11), ZX_S_OK);
  Expect(o, "its sequence", (long long)g11.sequence, 4);
  Expect(o, "TakeFrame beyond the hold limit", Take(s, id, ZX_TAKE_NEWEST, &f), ZX_E_FAIL);
  Expect(o, "GiveBackFrame", s->vtbl->GiveBackFrame(s, id, &held[0]), ZX_S_OK);
  Expect(o, "GiveBackFrame again", s->vtbl->GiveBackFrame(s, id, &held[0]), ZX_E_FAIL);
  Expect(o, "GiveBackFrame without a record", s->vtbl->GiveBackFrame(s, id, NULL), ZX_E_FAIL);
  Expect(o, "ReleaseFrame", s->vtbl->ReleaseFrame(s, id, &f11), ZX_S_OK);
  Expect(o, "ReleaseFrame", s->vtbl->ReleaseFrame(s, id, &g11), ZX_S_OK);
  Expect(o, "TakeFrame(NEXT) after the newest", Take(s, id, ZX_TAKE_NEXT, &f), ZX_FRAME_NONE);

  /* More frames than the ring keeps (13 of its 14): the oldest are lost to this subscriber. */
  publish(20, 64);
  Expect(o, "TakeFrame(NEXT) behind", Take(s, id, ZX_TAKE_NEXT, &f), ZX_S_OK);
  Expect(o, "the oldest frame kept", (long long)f.sequence, 12);
  Expect(o, "its flags", f.flags, ZX_FRAME_DISCONTINUITY);
  Expect(o, "GiveBackFrame", s->vtbl->GiveBackFrame(s, id, &f), ZX_S_OK);
  Expect(o, "GetStats", s->vtbl->GetStats(s, id, &st), ZX_S_OK);
  Expect(o, "lost", (long long)st.lost, 7);
  Expect(o, "produced", (long long)st.produced, 24);

  /* Another width: a new generation, flagged on the first frame of it this subscriber takes. */
  publish(2, 32);
  Expect(o, "TakeFrame(NEWEST) of the new format", Take(s, id, ZX_TAKE_NEWEST, &f), ZX_S_OK);
  Expect(o, "its sequence", (long long)f.sequence, 26);
  Expect(o, "its flags", f.flags, ZX_FRAME_NEW_FORMAT);
  Expect(o, "its width", f.width, 32);
  Expect(o, "its generation", f.formatGeneration, 2);
  Expect(o, "GiveBackFrame", s->vtbl->GiveBackFrame(s, id, &f), ZX_S_OK);
  format.size = sizeof format;
  Expect(o, "GetFormat", s->vtbl->GetFormat(s, &format), ZX_S_OK);
  Expect(o, "its generation", format.generation, 2);
  publish(1, 32);
  Expect(o, "TakeFrame(NEXT)", Take(s, id, ZX_TAKE_NEXT, &f), ZX_S_OK);
  Expect(o, "its flags", f.flags, 0);
  Expect(o, "GiveBackFrame", s->vtbl->GiveBackFrame(s, id, &f), ZX_S_OK);

  /* Calls from inside a notify callback: refused, and the subscription stays. */
  InNotify n;
  memset(&n, 0, sizeof n);
  n.source = s;
  Expect(o, "Subscribe with a notify", s->vtbl->Subscribe(s, CallsTheSource, &n, &n.id, &fd), ZX_S_OK);
  n.answers[0] = ZX_S_OK;
  publish(1, 32);
  Expect(o, "notify calls", n.calls, 1);
  const char* calls[] = {"TakeFrame", "GiveBackFrame", "GetFormat", "GetStats", "Unsubscribe"};
  for (int i = 0; i < 5; ++i) Expect(o, calls[i], n.answers[i], ZX_FRAME_E_IN_NOTIFY);
  Expect(o, "Unsubscribe outside the notify", s->vtbl->Unsubscribe(s, n.id), ZX_S_OK);

  /* Unsubscribe gives back what is held; the id is stale from then on. */
  Expect(o, "TakeFrame(NEXT)", Take(s, id, ZX_TAKE_NEXT, &f), ZX_S_OK);
  Expect(o, "Unsubscribe holding a frame", s->vtbl->Unsubscribe(s, id), ZX_S_OK);
  Expect(o, "GiveBackFrame after Unsubscribe", s->vtbl->GiveBackFrame(s, id, &f), ZX_E_FAIL);
  Expect(o, "TakeFrame after Unsubscribe", Take(s, id, ZX_TAKE_NEXT, &f), ZX_E_FAIL);
  Expect(o, "Unsubscribe again", s->vtbl->Unsubscribe(s, id), ZX_E_FAIL);
  o->sub = -1;
  Expect(o, "the one reference QueryInterface gave", s->vtbl->Release(s) > 0, 1);
  return o->bad;
}

static ZxHResult ZX_CALL QI(ZxFilter* self, const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  if (ZxGuidEqual(iid, &ZxIID_Unknown) || ZxGuidEqual(iid, &ZxIID_Filter) || ZxGuidEqual(iid, &ZxIID_Component)) {
    *out = self;
    atomic_fetch_add(&Of(self)->refs, 1);
    return ZX_S_OK;
  }
  *out = NULL;
  return ZX_E_NOINTERFACE;
}
static uint32_t ZX_CALL AddRef(ZxFilter* self) { return atomic_fetch_add(&Of(self)->refs, 1) + 1; }
static uint32_t ZX_CALL Release(ZxFilter* self) {
  Obj* o = Of(self);
  uint32_t left = atomic_fetch_sub(&o->refs, 1) - 1;
  if (left) return left;
  if (o->source) {
    if (o->sub >= 0) o->source->vtbl->Unsubscribe(o->source, o->sub);
    o->source->vtbl->Release(o->source);
  }
  if (g_filter == o) g_filter = NULL;
  free(o);
  return 0;
}
static ZxHResult ZX_CALL Ok(ZxFilter* self) {
  (void)self;
  return ZX_S_OK;
}
static int32_t ZX_CALL ShowView(ZxFilter* self, ZxWindow w, ZxRect a, int32_t k1, int32_t k2, int32_t k3) {
  (void)self;
  (void)w;
  (void)a;
  (void)k1;
  (void)k2;
  (void)k3;
  return 1;
}
static int32_t ZX_CALL HideView(ZxFilter* self) {
  (void)self;
  return 1;
}
static ZxHResult ZX_CALL OnCommand(ZxFilter* self, int32_t id, int32_t* st) {
  (void)self;
  (void)id;
  (void)st;
  return ZX_E_FAIL;
}
static ZxHResult ZX_CALL OnTimer(ZxFilter* self, int32_t v) {
  (void)self;
  (void)v;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Init(ZxFilter* self, ZxHostServices* h, ZxSettingsStorage* st, ZxLogger* l, int32_t count,
                              ZxMediaDescriptor** inputs) {
  Obj* o = Of(self);
  (void)h;
  (void)st;
  (void)l;
  for (int32_t i = 0; inputs && i < count && !o->source; ++i) {
    const ZxMediaStream* s = zx_media_stream_of(inputs[i]);
    if (!ZX_MEDIA_HAS(s, frames) || !s->frames) continue;
    int32_t fd = -1;
    if (s->frames->vtbl->Subscribe(s->frames, NULL, NULL, &o->sub, &fd) != ZX_S_OK) continue;
    s->frames->vtbl->AddRef(s->frames);
    o->source = s->frames;
  }
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Values(ZxFilter* self, int32_t n, const int32_t* v, int32_t a) {
  (void)self;
  (void)n;
  (void)v;
  (void)a;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Event(ZxFilter* self, int32_t i, int32_t a, int32_t b, int32_t c) {
  (void)self;
  (void)i;
  (void)a;
  (void)b;
  (void)c;
  return ZX_S_OK;
}

static const ZxFilterVtbl kSlots = {QI,       AddRef,   Release, Ok,        Ok,      Ok,   Ok,     Ok,    Ok,   Ok,
                                    ShowView, HideView, Ok,      OnCommand, OnTimer, Init, Values, Event, Event};

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  if (!info) return 0;
  info->kind = ZX_KIND_FILTER;
  strcpy(info->name, "C12Filter");
  strcpy(info->description, "Calls every slot of its input's frame source");
  return 1;
}

ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count, int32_t* infos, int32_t reserved) {
  (void)reserved;
  if (!count) return 0;
  *count = 0;
  if (ZX_MEDIA_KIND(mediaType) != ZX_MEDIA_VIDEO) return 0;
  if (infos) infos[0] = ZX_FORMAT_I420;
  *count = infos ? 1 : 0;
  return infos != NULL;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  *out = NULL;
  Obj* o = (Obj*)calloc(1, sizeof *o);
  if (!o) return ZX_E_FAIL;
  o->iface.vtbl = &kSlots;
  atomic_init(&o->refs, 1);
  o->sub = -1;
  g_filter = o;
  ZxHResult hr = QI(&o->iface, iid, out);
  Release(&o->iface);
  return hr;
}
