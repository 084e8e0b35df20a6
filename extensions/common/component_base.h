// What every module of ours is built on, shipped and demo alike: reference counting,
// QueryInterface, the information record, CreateInstance, log lines through the logger lent
// to Init, and the settings read the same way by all.
//
// A module defines one class derived from ComponentBase<its interface> (a filter: FilterBase,
// common/filter_base.h) and exports
//   GetZantrixExtDllInfo -> FillInfo(...)
//   CreateInstance       -> CreateComponent<TheClass>(iid, out)
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zantrix/zantrix.h"

namespace zantrix::ext {

inline constexpr int32_t kImageComponent = 20;  // the chip of the program's image strip

// Runs body and turns anything it throws into fail: nothing thrown leaves a slot.
template <typename R, typename F>
R Guarded(R fail, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fail;
  }
}

template <typename Iface>
struct InterfaceId;
template <>
struct InterfaceId<zx::CardManager> {
  static constexpr const zx::Guid& value = zx::IID_CardManager;
};
template <>
struct InterfaceId<zx::Filter> {
  static constexpr const zx::Guid& value = zx::IID_Filter;
};
template <>
struct InterfaceId<zx::PlugIn> {
  static constexpr const zx::Guid& value = zx::IID_PlugIn;
};

inline void CopyField(char* field, size_t size, const char* text) {
  std::strncpy(field, text, size - 1);
  field[size - 1] = '\0';
}

inline int32_t FillInfo(zx::ExtensionModule* info, int32_t kind, const char* name, const char* description) {
  if (!info) return 0;
  info->kind = kind;
  CopyField(info->name, sizeof info->name, name);
  CopyField(info->description, sizeof info->description, description);
  return 1;
}

// Reference counting and QueryInterface for the module's interface, Component and Unknown;
// every Component slot does nothing by default (QuietComponent). Settings and logger lent to
// Init are kept with a reference of our own and released with the object. The host pointer
// is kept without one: the page outlives its components, and a reference would not keep it
// longer.
template <typename Iface>
class ComponentBase : public zx::QuietComponent<Iface> {
 public:
  explicit ComponentBase(const char* name) : name_(name) {}
  ComponentBase(const ComponentBase&) = delete;
  ComponentBase& operator=(const ComponentBase&) = delete;
  virtual ~ComponentBase() {
    if (fileLog_) fileLog_->Release();
    if (log_) log_->Release();
    if (settings_) settings_->Release();
  }

  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override {
    if (!out) return zx::E_FAIL;
    if (iid && (*iid == zx::IID_Unknown || *iid == zx::IID_Component || *iid == InterfaceId<Iface>::value)) {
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

 protected:
  zx::Component* AsComponent() { return static_cast<zx::Component*>(static_cast<Iface*>(this)); }
  const char* name() const { return name_; }
  zx::HostServices* host() const { return host_; }
  zx::SettingsStorage* settings() const { return settings_; }
  zx::Logger* logger() const { return log_; }

  void Keep(zx::HostServices* host, zx::SettingsStorage* settings, zx::Logger* log) {
    host_ = host;
    if (settings && !settings_) (settings_ = settings)->AddRef();
    if (log && !log_) {
      (log_ = log)->AddRef();
      void* fileLog = nullptr;
      if (log->QueryInterface(&zx::IID_FileLog, &fileLog) == zx::S_OK) fileLog_ = static_cast<zx::FileLog*>(fileLog);
    }
  }

  // One line of the run's log file, keyed by our own Component pointer as the logger wants.
  void Log(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    if (!fileLog_) return;
    char text[512];  // the logger keeps 511 characters of a message
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fileLog_->Log(AsComponent(), level, "%s: %s", name_, text);
  }

  // A line for the run's log file and for the page's pane of the log window, which is what
  // an operator watches; without a level, an informational one. The logger takes calls from
  // any thread.
  void Say(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    va_list args;
    va_start(args, format);
    SayLine(level, format, args);
    va_end(args);
  }
  void Say(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    SayLine(zx::kLogInfo, format, args);
    va_end(args);
  }

  // An integer setting, or fallback when the store has none of that type by that name. The
  // type is asked first: a text or byte setting would be copied unbounded into our int.
  int32_t IntegerSetting(const char* key, int32_t fallback) const {
    int32_t type = 0, length = 0, value = fallback;
    if (!settings_ || settings_->GetValue(key, &type, &length, nullptr) != zx::S_OK || type != zx::kSettingInteger ||
        settings_->GetValue(key, nullptr, nullptr, &value) != zx::S_OK)
      return fallback;
    return value;
  }

  // A text setting, or "". The store copies a text whole, whatever its Length says (a file
  // written by hand often says 0), so capacity is to be far larger than any text the
  // setting may sensibly hold.
  std::string TextSetting(const char* key, size_t capacity) const {
    int32_t type = 0;
    if (!settings_ || settings_->GetValue(key, &type, nullptr, nullptr) != zx::S_OK || type != zx::kSettingText)
      return "";
    std::vector<char> text(capacity, '\0');
    if (settings_->GetValue(key, nullptr, nullptr, text.data()) != zx::S_OK) return "";
    text.back() = '\0';
    return text.data();
  }

 private:
  void SayLine(int32_t level, const char* format, va_list args) {
    char text[512];  // the logger keeps 511 characters of a message
    std::vsnprintf(text, sizeof text, format, args);
    if (fileLog_) fileLog_->Log(AsComponent(), level, "%s: %s", name_, text);
    if (log_) log_->Print("%s: %s", name_, text);
  }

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

}  // namespace zantrix::ext
