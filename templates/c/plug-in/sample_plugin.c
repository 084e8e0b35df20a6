/* A minimal plug-in in C: a tree item of its own under "Plug-Ins". */
#include <assert.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>

#include <zantrix/zantrix.h>

typedef struct SamplePlugIn {
  ZxPlugIn iface; /* first: the interface pointer is the object's address */
  atomic_uint refs;
} SamplePlugIn;

static SamplePlugIn* Of(ZxPlugIn* self) { return (SamplePlugIn*)self; }

static ZxHResult ZX_CALL QueryInterface(ZxPlugIn* self, const ZxGuid* iid, void** out) {
  if (!iid || !out) return ZX_E_FAIL;
  if (ZxGuidEqual(iid, &ZxIID_Unknown) || ZxGuidEqual(iid, &ZxIID_Component) || ZxGuidEqual(iid, &ZxIID_PlugIn)) {
    *out = self;
    self->vtbl->AddRef(self);
    return ZX_S_OK;
  }
  *out = NULL;
  return ZX_E_NOINTERFACE;
}
static uint32_t ZX_CALL AddRef(ZxPlugIn* self) { return atomic_fetch_add(&Of(self)->refs, 1) + 1; }
static uint32_t ZX_CALL Release(ZxPlugIn* self) {
  uint32_t left = atomic_fetch_sub(&Of(self)->refs, 1) - 1;
  if (left == 0) free(Of(self));
  return left;
}

/* host is lent: it is valid until the last Release, so a plug-in may keep it unreferenced. */
static ZxHResult ZX_CALL Init(ZxPlugIn* self, ZxHostServices* host, ZxCardManager* cardManager,
                              ZxSettingsStorage* settings, ZxLogger* log) {
  if (host) host->vtbl->AddTreeItem(host, self, 20, "Sample (C)", 0, 0, 0);
  return ZX_S_OK;
}
/* The item was selected: show a view in area (main window coordinates). Nonzero accepts. */
static int32_t ZX_CALL ShowView(ZxPlugIn* self, ZxWindow mainWindow, ZxRect area, int32_t key1, int32_t key2,
                                int32_t key3) {
  return 1;
}
/* Another item is about to be selected: nonzero lets it go. */
static int32_t ZX_CALL HideView(ZxPlugIn* self) { return 1; }
static ZxHResult ZX_CALL OnHostEvent(ZxPlugIn* self, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return ZX_S_OK;
}

static ZxHResult ZX_CALL Nothing(ZxPlugIn* self) { return ZX_S_OK; }
static ZxHResult ZX_CALL NotImplemented(ZxPlugIn* self) { return ZX_E_NOTIMPL; }
static ZxHResult ZX_CALL OnCommand(ZxPlugIn* self, int32_t subId, int32_t* state) { return ZX_S_OK; }
static ZxHResult ZX_CALL OnTimer(ZxPlugIn* self, int32_t value) { return ZX_S_OK; }

static const ZxPlugInVtbl kSlots = {
    .QueryInterface = QueryInterface,
    .AddRef = AddRef,
    .Release = Release,
    .Prepare = Nothing,
    .Unprepare = Nothing,
    .Run = Nothing,
    .Halt = Nothing,
    .ApplySettings = Nothing,
    .RunTest = Nothing,
    .RestoreDefaults = Nothing,
    .ShowView = ShowView,
    .HideView = HideView,
    .Reserved12 = NotImplemented,
    .OnCommand = OnCommand,
    .OnTimer = OnTimer,
    .Init = Init,
    .Reserved16 = NotImplemented,
    .OnHostEvent = OnHostEvent,
};

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  info->kind = ZX_KIND_PLUG_IN;
  snprintf(info->name, sizeof info->name, "CSamplePlugIn");
  snprintf(info->description, sizeof info->description, "Sample plug-in in C");
  return 1;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  /* No compiler warns about a slot left out of a designated initialiser: a debug build checks. */
  assert(ZX_FIRST_NULL_SLOT(kSlots) < 0);
  SamplePlugIn* plugIn = calloc(1, sizeof *plugIn);
  if (!plugIn) return ZX_E_FAIL;
  plugIn->iface.vtbl = &kSlots;
  atomic_init(&plugIn->refs, 1);
  ZxHResult hr = QueryInterface(&plugIn->iface, iid, out);
  Release(&plugIn->iface);
  return hr;
}
