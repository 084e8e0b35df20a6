// Quiet doubles of what a page lends its modules, for the tests and benchmarks that drive a
// module without a page: services that answer as a page with nothing to show would, a logger
// whose lines go nowhere, and settings read from two tables. None is reference counted: each
// outlives the modules it is lent to. Derive from one to watch a call.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "zantrix/zantrix.h"

namespace zantrix::test {

// Every service answers as a page with nothing to show would: no timer, nothing forwarded
// anywhere. The tool bar buttons asked for are kept.
class QuietHost : public zx::HostServices {
 public:
  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override;
  uint32_t ZX_CALL AddRef() override { return 2; }
  uint32_t ZX_CALL Release() override { return 1; }
  int32_t ZX_CALL Reserved3() override { return 0; }
  int32_t ZX_CALL ForwardToFilters(int32_t, const int32_t*, int32_t) override { return 1; }
  int32_t ZX_CALL ForwardMediaEvent(int32_t, int32_t, int32_t, int32_t) override { return 1; }
  int32_t ZX_CALL ForwardMediaEvent2(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int32_t ZX_CALL Reserved7() override { return 0; }
  int32_t ZX_CALL Reserved8() override { return 0; }
  int32_t ZX_CALL AddTreeItem(void*, int32_t, const char*, int32_t, int32_t, int32_t) override { return 1; }
  int32_t ZX_CDECL AddTreeItemFormat(void*, int32_t, int32_t, int32_t, int32_t, const char*, ...) override { return 1; }
  int32_t ZX_CALL SelectTreeItem(void*, int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int32_t ZX_CALL EnterTreeItem(void*, int32_t, int32_t, int32_t) override { return 0; }
  int32_t ZX_CALL DeleteTreeItem(void*, int32_t, int32_t, int32_t) override { return 0; }
  int32_t ZX_CALL DeleteOwnerItems(void*) override { return 1; }
  int32_t ZX_CALL MoveInsertionPoint(int32_t) override { return 0; }
  int32_t ZX_CALL ManageWindow(void*, int32_t, int32_t, int32_t) override { return 0; }
  int32_t ZX_CALL ToolbarButton(zx::Component* owner, int32_t flags, int32_t image, const char* text,
                                int32_t checkStyle, int32_t pressed) override;
  int32_t ZX_CALL Reserved18() override { return 0; }
  int32_t ZX_CALL Reserved19() override { return 0; }
  zx::HResult ZX_CALL StartTimer(void*, int32_t, int32_t) override { return zx::E_FAIL; }
  zx::HResult ZX_CALL StopTimer(void*, int32_t) override { return zx::E_FAIL; }
  int32_t ZX_CALL ForwardToPlugIns(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }

  // The buttons asked for, in order: each one's text, or for a change of its state
  // ("flags 65536 pressed 0") the flags and the pressed state. Any thread.
  std::vector<std::string> Buttons() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> buttons_;
};

// A logger and file log whose lines go nowhere; a derived class sees each file-log line in
// Line, formatted. Any thread.
class QuietLogger : public zx::Logger, public zx::FileLog {
 public:
  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override;
  uint32_t ZX_CALL AddRef() override { return 2; }
  uint32_t ZX_CALL Release() override { return 1; }
  int32_t ZX_CALL ShowLogWindow(int32_t) override { return 0; }
  int32_t ZX_CDECL Print(const char*, ...) override { return 0; }
  int32_t ZX_CALL PrintRecord(const zx::LogRecord*) override { return 0; }
  int32_t ZX_CALL PrintValues(int32_t, int32_t, const char*, const char*) override { return 0; }
  zx::HResult ZX_CDECL Log(void* key, int32_t level, const char* format, ...) override;
  zx::HResult ZX_CDECL LogEx(void*, int32_t, int32_t, int32_t, const char*, ...) override { return zx::S_OK; }

 protected:
  virtual void Line(int32_t level, const char* text);
};

// Integer and text settings from the two tables; a write keeps nothing and answers E_NOTIMPL,
// as the program's store answers every write. GUI thread.
class QuietSettings : public zx::SettingsStorage {
 public:
  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override;
  uint32_t ZX_CALL AddRef() override { return 2; }
  uint32_t ZX_CALL Release() override { return 1; }
  zx::HResult ZX_CALL GetValue(const char* name, int32_t* type, int32_t* length, void* data) override;
  zx::HResult ZX_CALL SetValue(const char*, int32_t, int32_t, const void*) override { return zx::E_NOTIMPL; }
  zx::HResult ZX_CALL CreateSection(const char* name, zx::SettingsStorage** out) override;
  zx::HResult ZX_CALL OpenSection(const char* name, zx::SettingsStorage** out) override;
  zx::HResult ZX_CALL ReservedMethod() override { return zx::E_NOTIMPL; }

  std::map<std::string, int32_t> integers;
  std::map<std::string, std::string> texts;
};

}  // namespace zantrix::test
