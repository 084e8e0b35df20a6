#include "support/host_doubles.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zantrix::test {

zx::HResult ZX_CALL QuietHost::QueryInterface(const zx::Guid*, void** out) {
  if (out) *out = nullptr;
  return zx::E_NOINTERFACE;
}
uint32_t ZX_CALL QuietHost::AddRef() { return 2; }
uint32_t ZX_CALL QuietHost::Release() { return 1; }
int32_t ZX_CALL QuietHost::Reserved3() { return 0; }
int32_t ZX_CALL QuietHost::ForwardToFilters(int32_t, const int32_t*, int32_t) { return 1; }
int32_t ZX_CALL QuietHost::ForwardMediaEvent(int32_t, int32_t, int32_t, int32_t) { return 1; }
int32_t ZX_CALL QuietHost::ForwardMediaEvent2(int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t ZX_CALL QuietHost::Reserved7() { return 0; }
int32_t ZX_CALL QuietHost::Reserved8() { return 0; }
int32_t ZX_CALL QuietHost::AddTreeItem(void*, int32_t, const char*, int32_t, int32_t, int32_t) { return 1; }
int32_t ZX_CDECL QuietHost::AddTreeItemFormat(void*, int32_t, int32_t, int32_t, int32_t, const char*, ...) {
  return 1;
}
int32_t ZX_CALL QuietHost::SelectTreeItem(void*, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t ZX_CALL QuietHost::EnterTreeItem(void*, int32_t, int32_t, int32_t) { return 0; }
int32_t ZX_CALL QuietHost::DeleteTreeItem(void*, int32_t, int32_t, int32_t) { return 0; }
int32_t ZX_CALL QuietHost::DeleteOwnerItems(void*) { return 1; }
int32_t ZX_CALL QuietHost::MoveInsertionPoint(int32_t) { return 0; }
int32_t ZX_CALL QuietHost::ManageWindow(void*, int32_t, int32_t, int32_t) { return 0; }
int32_t ZX_CALL QuietHost::ToolbarButton(zx::Component*, int32_t flags, int32_t, const char* text, int32_t,
                                         int32_t pressed) {
  std::lock_guard<std::mutex> hold(lock_);
  buttons_.push_back(text ? std::string(text)
                          : "flags " + std::to_string(flags) + " pressed " + std::to_string(pressed));
  return 0;
}
int32_t ZX_CALL QuietHost::Reserved18() { return 0; }
int32_t ZX_CALL QuietHost::Reserved19() { return 0; }
zx::HResult ZX_CALL QuietHost::StartTimer(void*, int32_t, int32_t) { return zx::E_FAIL; }
zx::HResult ZX_CALL QuietHost::StopTimer(void*, int32_t) { return zx::E_FAIL; }
int32_t ZX_CALL QuietHost::ForwardToPlugIns(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

std::vector<std::string> QuietHost::Buttons() const {
  std::lock_guard<std::mutex> hold(lock_);
  return buttons_;
}

zx::HResult ZX_CALL QuietLogger::QueryInterface(const zx::Guid* iid, void** out) {
  if (!out) return zx::E_FAIL;
  if (iid && *iid == zx::IID_FileLog)
    *out = static_cast<zx::FileLog*>(this);
  else if (iid && (*iid == zx::IID_Logger || *iid == zx::IID_Unknown))
    *out = static_cast<zx::Logger*>(this);
  else
    return *out = nullptr, zx::E_NOINTERFACE;
  return zx::S_OK;
}
uint32_t ZX_CALL QuietLogger::AddRef() { return 2; }
uint32_t ZX_CALL QuietLogger::Release() { return 1; }
int32_t ZX_CALL QuietLogger::ShowLogWindow(int32_t) { return 0; }
int32_t ZX_CDECL QuietLogger::Print(const char*, ...) { return 0; }
int32_t ZX_CALL QuietLogger::PrintRecord(const zx::LogRecord*) { return 0; }
int32_t ZX_CALL QuietLogger::PrintValues(int32_t, int32_t, const char*, const char*) { return 0; }
zx::HResult ZX_CDECL QuietLogger::Log(void*, int32_t level, const char* format, ...) {
  char text[512];  // what the program's logger keeps of a message
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  Line(level, text);
  return zx::S_OK;
}
zx::HResult ZX_CDECL QuietLogger::LogEx(void*, int32_t, int32_t, int32_t, const char*, ...) { return zx::S_OK; }
void QuietLogger::Line(int32_t, const char*) {}

zx::HResult ZX_CALL QuietSettings::QueryInterface(const zx::Guid*, void** out) {
  if (out) *out = nullptr;
  return zx::E_NOINTERFACE;
}
uint32_t ZX_CALL QuietSettings::AddRef() { return 2; }
uint32_t ZX_CALL QuietSettings::Release() { return 1; }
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
    if (length) *length = static_cast<int32_t>(t->second.size() + 1);
    if (data) std::memcpy(data, t->second.c_str(), t->second.size() + 1);
    return zx::S_OK;
  }
  return zx::E_FAIL;
}
zx::HResult ZX_CALL QuietSettings::SetValue(const char*, int32_t, int32_t, const void*) { return zx::E_NOTIMPL; }
zx::HResult ZX_CALL QuietSettings::CreateSection(const char*, zx::SettingsStorage** out) {
  if (out) *out = nullptr;
  return zx::E_FAIL;
}
zx::HResult ZX_CALL QuietSettings::OpenSection(const char*, zx::SettingsStorage** out) {
  if (out) *out = nullptr;
  return zx::E_FAIL;
}
zx::HResult ZX_CALL QuietSettings::ReservedMethod() { return zx::E_NOTIMPL; }

}  // namespace zantrix::test
