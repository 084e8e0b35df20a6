// A minimal card manager in C++: one video output, no hardware. Copy this folder to start one.
#include <zantrix/zantrix.h>

#include <atomic>
#include <cstdio>
#include <new>

namespace {

class SampleCard final : public zx::CardManager {
 public:
  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override {
    if (!iid || !out) return zx::E_FAIL;
    if (*iid == zx::IID_Unknown || *iid == zx::IID_Component || *iid == zx::IID_CardManager) {
      *out = static_cast<zx::CardManager*>(this);
      AddRef();
      return zx::S_OK;
    }
    *out = nullptr;
    return zx::E_NOINTERFACE;
  }
  // Counted atomically: Halt comes on a worker thread.
  uint32_t ZX_CALL AddRef() override { return ++refs_; }
  uint32_t ZX_CALL Release() override {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  zx::HResult ZX_CALL Init(zx::HostServices* host, const char* roles[4], const zx::ModelSummary* models,
                           int32_t modelCount, zx::SettingsStorage* settings, zx::Logger* log) override {
    int32_t interval = 40;  // kept when the page's settings file has no "FrameInterval"
    if (settings) settings->GetValue("FrameInterval", nullptr, nullptr, &interval);
    log_ = zx::RefPtr<zx::Logger>::Share(log);  // lent: keep a reference of our own
    if (log_) log_->Print("SampleCard: %d model(s), a frame every %d ms", int(modelCount), int(interval));
    return zx::S_OK;
  }
  // Asked twice: for the count (list null), then to fill the host's array of 16 pointers.
  zx::HResult ZX_CALL GetMedia(int32_t* count, zx::MediaDescriptor** list) override {
    if (list) list[0] = reinterpret_cast<zx::MediaDescriptor*>(&video_);
    if (count) *count = 1;
    return zx::S_OK;
  }

  zx::HResult ZX_CALL Prepare() override { return zx::S_OK; }
  zx::HResult ZX_CALL Unprepare() override { return zx::S_OK; }
  zx::HResult ZX_CALL Run() override { return zx::S_OK; }
  zx::HResult ZX_CALL Halt() override { return zx::S_OK; }  // on the page's worker thread
  zx::HResult ZX_CALL ApplySettings() override { return zx::S_OK; }
  zx::HResult ZX_CALL RunTest() override { return zx::S_OK; }
  zx::HResult ZX_CALL RestoreDefaults() override { return zx::S_OK; }
  int32_t ZX_CALL ShowView(zx::ZxWindow, zx::Rect, int32_t, int32_t, int32_t) override { return 1; }
  int32_t ZX_CALL HideView() override { return 1; }
  zx::HResult ZX_CALL Reserved12() override { return zx::E_NOTIMPL; }
  zx::HResult ZX_CALL OnCommand(int32_t, int32_t*) override { return zx::S_OK; }
  zx::HResult ZX_CALL OnTimer(int32_t) override { return zx::S_OK; }

 private:
  ~SampleCard() = default;  // only Release deletes
  std::atomic<uint32_t> refs_{1};
  zx::RefPtr<zx::Logger> log_;
  // The output in the SDK's media convention: the two fields the host reads, the record's
  // size, the picture's parameters; a card that captures points `frames` at its frame source.
  zx::MediaStream video_{
      zx::kMediaVideoStream, zx::kFormatYuy2, sizeof(zx::MediaStream), 640, 480, 640 * 2, 25, 1, 0, 0, nullptr,
      "CppSampleCard"};
};

}  // namespace

// No exception may leave an export or a slot: nothing here throws (new is nothrow).
ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  info->kind = zx::kCardManager;
  std::snprintf(info->name, sizeof info->name, "CppSampleCard");
  std::snprintf(info->description, sizeof info->description, "Sample card manager in C++");
  return 1;
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  auto* card = new (std::nothrow) SampleCard;
  if (!card) return zx::E_FAIL;
  zx::HResult hr = card->QueryInterface(iid, out);
  card->Release();  // the creation reference: the caller holds its own now, or none
  return hr;
}
