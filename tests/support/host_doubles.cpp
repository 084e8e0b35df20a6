/*
 * Holds the bodies that need more than a fixed answer. QuietHost keeps each tool bar request
 * behind a lock, which Buttons takes again to hand out a copy. QuietLogger formats a message on
 * the stack and passes it to the virtual Line, where a derived class can watch it. QuietSettings
 * looks a name up in integers first and then in texts, and fails when neither has it.
 */
#include "support/host_doubles.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zantrix::test {

zx::HResult ZX_CALL QuietHost::QueryInterface(const zx::Guid*, void** out) {
  if (out) *out = nullptr;
  return zx::E_NOINTERFACE;
}
int32_t ZX_CALL QuietHost::ToolbarButton(zx::Component*, int32_t flags, int32_t, const char* text, int32_t,
                                         int32_t pressed) {
  std::lock_guard<std::mutex> hold(lock_);
  // Only a null text is kept as flags and state; an empty text is kept as an empty string.
  buttons_.push_back(text ? std::string(text)
                          : "flags " + std::to_string(flags) + " pressed " + std::to_string(pressed));
  return 0;
}

std::vector<std::string> QuietHost::Buttons() const {
  std::lock_guard<std::mutex> hold(lock_);
  return buttons_;
}

zx::HResult ZX_CALL QuietLogger::QueryInterface(const zx::Guid* iid, void** out) {
  if (!out) return zx::E_FAIL;
  // The two bases lie at different addresses in the object, so each interface needs its own cast;
  // IID_Unknown gets the Logger side.
  if (iid && *iid == zx::IID_FileLog)
    *out = static_cast<zx::FileLog*>(this);
  else if (iid && (*iid == zx::IID_Logger || *iid == zx::IID_Unknown))
    *out = static_cast<zx::Logger*>(this);
  else
    return *out = nullptr, zx::E_NOINTERFACE;
  return zx::S_OK;
}
zx::HResult ZX_CDECL QuietLogger::Log(void*, int32_t level, const char* format, ...) {
  char text[512];  // what the program's logger keeps of a message
  va_list args;
  va_start(args, format);
  // Cuts the message at 511 characters and ends it with a zero.
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  Line(level, text);
  return zx::S_OK;
}
void QuietLogger::Line(int32_t, const char*) {}

zx::HResult ZX_CALL QuietSettings::QueryInterface(const zx::Guid*, void** out) {
  if (out) *out = nullptr;
  return zx::E_NOINTERFACE;
}
zx::HResult ZX_CALL QuietSettings::GetValue(const char* name, int32_t* type, int32_t* length, void* data) {
  if (!name) return zx::E_FAIL;
  if (auto i = integers.find(name); i != integers.end()) {
    if (type) *type = zx::kSettingInteger;
    if (length) *length = 4;
    if (data) std::memcpy(data, &i->second, 4);
    return zx::S_OK;
  }
  if (auto t = texts.find(name); t != texts.end()) {
    if (type) *type = zx::kSettingText;
    // The length counts the closing zero, so "abc" gives 4; data must have room for all of it.
    if (length) *length = static_cast<int32_t>(t->second.size() + 1);
    if (data) std::memcpy(data, t->second.c_str(), t->second.size() + 1);
    return zx::S_OK;
  }
  return zx::E_FAIL;
}
zx::HResult ZX_CALL QuietSettings::CreateSection(const char*, zx::SettingsStorage** out) {
  if (out) *out = nullptr;
  return zx::E_FAIL;
}
zx::HResult ZX_CALL QuietSettings::OpenSection(const char*, zx::SettingsStorage** out) {
  if (out) *out = nullptr;
  return zx::E_FAIL;
}

}  // namespace zantrix::test
