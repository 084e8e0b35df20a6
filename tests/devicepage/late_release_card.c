/* A card manager in C that says goodbye through its host inside its own final Release, at
   the close of the program: a last value to its filters, a tree item, a button, a timer, a
   window, and every other service once. One struct holds its faces (the card manager first,
   a Component of its own second, a window provider third). Built with LRC_KEEPS_HOST it took
   a reference on its host in Init and gives it back after those calls; otherwise it kept the
   pointer it was lent.

   It writes each answer to stderr as "LateCard: <service> answered <n>", so that a test sees
   what the host gave it. */
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zantrix/zantrix.h"

/* Provides a card manager whose main work happens when it is destroyed. Init stores the host
   pointer, GetMedia describes a single video medium, and the component and view calls do nothing
   but succeed. All three faces share one reference count, and when Rel takes it to zero, Goodbye
   calls the host's services one after another while the struct still exists. The host reference,
   if one was taken, is given back after that, and the memory is freed last. */
typedef struct Card {
  ZxCardManager card;
  ZxComponent component;
  ZxWindowProvider window;
  atomic_uint refs;
  ZxHostServices* host;
  ZxMediaDescriptor video;
} Card;

/* Works as a plain cast because card is the first member; the two converters below have to
   subtract their member's offset instead. */
static Card* FromCard(ZxCardManager* c) { return (Card*)c; }
static Card* FromComponent(ZxComponent* c) { return (Card*)((char*)c - offsetof(Card, component)); }
static Card* FromWindow(ZxWindowProvider* w) { return (Card*)((char*)w - offsetof(Card, window)); }

/* The host call is an argument of Told, so it has returned before its line is written. If a
   service never returns, the last line on stderr names the one before it. Taking the answer as
   long lets one format print every integer result. */
static void Told(const char* service, long answer) {
  fprintf(stderr, "LateCard: %s answered %ld\n", service, answer);
  fflush(stderr);
}

/* Runs from the last Release, with the struct still whole, because it passes the addresses of the
   component and window members to the host. */
static void Goodbye(Card* c) {
  ZxHostServices* h = c->host;
  /* The host is NULL if Init never succeeded, for example when CreateInstance was asked for an id
     that QI refuses. The object then goes without writing anything. */
  if (!h) return;
  /* One entry, matching the count of 1 that GetMedia reports. */
  const int32_t perMedia[1] = {-1};
  Told("ForwardToFilters", h->vtbl->ForwardToFilters(h, 0, perMedia, 0));
  Told("ForwardMediaEvent", h->vtbl->ForwardMediaEvent(h, 0, 1, 2, 3));
  Told("ForwardMediaEvent2", h->vtbl->ForwardMediaEvent2(h, 0, 1, 2, 3));
  Told("ForwardToPlugIns", h->vtbl->ForwardToPlugIns(h, 1, 2, 3, 4, 5));
  /* The tree calls build on each other: this item has keys 1, 0, 0 and the next one, "goodbye 2",
     has 2, 0, 0. Item 1 is then selected and entered, item 2 is deleted by its keys, and
     DeleteOwnerItems names just the owner. */
  Told("AddTreeItem", h->vtbl->AddTreeItem(h, &c->component, 0, "goodbye", 1, 0, 0));
  Told("AddTreeItemFormat", h->vtbl->AddTreeItemFormat(h, &c->component, 0, 2, 0, 0, "goodbye %d", 2));
  Told("SelectTreeItem", h->vtbl->SelectTreeItem(h, &c->component, 1, 1, 0, 0));
  Told("EnterTreeItem", h->vtbl->EnterTreeItem(h, &c->component, 1, 0, 0));
  Told("MoveInsertionPoint", h->vtbl->MoveInsertionPoint(h, 0));
  Told("DeleteTreeItem", h->vtbl->DeleteTreeItem(h, &c->component, 2, 0, 0));
  Told("DeleteOwnerItems", h->vtbl->DeleteOwnerItems(h, &c->component));
  Told("ToolbarButton", h->vtbl->ToolbarButton(h, &c->component, 0, 0, "Bye", 0, 0));
  Told("ManageWindow", h->vtbl->ManageWindow(h, &c->window, 1, 1, 0));
  Told("StartTimer", h->vtbl->StartTimer(h, &c->component, 1, 10));
  /* Uses the same component and the same number 1 as StartTimer, so it names the timer asked for
     just before. */
  Told("StopTimer", h->vtbl->StopTimer(h, &c->component, 1));
}

/* Unknown gives the card manager face from any of the three faces, which keeps one identity for
   the object. A window provider id is not answered here; that face reaches the host through
   ManageWindow. A refused id leaves NULL in out and the count unchanged. */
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
  /* The fetch gives the old count, so going from 2 leaves 1 and returns early, and going from 1
     leaves 0 and starts the teardown below. */
  uint32_t left = atomic_fetch_sub(&c->refs, 1) - 1;
  if (left) return left;
  Goodbye(c);
#ifdef LRC_KEEPS_HOST
  /* Has to follow Goodbye, which still calls through this pointer, and precede free, since the
     pointer is stored in the struct. */
  if (c->host) c->host->vtbl->Release(c->host);
#endif
  free(c);
  return 0;
}

static ZxHResult Nothing(Card* c) {
  (void)c;
  return ZX_S_OK;
}

/* Makes one face's functions, with of as the converter to the struct. Unlike the reference
   functions, the view, command and timer ones ignore the object and return a fixed success value. */
#define FACE(Self, of)                                                                                        \
  static ZxHResult ZX_CALL Self##_QI(Self* s, const ZxGuid* iid, void** out) { return QI(of(s), iid, out); }  \
  static uint32_t ZX_CALL Self##_AddRef(Self* s) { return atomic_fetch_add(&of(s)->refs, 1) + 1; }            \
  static uint32_t ZX_CALL Self##_Release(Self* s) { return Rel(of(s)); }                                      \
  static ZxHResult ZX_CALL Self##_Ok(Self* s) { return Nothing(of(s)); }                                      \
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
    return ZX_S_OK;                                                                                           \
  }                                                                                                           \
  static ZxHResult ZX_CALL Self##_OnTimer(Self* s, int32_t v) {                                               \
    (void)s;                                                                                                  \
    (void)v;                                                                                                  \
    return ZX_S_OK;                                                                                           \
  }
/* Filled by position, so the fifteen entries must keep the order of the vtable declarations in
   zantrix.h. */
#define FACE_SLOTS(Self)                                                                                      \
  Self##_QI, Self##_AddRef, Self##_Release, Self##_Ok, Self##_Ok, Self##_Ok, Self##_Ok, Self##_Ok, Self##_Ok, \
      Self##_Ok, Self##_ShowView, Self##_HideView, Self##_Ok, Self##_OnCommand, Self##_OnTimer

FACE(ZxCardManager, FromCard)
FACE(ZxComponent, FromComponent)

static ZxHResult ZX_CALL Init(ZxCardManager* self, ZxHostServices* h, const char* roles[4], const ZxModelSummary* m,
                              int32_t n, ZxSettingsStorage* s, ZxLogger* l) {
  (void)roles;
  (void)m;
  (void)n;
  (void)s;
  (void)l;
  Card* c = FromCard(self);
  /* A host that is already set means Init has succeeded before. Refusing the second call keeps the
     first host pointer and, with LRC_KEEPS_HOST, avoids taking a second reference that the single
     Release in Rel would not balance. */
  if (!h || c->host) return ZX_E_FAIL;
#ifdef LRC_KEEPS_HOST
  /* Pairs with the Release in Rel. */
  h->vtbl->AddRef(h);
#endif
  c->host = h;
  return ZX_S_OK;
}

/* The list is optional, so a caller can ask for the count alone, but a missing count fails before
   anything is written. */
static ZxHResult ZX_CALL GetMedia(ZxCardManager* self, int32_t* count, ZxMediaDescriptor** list) {
  if (!count) return ZX_E_FAIL;
  /* Hands out a pointer into the card's own struct. It is valid as long as the card is, and the
     caller must not free it. */
  if (list) list[0] = &FromCard(self)->video;
  *count = 1;
  return ZX_S_OK;
}

/* A reference taken through the window face counts on the whole card, so a host that holds the
   window also delays the goodbye. */
static ZxHResult ZX_CALL W_QI(ZxWindowProvider* w, const ZxGuid* iid, void** out) {
  return QI(FromWindow(w), iid, out);
}
static uint32_t ZX_CALL W_AddRef(ZxWindowProvider* w) { return atomic_fetch_add(&FromWindow(w)->refs, 1) + 1; }
static uint32_t ZX_CALL W_Release(ZxWindowProvider* w) { return Rel(FromWindow(w)); }
static ZxHResult ZX_CALL W_Unused(ZxWindowProvider* w) {
  (void)w;
  return ZX_E_NOTIMPL;
}
/* Answers with no window for any key. */
static ZxWindow ZX_CALL W_GetWindow(ZxWindowProvider* w, int32_t key) {
  (void)w;
  (void)key;
  return 0;
}

/* Init and GetMedia follow the fifteen common slots; the component vtable below has the common
   slots alone. */
static const ZxCardManagerVtbl kCardVtbl = {FACE_SLOTS(ZxCardManager), Init, GetMedia};
static const ZxComponentVtbl kComponentVtbl = {FACE_SLOTS(ZxComponent)};
static const ZxWindowProviderVtbl kWindowVtbl = {W_QI,     W_AddRef, W_Release, W_Unused, W_Unused, W_Unused,
                                                 W_Unused, W_Unused, W_Unused,  W_Unused, W_Unused, W_GetWindow};

/* Returns 0 for a missing info and 1 once the kind and both texts are filled in. */
ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  if (!info) return 0;
  info->kind = ZX_KIND_CARD_MANAGER;
  strcpy(info->name, "LateCard");
  strcpy(info->description, "A card manager that calls its host in its final Release");
  return 1;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  *out = NULL;
  /* Zeroed memory matters here: host must start as NULL, since Init refuses a card that already
     has one and Goodbye tests it. */
  Card* c = (Card*)calloc(1, sizeof *c);
  if (!c) return ZX_E_FAIL;
  c->card.vtbl = &kCardVtbl;
  c->component.vtbl = &kComponentVtbl;
  c->window.vtbl = &kWindowVtbl;
  atomic_init(&c->refs, 1);
  /* Set before the object is handed out, because GetMedia returns this descriptor's address
     without filling it in. */
  c->video.mediaType = ZX_MEDIA_VIDEO;
  c->video.format = ZX_FORMAT_I420;
  ZxHResult hr = QI(c, iid, out);
  /* Drops the creator's own reference. After a successful QI the count goes from 2 to 1 and the
     caller holds the card. After a refused one it goes from 1 to 0, and the card is freed with no
     goodbye because it has no host yet. */
  Rel(c);
  return hr;
}
