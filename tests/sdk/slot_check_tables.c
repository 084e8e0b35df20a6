/* Tables of slots as a C author fills them, with designated initialisers: one whole, one with
   a slot left out. Compiled as strict C11. */
#include "zantrix/zantrix.h"

/* This function and those after it only give the tables non-null addresses of the right signature;
   nothing here calls them through a table. */
static ZxHResult ZX_CALL Qi(ZxFilter* self, const ZxGuid* iid, void** out) {
  (void)self, (void)iid, (void)out;
  return ZX_E_NOINTERFACE;
}
/* Fills both AddRef and Release, which share a signature; no count is kept. */
static uint32_t ZX_CALL Count(ZxFilter* self) {
  (void)self;
  return 1;
}
/* Fills every slot that takes nothing but the object and returns a result, RunTest among them. */
static ZxHResult ZX_CALL Ok(ZxFilter* self) {
  (void)self;
  return ZX_S_OK;
}
static int32_t ZX_CALL Show(ZxFilter* self, ZxWindow w, ZxRect a, int32_t k1, int32_t k2, int32_t k3) {
  (void)self, (void)w, (void)a, (void)k1, (void)k2, (void)k3;
  return 1;
}
static int32_t ZX_CALL Hide(ZxFilter* self) {
  (void)self;
  return 1;
}
static ZxHResult ZX_CALL Command(ZxFilter* self, int32_t id, int32_t* state) {
  (void)self, (void)id, (void)state;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Tick(ZxFilter* self, int32_t value) {
  (void)self, (void)value;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Init(ZxFilter* self, ZxHostServices* host, ZxSettingsStorage* settings, ZxLogger* log,
                              int32_t count, ZxMediaDescriptor** inputs) {
  (void)self, (void)host, (void)settings, (void)log, (void)count, (void)inputs;
  return ZX_S_OK;
}
static ZxHResult ZX_CALL Values(ZxFilter* self, int32_t count, const int32_t* values, int32_t arg) {
  (void)self, (void)count, (void)values, (void)arg;
  return ZX_S_OK;
}
/* Fills both OnMediaEvent and OnMediaEvent2. */
static ZxHResult ZX_CALL Event(ZxFilter* self, int32_t input, int32_t a, int32_t b, int32_t c) {
  (void)self, (void)input, (void)a, (void)b, (void)c;
  return ZX_S_OK;
}

/* The reference table, with every slot set. Counting from 0, QueryInterface is slot 0, RunTest
   slot 8 and OnMediaEvent2 slot 18. */
static const ZxFilterVtbl kWhole = {
    .QueryInterface = Qi,
    .AddRef = Count,
    .Release = Count,
    .Prepare = Ok,
    .Unprepare = Ok,
    .Run = Ok,
    .Halt = Ok,
    .ApplySettings = Ok,
    .RunTest = Ok,
    .RestoreDefaults = Ok,
    .ShowView = Show,
    .HideView = Hide,
    .Reserved12 = Ok,
    .OnCommand = Command,
    .OnTimer = Tick,
    .Init = Init,
    .OnMediaValues = Values,
    .OnMediaEvent = Event,
    .OnMediaEvent2 = Event,
};

/* RunTest forgotten. */
static const ZxFilterVtbl kNoRunTest = {
    .QueryInterface = Qi,
    .AddRef = Count,
    .Release = Count,
    .Prepare = Ok,
    .Unprepare = Ok,
    .Run = Ok,
    .Halt = Ok,
    .ApplySettings = Ok,
    .RestoreDefaults = Ok,
    .ShowView = Show,
    .HideView = Hide,
    .Reserved12 = Ok,
    .OnCommand = Command,
    .OnTimer = Tick,
    .Init = Init,
    .OnMediaValues = Values,
    .OnMediaEvent = Event,
    .OnMediaEvent2 = Event,
};

/* 0: the whole table; 1: the one without RunTest; 2 and 3: the whole one without its first
   and without its last slot. */
int zx_test_first_null_slot(int table) {
  /* A local copy, because kWhole is const and has to stay whole for the other cases. */
  ZxFilterVtbl copy = kWhole;
  switch (table) {
    case 0: return ZX_FIRST_NULL_SLOT(kWhole);
    /* C sets a member left out of a designated initialiser to null, so this finds slot 8 without
       any assignment. */
    case 1: return ZX_FIRST_NULL_SLOT(kNoRunTest);
    /* The lower edge: a search that began at slot 1 would miss it. */
    case 2: copy.QueryInterface = NULL; return ZX_FIRST_NULL_SLOT(copy);
    /* The upper edge: a search that stopped one slot early would call this table whole. */
    case 3: copy.OnMediaEvent2 = NULL; return ZX_FIRST_NULL_SLOT(copy);
    /* Neither a slot index nor the -1 of a whole table, so an unknown number cannot pass for an
       answer. */
    default: return -2;
  }
}
