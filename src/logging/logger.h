// One device page's logger: free text for the page's pane of the log window (Logger) and
// levelled, time-stamped lines for the run's log file (FileLog), on one object with one
// reference count. Every slot may be called on any thread.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "logging/log_state.h"
#include "logging/logger_owner.h"
#include "platform/clock.h"
#include "zantrix/logger.h"

namespace zantrix::logging {

// The logger's way to its owner. A component may keep the logger beyond the owner's life, so
// the owner withdraws through Detach: once it returns, no call reaches the owner any more.
class LoggerOwnerLink {
 public:
  explicit LoggerOwnerLink(LoggerOwner* owner) : owner_(owner) {}
  // Waits for a lookup that is running on another thread.
  void Detach();
  // The owner's answer; null once detached.
  const zx::ExtensionModule* FindComponentModule(void* key);

 private:
  std::mutex mutex_;
  LoggerOwner* owner_;  // Not owned.
};

class Logger final : public zx::Logger, public zx::FileLog {
 public:
  static constexpr size_t kNameSize = 32;      // the name field, terminator included
  static constexpr size_t kLineSize = 512;     // one file line, prefix and CR LF included
  static constexpr size_t kMessageSize = 512;  // the formatted message of a file line
  static constexpr size_t kPrintSize = 512;    // Print: text and CR LF
  static constexpr size_t kValuesSize = 256;   // PrintValues: text and CR LF

  // Count 1. Asks the log window for a pane named after the whole name (no window, or no
  // room in it: no pane, and the window calls do nothing); keeps 31 characters of it.
  // owner is not owned and answers who is calling; clock and state must outlive the logger.
  Logger(const char* name, LoggerOwner* owner, const platform::Clock& clock = platform::DefaultClock(),
         LogState& state = TheLogState());

  // Unknown, shared by both interfaces. IUnknown answers with the Logger face.
  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override;
  uint32_t ZX_CALL AddRef() override;
  uint32_t ZX_CALL Release() override;

  // Logger
  int32_t ZX_CALL ShowLogWindow(int32_t show) override;
  int32_t ZX_CDECL Print(const char* format, ...) override;
  int32_t ZX_CALL PrintRecord(const zx::LogRecord* record) override;
  int32_t ZX_CALL PrintValues(int32_t a, int32_t b, const char* text1, const char* text2) override;

  // FileLog
  zx::HResult ZX_CDECL Log(void* key, int32_t level, const char* format, ...) override;
  zx::HResult ZX_CDECL LogEx(void* key, int32_t level, int32_t withPrefix, int32_t withNewline, const char* format,
                             ...) override;

  int32_t pane() const { return pane_; }
  // What the owner keeps to detach itself from this logger.
  const std::shared_ptr<LoggerOwnerLink>& ownerLink() const { return owner_; }
  const char* name() const { return name_; }

  // The name written for a level: "ERR ", "WARN", "INFO"; others "L" and the number.
  static void LevelName(int32_t level, char (&out)[8]);

  // The logger name of the program's own lines (WriteProgramLine).
  static constexpr const char* kProgramLoggerName = "Zantrix";
  // Logging on in state and the level's bit set.
  static bool PassesIn(const LogState& state, int32_t level);
  // One file line under state's lock, as every logger writes it: composed with loggerName and
  // module's name in its prefix, stamped with clock's time.
  static void AppendLine(LogState& state, const platform::Clock& clock, const char* loggerName,
                         const zx::ExtensionModule& module, int32_t level, bool withPrefix, bool withNewline,
                         const char* message, size_t messageLength);

 private:
  ~Logger() = default;  // only Release ends a logger

  // Step 2 of a file line: logging on and the level's bit set.
  bool Passes(int32_t level) const;
  // Steps 3 to 9 with the message already formatted; the message is written literally.
  // Log and LogEx: checks the caller and the level, formats the message (cut to 511
  // characters) and writes the line.
  zx::HResult WriteFormatted(void* key, int32_t level, bool withPrefix, bool withNewline, const char* format,
                             va_list args);
  void WriteLine(const zx::ExtensionModule& module, int32_t level, bool withPrefix, bool withNewline,
                 const char* message, size_t messageLength);
  // The whole line with time t in its stamp; *stampAt is where the stamp's fixed-width
  // digits lie (0 when the prefix is off or t does not fit them). Returns its length.
  static size_t ComposeLine(char (&line)[kLineSize], const char* loggerName, const zx::ExtensionModule& module,
                            int32_t level, bool withPrefix, bool withNewline, const char* message, size_t messageLength,
                            const platform::LocalTime& t, size_t* stampAt);
  // Text ending in CR LF for this logger's pane.
  void ToPane(const char* text);

  std::atomic<uint32_t> refCount_{1};
  int32_t pane_ = -1;
  std::shared_ptr<LoggerOwnerLink> owner_;
  char name_[kNameSize] = {};
  const platform::Clock& clock_;
  LogState& state_;
};

// A line of the program's own in the run's log file, under the switch and the level mask every
// logger obeys: "Zantrix" as the logger's name, about in the module column ("Zantrix" when the
// line is about the program itself). Any thread.
void WriteProgramLine(int32_t level, const char* message, LogState& state = TheLogState(),
                      const platform::Clock& clock = platform::DefaultClock(), const char* about = "Zantrix");

}  // namespace zantrix::logging
