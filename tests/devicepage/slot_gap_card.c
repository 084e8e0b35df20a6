/* A card manager in C whose author forgot slots: its tables are filled with designated
   initialisers, and the compiler said nothing about the ones left out. One struct holds its
   faces: the card manager (complete), a Component without AddRef, RunTest, HideView,
   OnCommand and OnTimer, a view provider without CreateView, a window provider without
   GetWindow, and a second, complete Component that serves as a timer client of its own.

   Its Init puts an item owned by its Component into the tree, a button on the tool bar, starts
   a timer with its Component as the client and another with the complete one, and lists its
   window; its Component's Run asks for that window to be raised. The complete timer's second
   tick makes the file SlotGapCard.ticked in the working folder: by then the other timer,
   started first with a tenth of the interval, has ticked. */
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include "zantrix/zantrix.h"

typedef struct Card {
  ZxCardManager card;
  ZxComponent component;
  ZxViewProvider views;
  ZxWindowProvider window;
  ZxComponent ticker;
  atomic_uint refs;
  ZxHostServices* host; /* lent by Init; valid while the page lives */
  int ticks;
} Card;

#define OF(face, p) ((Card*)((char*)(p)-offsetof(Card, face)))

static ZxHResult QI(Card* c, const ZxGuid* iid, void** out) {
  if (!out) return ZX_E_FAIL;
  if (ZxGuidEqual(iid, &ZxIID_Unknown) || ZxGuidEqual(iid, &ZxIID_CardManager))
    *out = &c->card;
  else if (ZxGuidEqual(iid, &ZxIID_Component))
    *out = &c->component;
  else if (ZxGuidEqual(iid, &ZxIID_ViewProvider))
    *out = &c->views;
  else {
    *out = NULL;
    return ZX_E_NOINTERFACE;
  }
  atomic_fetch_add(&c->refs, 1);
  return ZX_S_OK;
}
static uint32_t AddRefOf(Card* c) { return atomic_fetch_add(&c->refs, 1) + 1; }
static uint32_t ReleaseOf(Card* c) {
  uint32_t left = atomic_fetch_sub(&c->refs, 1) - 1;
  if (left == 0) free(c);
  return left;
}

/* --- the card manager: every slot there ----------------------------------------------- */

static ZxHResult ZX_CALL Card_QI(ZxCardManager* s, const ZxGuid* iid, void** out) { return QI(OF(card, s), iid, out); }
static uint32_t ZX_CALL Card_AddRef(ZxCardManager* s) { return AddRefOf(OF(card, s)); }
static uint32_t ZX_CALL Card_Release(ZxCardManager* s) { return ReleaseOf(OF(card, s)); }
static ZxHResult ZX_CALL Card_Ok(ZxCardManager* s) {
  (void)s;
  return ZX_S_OK;
}
static int32_t ZX_CALL Card_ShowView(ZxCardManager* s, ZxWindow w, ZxRect a, int32_t k1, int32_t k2, int32_t k3) {
  (void)s, (void)w, (void)a, (void)k1, (void)k2, (void)k3;
  return 1;
}
static int32_t ZX_CALL Card_HideView(ZxCardManager* s) {
  (void)s;
  return 1;
}
static ZxHResult ZX_CALL Card_OnCommand(ZxCardManager* s, int32_t id, int32_t* state) {
  (void)s, (void)id, (void)state;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Card_OnTimer(ZxCardManager* s, int32_t value) {
  (void)s, (void)value;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Card_Init(ZxCardManager* s, ZxHostServices* host, const char* roles[4],
                                   const ZxModelSummary* models, int32_t modelCount, ZxSettingsStorage* settings,
                                   ZxLogger* log) {
  (void)roles, (void)models, (void)modelCount, (void)settings, (void)log;
  Card* c = OF(card, s);
  c->host = host;
  host->vtbl->AddTreeItem(host, &c->component, 0, "Gap view", 1, 0, 0);
  host->vtbl->ToolbarButton(host, &c->component, 0, 0, "Gap", 1, 0);
  host->vtbl->StartTimer(host, &c->component, 1, 10);
  host->vtbl->StartTimer(host, &c->ticker, 2, 100);
  host->vtbl->ManageWindow(host, &c->window, 7, 1, 0); /* append */
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Card_GetMedia(ZxCardManager* s, int32_t* count, ZxMediaDescriptor** list) {
  (void)s, (void)list;
  if (count) *count = 0;
  return ZX_S_OK;
}

static const ZxCardManagerVtbl kCardSlots = {
    .QueryInterface = Card_QI,
    .AddRef = Card_AddRef,
    .Release = Card_Release,
    .Prepare = Card_Ok,
    .Unprepare = Card_Ok,
    .Run = Card_Ok,
    .Halt = Card_Ok,
    .ApplySettings = Card_Ok,
    .RunTest = Card_Ok,
    .RestoreDefaults = Card_Ok,
    .ShowView = Card_ShowView,
    .HideView = Card_HideView,
    .Reserved12 = Card_Ok,
    .OnCommand = Card_OnCommand,
    .OnTimer = Card_OnTimer,
    .Init = Card_Init,
    .GetMedia = Card_GetMedia,
};

/* --- its Component: four slots forgotten ------------------------------------------------ */

static ZxHResult ZX_CALL Comp_QI(ZxComponent* s, const ZxGuid* iid, void** out) {
  return QI(OF(component, s), iid, out);
}
static uint32_t ZX_CALL Comp_Release(ZxComponent* s) { return ReleaseOf(OF(component, s)); }
static ZxHResult ZX_CALL Comp_Ok(ZxComponent* s) {
  (void)s;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Comp_Run(ZxComponent* s) {
  Card* c = OF(component, s);
  c->host->vtbl->ManageWindow(c->host, &c->window, 7, 4, 1); /* raise */
  return ZX_S_OK;
}
static int32_t ZX_CALL Comp_ShowView(ZxComponent* s, ZxWindow w, ZxRect a, int32_t k1, int32_t k2, int32_t k3) {
  (void)s, (void)w, (void)a, (void)k1, (void)k2, (void)k3;
  return 1;
}

static const ZxComponentVtbl kComponentSlots = {
    .QueryInterface = Comp_QI,
    .Release = Comp_Release,
    .Prepare = Comp_Ok,
    .Unprepare = Comp_Ok,
    .Run = Comp_Run,
    .Halt = Comp_Ok,
    .ApplySettings = Comp_Ok,
    .RestoreDefaults = Comp_Ok,
    .ShowView = Comp_ShowView,
    .Reserved12 = Comp_Ok,
};

/* --- its timer of its own: complete ------------------------------------------------------ */

static ZxHResult ZX_CALL Tick_QI(ZxComponent* s, const ZxGuid* iid, void** out) { return QI(OF(ticker, s), iid, out); }
static uint32_t ZX_CALL Tick_AddRef(ZxComponent* s) { return AddRefOf(OF(ticker, s)); }
static uint32_t ZX_CALL Tick_Release(ZxComponent* s) { return ReleaseOf(OF(ticker, s)); }
static int32_t ZX_CALL Tick_HideView(ZxComponent* s) {
  (void)s;
  return 1;
}
static ZxHResult ZX_CALL Tick_OnCommand(ZxComponent* s, int32_t id, int32_t* state) {
  (void)s, (void)id, (void)state;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Tick_OnTimer(ZxComponent* s, int32_t value) {
  (void)value;
  Card* c = OF(ticker, s);
  if (++c->ticks == 2) {
    FILE* f = fopen("SlotGapCard.ticked", "w");
    if (f) fclose(f);
  }
  return ZX_S_OK;
}

static const ZxComponentVtbl kTickerSlots = {
    .QueryInterface = Tick_QI,
    .AddRef = Tick_AddRef,
    .Release = Tick_Release,
    .Prepare = Comp_Ok,
    .Unprepare = Comp_Ok,
    .Run = Comp_Ok,
    .Halt = Comp_Ok,
    .ApplySettings = Comp_Ok,
    .RunTest = Comp_Ok,
    .RestoreDefaults = Comp_Ok,
    .ShowView = Comp_ShowView,
    .HideView = Tick_HideView,
    .Reserved12 = Comp_Ok,
    .OnCommand = Tick_OnCommand,
    .OnTimer = Tick_OnTimer,
};

/* --- its views: CreateView forgotten ---------------------------------------------------- */

static ZxHResult ZX_CALL View_QI(ZxViewProvider* s, const ZxGuid* iid, void** out) {
  return QI(OF(views, s), iid, out);
}
static uint32_t ZX_CALL View_AddRef(ZxViewProvider* s) { return AddRefOf(OF(views, s)); }
static uint32_t ZX_CALL View_Release(ZxViewProvider* s) { return ReleaseOf(OF(views, s)); }
static int32_t ZX_CALL View_Count(ZxViewProvider* s) {
  (void)s;
  return 1;
}
static ZxHResult ZX_CALL View_Index(ZxViewProvider* s, int32_t index) {
  (void)s, (void)index;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL View_Move(ZxViewProvider* s, int32_t index, ZxRect area) {
  (void)s, (void)index, (void)area;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL View_Info(ZxViewProvider* s, int32_t index, ZxViewInfo* info) {
  (void)s, (void)index;
  snprintf(info->caption, sizeof info->caption, "Gap");
  return ZX_S_OK;
}
static ZxHResult ZX_CALL View_Show(ZxViewProvider* s, int32_t index, int32_t show) {
  (void)s, (void)index, (void)show;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL View_Reserved(ZxViewProvider* s) {
  (void)s;
  return ZX_E_NOTIMPL;
}

static const ZxViewProviderVtbl kViewSlots = {
    .QueryInterface = View_QI,
    .AddRef = View_AddRef,
    .Release = View_Release,
    .GetViewCount = View_Count,
    .Reserved4 = View_Reserved,
    .Reserved5 = View_Reserved,
    .DestroyView = View_Index,
    .MovePanelView = View_Move,
    .GetViewInfo = View_Info,
    .ShowPanelView = View_Show,
};

/* --- its window: only the Unknown slots ------------------------------------------------- */

static ZxHResult ZX_CALL Win_QI(ZxWindowProvider* s, const ZxGuid* iid, void** out) {
  return QI(OF(window, s), iid, out);
}
static uint32_t ZX_CALL Win_AddRef(ZxWindowProvider* s) { return AddRefOf(OF(window, s)); }
static uint32_t ZX_CALL Win_Release(ZxWindowProvider* s) { return ReleaseOf(OF(window, s)); }

static const ZxWindowProviderVtbl kWindowSlots = {
    .QueryInterface = Win_QI,
    .AddRef = Win_AddRef,
    .Release = Win_Release,
};

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  info->kind = ZX_KIND_CARD_MANAGER;
  snprintf(info->name, sizeof info->name, "SlotGapCard");
  snprintf(info->description, sizeof info->description, "A card manager in C with slots left null");
  return 1;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  Card* c = calloc(1, sizeof *c);
  if (!c) return ZX_E_FAIL;
  c->card.vtbl = &kCardSlots;
  c->component.vtbl = &kComponentSlots;
  c->views.vtbl = &kViewSlots;
  c->window.vtbl = &kWindowSlots;
  c->ticker.vtbl = &kTickerSlots;
  atomic_init(&c->refs, 1);
  ZxHResult hr = QI(c, iid, out);
  ReleaseOf(c);
  return hr;
}
