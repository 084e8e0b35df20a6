// A minimal filter in C++: takes YUY2 video outputs, counts the values sent to it, and, when
// the card manager offers frames (the SDK's media convention), looks at the newest one each time.
#include <zantrix/zantrix.h>

#include <atomic>
#include <cstdio>
#include <new>

namespace {

class SampleFilter final : public zx::Filter {
 public:
  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override {
    if (!iid || !out) return zx::E_FAIL;
    if (*iid == zx::IID_Unknown || *iid == zx::IID_Component || *iid == zx::IID_Filter) {
      *out = static_cast<zx::Filter*>(this);
      AddRef();
      return zx::S_OK;
    }
    *out = nullptr;
    return zx::E_NOINTERFACE;
  }
  uint32_t ZX_CALL AddRef() override { return ++refs_; }
  uint32_t ZX_CALL Release() override {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  zx::HResult ZX_CALL Init(zx::HostServices*, zx::SettingsStorage*, zx::Logger* log, int32_t inputCount,
                           zx::MediaDescriptor** inputs) override {
    if (log) log->Print("SampleFilter: %d input(s)", int(inputCount));
    // Frames, when the card manager offers them (zantrix/frame_reader.h: SDK 1.2 frames from
    // any source). frames_.eventFd is readable after each frame, to poll on a thread of our
    // own; this sample does not.
    for (int32_t i = 0; inputs && i < inputCount && !frames_.source; ++i)
      zx_frame_reader_open(&frames_, zx_media_stream_of(reinterpret_cast<const ZxMediaDescriptor*>(inputs[i])), nullptr,
                           nullptr);
    return zx::S_OK;
  }
  // On the GUI thread, as every forwarded call: a forward from the card manager's capture thread
  // is carried there, and that thread waits until this returns. Keep it short.
  zx::HResult ZX_CALL OnMediaValues(int32_t count, const int32_t*, int32_t) override {
    received_ += count;
    zx::Frame frame{};
    if (zx_frame_reader_take(&frames_, zx::kTakeNewest, &frame) == zx::S_OK) {
      lastFrame_ = frame.sequence;  // frame.planes[p]: data, stride, size; frame.flags
      zx_frame_reader_give_back(&frames_, &frame);
    }
    return zx::S_OK;
  }
  zx::HResult ZX_CALL OnMediaEvent(int32_t, int32_t, int32_t, int32_t) override { return zx::S_OK; }
  zx::HResult ZX_CALL OnMediaEvent2(int32_t, int32_t, int32_t, int32_t) override { return zx::S_OK; }

  zx::HResult ZX_CALL Prepare() override { return zx::S_OK; }
  zx::HResult ZX_CALL Unprepare() override { return zx::S_OK; }
  zx::HResult ZX_CALL Run() override { return zx::S_OK; }
  zx::HResult ZX_CALL Halt() override { return zx::S_OK; }
  zx::HResult ZX_CALL ApplySettings() override { return zx::S_OK; }
  zx::HResult ZX_CALL RunTest() override { return zx::S_OK; }
  zx::HResult ZX_CALL RestoreDefaults() override { return zx::S_OK; }
  int32_t ZX_CALL ShowView(zx::ZxWindow, zx::Rect, int32_t, int32_t, int32_t) override { return 1; }
  int32_t ZX_CALL HideView() override { return 1; }
  zx::HResult ZX_CALL Reserved12() override { return zx::E_NOTIMPL; }
  zx::HResult ZX_CALL OnCommand(int32_t, int32_t*) override { return zx::S_OK; }
  zx::HResult ZX_CALL OnTimer(int32_t) override { return zx::S_OK; }

 private:
  ~SampleFilter() { zx_frame_reader_close(&frames_); }
  std::atomic<uint32_t> refs_{1};
  std::atomic<int32_t> received_{0};
  ZxFrameReader frames_{};  // subscribed to the first input with frames (frames_.source), or closed
  uint64_t lastFrame_ = 0;  // sequence number of the newest frame seen
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  info->kind = zx::kFilter;
  std::snprintf(info->name, sizeof info->name, "CppSampleFilter");
  std::snprintf(info->description, sizeof info->description, "Sample filter in C++");
  return 1;
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  auto* filter = new (std::nothrow) SampleFilter;
  if (!filter) return zx::E_FAIL;
  zx::HResult hr = filter->QueryInterface(iid, out);
  filter->Release();
  return hr;
}

// The formats this filter takes for a media type: YUY2 video, with or without a stream record.
ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count, int32_t* infos, int32_t) {
  if (zx::MediaKind(mediaType) != zx::kMediaVideo || !count || !infos) return 0;
  infos[0] = zx::kFormatYuy2;
  *count = 1;
  return 1;
}
