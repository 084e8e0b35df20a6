// What our demo extensions share: reference counting, QueryInterface, the information
// record, CreateInstance, and a log line through the FileLog of the logger lent to Init.
//
// A demo module defines one class derived from DemoComponent<its interface> and exports
//   GetZantrixExtDllInfo -> FillInfo(...)
//   CreateInstance       -> CreateComponent<TheClass>(iid, out)
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "zantrix/zantrix.h"

namespace zantrix::demo {

// The media our card managers produce and our filters take.
inline constexpr int32_t kMediaVideo = 1;
inline constexpr int32_t kMediaAudio = 2;
inline constexpr int32_t kMediaStream = 3;

inline constexpr int32_t FourCc(char a, char b, char c, char d) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(a)) |
                              static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
                              static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
inline constexpr int32_t kFormatYuy2 = FourCc('Y', 'U', 'Y', '2');
inline constexpr int32_t kFormatNv12 = FourCc('N', 'V', '1', '2');
inline constexpr int32_t kFormatPcm16 = FourCc('P', 'C', 'M', ' ');
inline constexpr int32_t kFormatTransportStream = FourCc('M', 'P', '2', 'T');

inline constexpr int32_t kImageComponent = 20;  // the chip of the program's image strip

template <typename Iface> struct InterfaceId;
template <> struct InterfaceId<zx::CardManager> { static constexpr const zx::Guid& value = zx::IID_CardManager; };
template <> struct InterfaceId<zx::Filter> { static constexpr const zx::Guid& value = zx::IID_Filter; };
template <> struct InterfaceId<zx::PlugIn> { static constexpr const zx::Guid& value = zx::IID_PlugIn; };

inline void CopyField(char* field, size_t size, const char* text) {
  std::strncpy(field, text, size - 1);
  field[size - 1] = '\0';
}

inline int32_t FillInfo(zx::ExtensionModule* info, int32_t kind, const char* name,
                        const char* description) {
  if (!info) return 0;
  info->kind = kind;
  CopyField(info->name, sizeof info->name, name);
  CopyField(info->description, sizeof info->description, description);
  return 1;
}

// Reference counting and QueryInterface for the module's interface, Component and Unknown;
// every Component slot does nothing by default. Settings and logger lent to Init are kept
// with a reference of our own and released with the object. The host pointer is kept
// without one: the page outlives its components, and a reference would not keep it longer.
template <typename Iface>
class DemoComponent : public Iface {
 public:
  explicit DemoComponent(const char* name) : name_(name) {}
  DemoComponent(const DemoComponent&) = delete;
  DemoComponent& operator=(const DemoComponent&) = delete;
  virtual ~DemoComponent() {
    if (fileLog_) fileLog_->Release();
    if (log_) log_->Release();
    if (settings_) settings_->Release();
  }

  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override {
    if (!out) return zx::E_FAIL;
    if (iid && (*iid == zx::IID_Unknown || *iid == zx::IID_Component ||
                *iid == InterfaceId<Iface>::value)) {
      *out = static_cast<Iface*>(this);
      AddRef();
      return zx::S_OK;
    }
    *out = nullptr;
    return zx::E_NOINTERFACE;
  }
  uint32_t ZX_CALL AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t ZX_CALL Release() override {
    uint32_t now = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (now == 0) delete this;
    return now;
  }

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

 protected:
  zx::Component* AsComponent() { return static_cast<zx::Component*>(static_cast<Iface*>(this)); }
  const char* name() const { return name_; }
  zx::HostServices* host() const { return host_; }
  zx::SettingsStorage* settings() const { return settings_; }

  void Keep(zx::HostServices* host, zx::SettingsStorage* settings, zx::Logger* log) {
    host_ = host;
    if (settings && !settings_) (settings_ = settings)->AddRef();
    if (log && !log_) {
      (log_ = log)->AddRef();
      void* fileLog = nullptr;
      if (log->QueryInterface(&zx::IID_FileLog, &fileLog) == zx::S_OK)
        fileLog_ = static_cast<zx::FileLog*>(fileLog);
    }
  }

  // One line of the run's log file, keyed by our own Component pointer as the logger wants.
  void Log(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    if (!fileLog_) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fileLog_->Log(AsComponent(), level, "%s: %s", name_, text);
  }

  // An integer setting, or fallback when the store has none of that type by that name. The
  // type is asked first: a text or byte setting would be copied unbounded into our int.
  int32_t IntegerSetting(const char* key, int32_t fallback) const {
    int32_t type = 0, length = 0, value = fallback;
    if (!settings_ || settings_->GetValue(key, &type, &length, nullptr) != zx::S_OK ||
        type != zx::kSettingInteger || settings_->GetValue(key, nullptr, nullptr, &value) != zx::S_OK)
      return fallback;
    return value;
  }

 private:
  const char* name_;
  std::atomic<uint32_t> refs_{1};
  zx::HostServices* host_ = nullptr;  // Not owned.
  zx::SettingsStorage* settings_ = nullptr;
  zx::Logger* log_ = nullptr;
  zx::FileLog* fileLog_ = nullptr;
};

// CreateInstance for a module whose object is T: hands out the asked interface, or
// E_NOINTERFACE with *out null. Nothing thrown leaves it.
template <typename T>
zx::HResult CreateComponent(const zx::Guid* iid, void** out) {
  if (!out) return zx::E_FAIL;
  *out = nullptr;
  if (!iid) return zx::E_FAIL;
  try {
    T* object = new T;
    zx::HResult hr = object->QueryInterface(iid, out);
    object->Release();  // the creation reference; the caller holds the one from QueryInterface
    return hr;
  } catch (...) {
    return zx::E_FAIL;
  }
}

// One media output of a demo card manager.
struct MediaOutput {
  int32_t mediaType;
  int32_t format;
  const char* label;  // its tree item
};

// A card manager with up to four fixed media outputs, each shown as a tree item of its own.
class DemoCardManager : public DemoComponent<zx::CardManager> {
 public:
  static constexpr int kMaxOutputs = 4;

  DemoCardManager(const char* name, const MediaOutput* outputs, int count)
      : DemoComponent(name), count_(count < kMaxOutputs ? count : kMaxOutputs) {
    for (int i = 0; i < count_; ++i) {
      outputs_[i] = outputs[i];
      media_[i] = {outputs[i].mediaType, outputs[i].format};
    }
  }

  zx::HResult ZX_CALL Init(zx::HostServices* host, const char* roles[4],
                           const zx::ModelSummary* models, int32_t modelCount,
                           zx::SettingsStorage* settings, zx::Logger* log) override {
    Keep(host, settings, log);
    Log(zx::kLogInfo, "initialised for %d identified model(s), first DefModelID %d",
        static_cast<int>(modelCount), models && modelCount > 0 ? static_cast<int>(models[0].DefModelID) : 0);
    for (int i = 0; roles && i < 4; ++i)
      if (roles[i]) Log(zx::kLogInfo, "role %d served by %s", 1 << i, roles[i]);
    if (host)
      for (int i = 0; i < count_; ++i) host->AddTreeItem(AsComponent(), kImageComponent, outputs_[i].label, i, 0, 0);
    return zx::S_OK;
  }

  zx::HResult ZX_CALL GetMedia(int32_t* count, zx::MediaDescriptor** list) override {
    if (!count) return zx::E_FAIL;
    if (list)
      for (int i = 0; i < count_ && i < zx::kMaxMediaOutputs; ++i) list[i] = &media_[i];
    *count = count_;
    return zx::S_OK;
  }

  zx::HResult ZX_CALL Prepare() override { return Step("prepared"); }
  zx::HResult ZX_CALL Run() override { return Step("running"); }
  zx::HResult ZX_CALL Halt() override { return Step("halted"); }
  zx::HResult ZX_CALL Unprepare() override { return Step("unprepared"); }

  int32_t ZX_CALL ShowView(zx::ZxWindow, zx::Rect, int32_t key1, int32_t, int32_t) override {
    if (key1 >= 0 && key1 < count_) Log(zx::kLogInfo, "showing %s", outputs_[key1].label);
    return 1;
  }

 protected:
  zx::HResult Step(const char* what) {
    Log(zx::kLogInfo, "%s", what);
    return zx::S_OK;
  }

 private:
  int count_;
  MediaOutput outputs_[kMaxOutputs] = {};
  // Handed to the host and on to the filters: they stay valid as long as we live.
  zx::MediaDescriptor media_[kMaxOutputs] = {};
};

// The media types a filter takes, each with the formats it accepts.
struct AcceptedMedia {
  int32_t mediaType;
  int32_t formats[4];
  int32_t formatCount;
};

// GetInputMediaInfos over a table: the formats for the asked type, at most the host's 32.
inline int32_t AnswerMediaInfos(const AcceptedMedia* table, int rows, int32_t mediaType,
                                int32_t* count, int32_t* infos) {
  if (!count) return 0;
  *count = 0;
  for (int r = 0; r < rows; ++r) {
    if (table[r].mediaType != mediaType) continue;
    int32_t n = table[r].formatCount < zx::kMaxInputMediaInfos ? table[r].formatCount : zx::kMaxInputMediaInfos;
    for (int32_t k = 0; infos && k < n; ++k) infos[k] = table[r].formats[k];
    *count = infos ? n : 0;
    return *count > 0;
  }
  return 0;
}

// A filter that remembers the inputs it was connected to and logs what reaches them.
class DemoFilter : public DemoComponent<zx::Filter> {
 public:
  explicit DemoFilter(const char* name) : DemoComponent(name) {}

  zx::HResult ZX_CALL Init(zx::HostServices* host, zx::SettingsStorage* settings, zx::Logger* log,
                           int32_t inputCount, zx::MediaDescriptor** inputs) override {
    Keep(host, settings, log);
    inputCount_ = 0;
    for (int32_t i = 0; inputs && i < inputCount && i < zx::kMaxMediaOutputs; ++i)
      if (inputs[i]) inputs_[inputCount_++] = inputs[i];
    Log(zx::kLogInfo, "connected to %d input(s)", inputCount_);
    for (int32_t i = 0; i < inputCount_; ++i)
      Log(zx::kLogInfo, "input %d: media %d, format 0x%08X", i, inputs_[i]->mediaType,
          static_cast<unsigned>(inputs_[i]->format));
    return zx::S_OK;
  }

  zx::HResult ZX_CALL OnMediaValues(int32_t count, const int32_t* values, int32_t arg) override {
    for (int32_t i = 0; values && i < count && i < inputCount_; ++i)
      Log(zx::kLogInfo, "input %d value %d (arg %d)", i, values[i], arg);
    return zx::S_OK;
  }
  zx::HResult ZX_CALL OnMediaEvent(int32_t inputIndex, int32_t a, int32_t b, int32_t c) override {
    Log(zx::kLogInfo, "event on input %d: %d %d %d", inputIndex, a, b, c);
    return zx::S_OK;
  }
  zx::HResult ZX_CALL OnMediaEvent2(int32_t inputIndex, int32_t a, int32_t b, int32_t c) override {
    Log(zx::kLogInfo, "event 2 on input %d: %d %d %d", inputIndex, a, b, c);
    return zx::S_OK;
  }

 protected:
  int32_t inputCount() const { return inputCount_; }
  const zx::MediaDescriptor* input(int32_t i) const { return inputs_[i]; }  // Not owned.

 private:
  int32_t inputCount_ = 0;
  zx::MediaDescriptor* inputs_[zx::kMaxMediaOutputs] = {};  // the card manager's; Not owned.
};

}  // namespace zantrix::demo
