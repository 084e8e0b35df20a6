/* A card manager as an author writes it against SDK 1.2: one I420 video output through the
   SDK's frame ring (zantrix/frame_source.h). It has no hardware: C12Card_Publish, called by
   the program that drives it, stands for its capture thread and publishes frames of the width
   it is given, setting a new format first when the width changes. */
#define _POSIX_C_SOURCE 200809L /* frame_source.h needs POSIX */
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

#include "zantrix/frame_source.h"
#include "zantrix/zantrix.h"

enum { kHeight = 48, kMaxWidth = 64 };

typedef struct Card {
  ZxCardManager iface;
  atomic_uint refs;
  ZxMediaStream stream;
  ZxFrameRing* ring;
  int32_t width;
} Card;

static Card* g_card; /* the one C12Card_Publish drives */

static Card* Of(ZxCardManager* self) { return (Card*)self; }

static void SetWidth(Card* c, int32_t width) {
  ZxStreamFormat f;
  memset(&f, 0, sizeof f);
  f.size = sizeof f;
  f.format = ZX_FORMAT_I420;
  f.width = width;
  f.height = kHeight;
  f.fieldOrder = ZX_FIELD_PROGRESSIVE;
  f.rateNumerator = 25;
  f.rateDenominator = 1;
  f.frameBytes = (uint32_t)(width * kHeight * 3 / 2);
  f.strides[0] = width;
  c->width = width;
  c->stream.formatGeneration = zx_frame_ring_set_format(c->ring, &f);
}

ZX_EXPORT void C12Card_Publish(int32_t frames, int32_t width) {
  Card* c = g_card;
  if (!c || !c->ring) return;
  if (width != c->width) SetWidth(c, width);
  const uint32_t bytes = (uint32_t)(width * kHeight * 3 / 2);
  for (int32_t i = 0; i < frames; ++i) {
    unsigned char* y = (unsigned char*)zx_frame_ring_begin(c->ring);
    memset(y, 16 + i, (size_t)width * kHeight);
    memset(y + width * kHeight, 128, (size_t)width * kHeight / 2);
    zx_frame_ring_publish(c->ring, zx_monotonic_ns(), bytes, width);
  }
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
  if (g_card == c) g_card = NULL;
  zx_frame_ring_release(c->ring); /* filters may hold it longer */
  free(c);
  return 0;
}
static ZxHResult ZX_CALL Ok(ZxCardManager* self) {
  (void)self;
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

static const ZxCardManagerVtbl kSlots = {QI, AddRef,   Release,  Ok, Ok,        Ok,      Ok,   Ok,      Ok,
                                         Ok, ShowView, HideView, Ok, OnCommand, OnTimer, Init, GetMedia};

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  if (!info) return 0;
  info->kind = ZX_KIND_CARD_MANAGER;
  strcpy(info->name, "C12Card");
  strcpy(info->description, "I420 frames through the SDK's frame ring");
  return 1;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  *out = NULL;
  Card* c = (Card*)calloc(1, sizeof *c);
  if (!c) return ZX_E_FAIL;
  c->iface.vtbl = &kSlots;
  atomic_init(&c->refs, 1);
  c->ring = zx_frame_ring_create(0, kMaxWidth * kHeight * 3 / 2);
  c->stream.mediaType = ZX_MEDIA_VIDEO_STREAM;
  c->stream.format = ZX_FORMAT_I420;
  c->stream.size = sizeof c->stream;
  c->stream.width = kMaxWidth;
  c->stream.height = kHeight;
  c->stream.stride = kMaxWidth;
  c->stream.rateNumerator = 25;
  c->stream.rateDenominator = 1;
  c->stream.frames = zx_frame_ring_source(c->ring);
  c->stream.name = "C12Card";
  c->stream.fieldOrder = ZX_FIELD_PROGRESSIVE;
  if (c->ring) SetWidth(c, kMaxWidth);
  g_card = c;
  ZxHResult hr = QI(&c->iface, iid, out);
  Release(&c->iface);
  return hr;
}
