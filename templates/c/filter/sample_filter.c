/* A minimal filter in C: takes YUY2 video outputs, counts the values sent to it, and, when the
   card manager offers frames (the SDK's media convention), looks at the newest one each time. */
#include <assert.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>

#include <zantrix/zantrix.h>

typedef struct SampleFilter {
  ZxFilter iface; /* first: the interface pointer is the object's address */
  atomic_uint refs;
  atomic_int received;
  ZxFrameReader frames; /* subscribed to the first input with frames (frames.source), or closed */
  uint64_t lastFrame;   /* sequence number of the newest frame seen */
} SampleFilter;

static SampleFilter* Of(ZxFilter* self) { return (SampleFilter*)self; }

static ZxHResult ZX_CALL QueryInterface(ZxFilter* self, const ZxGuid* iid, void** out) {
  if (!iid || !out) return ZX_E_FAIL;
  if (ZxGuidEqual(iid, &ZxIID_Unknown) || ZxGuidEqual(iid, &ZxIID_Component) || ZxGuidEqual(iid, &ZxIID_Filter)) {
    *out = self;
    self->vtbl->AddRef(self);
    return ZX_S_OK;
  }
  *out = NULL;
  return ZX_E_NOINTERFACE;
}
static uint32_t ZX_CALL AddRef(ZxFilter* self) { return atomic_fetch_add(&Of(self)->refs, 1) + 1; }
static uint32_t ZX_CALL Release(ZxFilter* self) {
  uint32_t left = atomic_fetch_sub(&Of(self)->refs, 1) - 1;
  if (left) return left;
  zx_frame_reader_close(&Of(self)->frames);
  free(Of(self));
  return 0;
}

static ZxHResult ZX_CALL Init(ZxFilter* self, ZxHostServices* host, ZxSettingsStorage* settings, ZxLogger* log,
                              int32_t inputCount, ZxMediaDescriptor** inputs) {
  if (log) log->vtbl->Print(log, "SampleFilter: %d input(s)", (int)inputCount);
  /* Frames, when the card manager offers them (zantrix/frame_reader.h: SDK 1.2 frames from any
     source). frames.eventFd is readable after each frame, to poll on a thread of our own;
     this sample does not. */
  for (int32_t i = 0; inputs && i < inputCount && !Of(self)->frames.source; ++i)
    zx_frame_reader_open(&Of(self)->frames, zx_media_stream_of(inputs[i]), NULL, NULL);
  return ZX_S_OK;
}
/* On the GUI thread, as every forwarded call: a forward from the card manager's capture thread
   is carried there, and that thread waits until this returns. Keep it short. */
static ZxHResult ZX_CALL OnMediaValues(ZxFilter* self, int32_t count, const int32_t* values, int32_t arg) {
  atomic_fetch_add(&Of(self)->received, count);
  ZxFrame frame;
  if (zx_frame_reader_take(&Of(self)->frames, ZX_TAKE_NEWEST, &frame) == ZX_S_OK) {
    Of(self)->lastFrame = frame.sequence; /* frame.planes[p]: data, stride, size; frame.flags */
    zx_frame_reader_give_back(&Of(self)->frames, &frame);
  }
  return ZX_S_OK;
}
static ZxHResult ZX_CALL OnMediaEvent(ZxFilter* self, int32_t inputIndex, int32_t a, int32_t b, int32_t c) {
  return ZX_S_OK;
}

static ZxHResult ZX_CALL Nothing(ZxFilter* self) { return ZX_S_OK; }
static ZxHResult ZX_CALL NotImplemented(ZxFilter* self) { return ZX_E_NOTIMPL; }
static int32_t ZX_CALL ShowView(ZxFilter* self, ZxWindow mainWindow, ZxRect area, int32_t key1, int32_t key2,
                                int32_t key3) {
  return 1;
}
static int32_t ZX_CALL HideView(ZxFilter* self) { return 1; }
static ZxHResult ZX_CALL OnCommand(ZxFilter* self, int32_t subId, int32_t* state) { return ZX_S_OK; }
static ZxHResult ZX_CALL OnTimer(ZxFilter* self, int32_t value) { return ZX_S_OK; }

static const ZxFilterVtbl kSlots = {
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
    .OnMediaValues = OnMediaValues,
    .OnMediaEvent = OnMediaEvent,
    .OnMediaEvent2 = OnMediaEvent,
};

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  info->kind = ZX_KIND_FILTER;
  snprintf(info->name, sizeof info->name, "CSampleFilter");
  snprintf(info->description, sizeof info->description, "Sample filter in C");
  return 1;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  /* No compiler warns about a slot left out of a designated initialiser: a debug build checks. */
  assert(ZX_FIRST_NULL_SLOT(kSlots) < 0);
  SampleFilter* filter = calloc(1, sizeof *filter);
  if (!filter) return ZX_E_FAIL;
  filter->iface.vtbl = &kSlots;
  atomic_init(&filter->refs, 1);
  atomic_init(&filter->received, 0);
  ZxHResult hr = QueryInterface(&filter->iface, iid, out);
  Release(&filter->iface);
  return hr;
}

/* The formats this filter takes for a media type: YUY2 video, with or without a stream record. */
ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count, int32_t* infos, int32_t reserved) {
  if (ZX_MEDIA_KIND(mediaType) != ZX_MEDIA_VIDEO || !count || !infos) return 0;
  infos[0] = ZX_FORMAT_YUY2;
  *count = 1;
  return 1;
}
