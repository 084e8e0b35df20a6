/* A plug-in in C whose Init sets itself up through its host and then gives up (it finds no
   card of its own): its tree item with a child, selected, a tool bar button, a timer and a
   window in the main window's list, then a negative result. One struct holds its faces (the
   plug-in first, a Component of its own second, a window provider third) and frees itself
   at its last Release. Built with FIP_NO_TIMER it starts no timer, so the host's Release of
   it is its last.

   It writes each call it gets after its Init to stderr as "FailPlugIn: <call>", so that a
   test sees what reached it. */
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zantrix/zantrix.h"

/* Builds one heap object with three vtable faces that share a single reference count, and lets a
   host drive it through a failing start. CreateInstance returns the face asked for. Init then
   registers things with the host under the component and window faces and returns ZX_E_FAIL with
   all of them still in place. Init also sets initDone, and from then on the view, command, timer,
   host event and window calls report themselves through Reached. The struct lives until Rel takes
   the shared count to zero, whichever face the last Release came through. */
typedef struct PlugIn {
  ZxPlugIn plugIn;
  ZxComponent component;
  ZxWindowProvider window;
  atomic_uint refs;
  int initDone;
} PlugIn;

/* A plain cast is enough here because plugIn is the first member, so both pointers have the same
   address. Moving that member would break it. */
static PlugIn* FromPlugIn(ZxPlugIn* p) { return (PlugIn*)p; }
/* The host holds the address of the inner member, so its offset is subtracted to get back to the
   struct. With component at offset 8, a face at 0x1008 leads back to 0x1000. */
static PlugIn* FromComponent(ZxComponent* c) { return (PlugIn*)((char*)c - offsetof(PlugIn, component)); }
static PlugIn* FromWindow(ZxWindowProvider* w) { return (PlugIn*)((char*)w - offsetof(PlugIn, window)); }

/* Stays silent until initDone is set, so calls the host makes back into the plug-in while Init is
   still running leave no line. */
static void Reached(PlugIn* p, const char* call) {
  if (!p->initDone) return;
  fprintf(stderr, "FailPlugIn: %s\n", call);
  fflush(stderr);
}

/* Serves all three faces. Unknown gives the plug-in face whichever face was asked, so one object
   has one identity. The window provider has no branch here and reaches the host through
   ManageWindow instead. An unknown id clears out and takes no reference. */
static ZxHResult QI(PlugIn* p, const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  if (ZxGuidEqual(iid, &ZxIID_Unknown) || ZxGuidEqual(iid, &ZxIID_PlugIn))
    *out = &p->plugIn;
  else if (ZxGuidEqual(iid, &ZxIID_Component))
    *out = &p->component;
  else {
    *out = NULL;
    return ZX_E_NOINTERFACE;
  }
  atomic_fetch_add(&p->refs, 1);
  return ZX_S_OK;
}

static uint32_t Rel(PlugIn* p) {
  /* The fetch returns the count before the subtraction, so a count of 1 gives left 0 and the
     struct is freed. p must not be touched after that. */
  uint32_t left = atomic_fetch_sub(&p->refs, 1) - 1;
  if (left == 0) free(p);
  return left;
}

static ZxHResult Nothing(PlugIn* p) {
  (void)p;
  return ZX_S_OK;
}

/* Stamps out one face's functions, with of as the converter from that face to the struct.
   ShowView, HideView, OnCommand and OnTimer report through Reached, while a call through an _Ok
   slot succeeds without a line. */
#define FACE(Self, of)                                                                                        \
  static ZxHResult ZX_CALL Self##_QI(Self* s, const ZxGuid* iid, void** out) { return QI(of(s), iid, out); }  \
  static uint32_t ZX_CALL Self##_AddRef(Self* s) { return atomic_fetch_add(&of(s)->refs, 1) + 1; }            \
  static uint32_t ZX_CALL Self##_Release(Self* s) { return Rel(of(s)); }                                      \
  static ZxHResult ZX_CALL Self##_Ok(Self* s) { return Nothing(of(s)); }                                      \
  static int32_t ZX_CALL Self##_ShowView(Self* s, ZxWindow w, ZxRect a, int32_t k1, int32_t k2, int32_t k3) { \
    (void)w;                                                                                                  \
    (void)a;                                                                                                  \
    (void)k1;                                                                                                 \
    (void)k2;                                                                                                 \
    (void)k3;                                                                                                 \
    Reached(of(s), "ShowView");                                                                               \
    return 1;                                                                                                 \
  }                                                                                                           \
  static int32_t ZX_CALL Self##_HideView(Self* s) {                                                           \
    Reached(of(s), "HideView");                                                                               \
    return 1;                                                                                                 \
  }                                                                                                           \
  static ZxHResult ZX_CALL Self##_OnCommand(Self* s, int32_t id, int32_t* st) {                               \
    (void)id;                                                                                                 \
    (void)st;                                                                                                 \
    Reached(of(s), "OnCommand");                                                                              \
    return ZX_S_OK;                                                                                           \
  }                                                                                                           \
  static ZxHResult ZX_CALL Self##_OnTimer(Self* s, int32_t v) {                                               \
    (void)v;                                                                                                  \
    Reached(of(s), "OnTimer");                                                                                \
    return ZX_S_OK;                                                                                           \
  }
/* The first fifteen vtable entries, filled by position, so their order must follow the vtable
   declarations in zantrix.h. Seven _Ok entries stand between Release and ShowView, and one more
   between HideView and OnCommand. */
#define FACE_SLOTS(Self)                                                                                      \
  Self##_QI, Self##_AddRef, Self##_Release, Self##_Ok, Self##_Ok, Self##_Ok, Self##_Ok, Self##_Ok, Self##_Ok, \
      Self##_Ok, Self##_ShowView, Self##_HideView, Self##_Ok, Self##_OnCommand, Self##_OnTimer

FACE(ZxPlugIn, FromPlugIn)
FACE(ZxComponent, FromComponent)

static ZxHResult ZX_CALL Init(ZxPlugIn* self, ZxHostServices* h, ZxCardManager* cm, ZxSettingsStorage* s, ZxLogger* l) {
  (void)cm;
  (void)s;
  (void)l;
  PlugIn* p = FromPlugIn(self);
  /* Without a host Init stops before initDone is set, so such an object never writes a line. */
  if (!h) return ZX_E_FAIL;
  /* The tree items are registered under the component face, not the plug-in face, and the button
     and timer below use the same pointer. */
  void* owner = &p->component;
  h->vtbl->AddTreeItem(h, owner, 0, "Scanner", 1, 0, 0);
  /* Entering the item with keys 1, 0, 0 has to come before the next add, which makes "Channel 2"
     its child. */
  h->vtbl->EnterTreeItem(h, owner, 1, 0, 0);
  h->vtbl->AddTreeItemFormat(h, owner, 0, 2, 0, 0, "Channel %d", 2);
  /* The last three numbers are the keys of the child just added, 2, 0, 0, so the child is selected
     and not its parent. */
  h->vtbl->SelectTreeItem(h, owner, 1, 2, 0, 0);
  h->vtbl->ToolbarButton(h, &p->component, 0, 0, "Scan", 1, 0);
#ifndef FIP_NO_TIMER
  h->vtbl->StartTimer(h, &p->component, 7, 10);
#endif
  h->vtbl->ManageWindow(h, &p->window, 1, 1, 0);
  /* No card of ours on this page after all. */
  p->initDone = 1;
  /* Neither the items nor the registrations are taken back before the failure is returned, and h
     was not stored, so the plug-in cannot undo them later by itself. */
  return ZX_E_FAIL;
}

static ZxHResult ZX_CALL OnHostEvent(ZxPlugIn* self, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  (void)a;
  (void)b;
  (void)c;
  (void)d;
  (void)e;
  Reached(FromPlugIn(self), "OnHostEvent");
  return ZX_S_OK;
}

/* The window face is written by hand because its vtable has a different layout from the one
   FACE_SLOTS fills. */
static ZxHResult ZX_CALL W_QI(ZxWindowProvider* w, const ZxGuid* iid, void** out) {
  return QI(FromWindow(w), iid, out);
}
static uint32_t ZX_CALL W_AddRef(ZxWindowProvider* w) { return atomic_fetch_add(&FromWindow(w)->refs, 1) + 1; }
static uint32_t ZX_CALL W_Release(ZxWindowProvider* w) { return Rel(FromWindow(w)); }
static ZxHResult ZX_CALL W_Unused(ZxWindowProvider* w) {
  (void)w;
  return ZX_E_NOTIMPL;
}
static ZxWindow ZX_CALL W_GetWindow(ZxWindowProvider* w, int32_t key) {
  (void)key;
  Reached(FromWindow(w), "GetWindow");
  return 0;
}

/* Init, a do-nothing slot and OnHostEvent follow the fifteen common entries. The component vtable
   below ends with the common ones. */
static const ZxPlugInVtbl kPlugInVtbl = {FACE_SLOTS(ZxPlugIn), Init, ZxPlugIn_Ok, OnHostEvent};
static const ZxComponentVtbl kComponentVtbl = {FACE_SLOTS(ZxComponent)};
/* GetWindow sits in the twelfth slot, after the three reference functions and eight unused ones. */
static const ZxWindowProviderVtbl kWindowVtbl = {W_QI,     W_AddRef, W_Release, W_Unused, W_Unused, W_Unused,
                                                 W_Unused, W_Unused, W_Unused,  W_Unused, W_Unused, W_GetWindow};

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  if (!info) return 0;
  info->kind = ZX_KIND_PLUG_IN;
  strcpy(info->name, "FailPlugIn");
  strcpy(info->description, "A plug-in whose Init gives up after setting itself up");
  return 1;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  *out = NULL;
  /* The zeroed memory is what starts initDone at 0. */
  PlugIn* p = (PlugIn*)calloc(1, sizeof *p);
  if (!p) return ZX_E_FAIL;
  p->plugIn.vtbl = &kPlugInVtbl;
  p->component.vtbl = &kComponentVtbl;
  p->window.vtbl = &kWindowVtbl;
  atomic_init(&p->refs, 1);
  /* The count starts at 1 for this function itself. A successful QI makes it 2 and Rel brings it
     back to 1, the caller's reference. If QI refuses the id, Rel takes it to 0 and frees the
     struct, and out stays NULL. */
  ZxHResult hr = QI(p, iid, out);
  Rel(p);
  return hr;
}
