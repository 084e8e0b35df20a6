#include "logging/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "logging/log_window_pointer.h"
#include "logging/text_cut.h"

namespace zantrix::logging {
namespace {

constexpr char kCrLf[] = "\r\n";

// Appends the folder's separator rule and the file name: false when the path would not fit,
// since a cut path names another file. Runs under the log lock, so it stays cheap.
bool BuildPath(char (&path)[kLogPathSize], const char* folder, const char* fileName) {
  size_t folderLength = std::strlen(folder);
  size_t nameLength = std::strlen(fileName);
  bool separator = folderLength > 0 && folder[folderLength - 1] != '\\' && folder[folderLength - 1] != '/';
  size_t length = folderLength + (separator ? 1 : 0) + nameLength;
  if (length >= sizeof path) return false;
  std::memcpy(path, folder, folderLength);
  if (separator) path[folderLength] = '/';
  std::memcpy(path + length - nameLength, fileName, nameLength + 1);
  return true;
}

// "%*s": text padded on the left with blanks to width, never cut.
char* PutPadded(char* out, const char* text, size_t length, size_t width) {
  for (size_t i = length; i < width; ++i) *out++ = ' ';
  std::memcpy(out, text, length);
  return out + length;
}

char* PutText(char* out, const char* text, size_t length) {
  std::memcpy(out, text, length);
  return out + length;
}

// "YYYY-MM-DD hh:mm:ss.mmm", the time stamp of a line.
constexpr size_t kStampLength = 23;

char* PutDigits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// Whether t prints in exactly kStampLength characters with "%4d-%02d-...%03d".
bool StampFits(const platform::LocalTime& t) {
  auto in = [](int v, int low, int high) { return v >= low && v <= high; };
  return in(t.year, 1000, 9999) && in(t.month, 0, 99) && in(t.day, 0, 99) && in(t.hour, 0, 99) && in(t.minute, 0, 99) &&
         in(t.second, 0, 99) && in(t.millisecond, 0, 999);
}

// Writes the stamp of a time that fits into its kStampLength characters.
void PutStamp(char* out, const platform::LocalTime& t) {
  out = PutDigits(out, t.year, 4);
  *out++ = '-';
  out = PutDigits(out, t.month, 2);
  *out++ = '-';
  out = PutDigits(out, t.day, 2);
  *out++ = ' ';
  out = PutDigits(out, t.hour, 2);
  *out++ = ':';
  out = PutDigits(out, t.minute, 2);
  *out++ = ':';
  out = PutDigits(out, t.second, 2);
  *out++ = '.';
  PutDigits(out, t.millisecond, 3);
}

// Appends the whole line. pwrite, and not write: on a file opened for appending Linux puts
// its bytes at the end whatever the offset, while a pipe, a FIFO, a socket or a terminal
// refuses it (ESPIPE) before a byte goes in. false when the line did not go in whole.
bool AppendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

constexpr platform::LocalTime kStampPlaceholder = {2000, 1, 1, 0, 0, 0, 0};

}  // namespace

Logger::Logger(const char* name, LoggerOwner* owner, const platform::Clock& clock, LogState& state)
    : owner_(std::make_shared<LoggerOwnerLink>(owner)), clock_(clock), state_(state) {
  // The tab gets the whole name; the field keeps what fits.
  if (LogWindowAccess window; window) pane_ = window->AddPane(name ? name : "");
  CopyCutAtMost(name_, name, kNameSize - 1);
}

void LoggerOwnerLink::Detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  owner_ = nullptr;
}

const zx::ExtensionModule* LoggerOwnerLink::FindComponentModule(void* key) {
  std::lock_guard<std::mutex> lock(mutex_);
  return owner_ ? owner_->FindComponentModule(key) : nullptr;
}

zx::HResult Logger::QueryInterface(const zx::Guid* iid, void** out) {
  if (!iid || !out) return zx::E_NOINTERFACE;
  if (*iid == zx::IID_Unknown || *iid == zx::IID_Logger) {
    *out = static_cast<zx::Logger*>(this);
  } else if (*iid == zx::IID_FileLog) {
    *out = static_cast<zx::FileLog*>(this);
  } else {
    return zx::E_NOINTERFACE;
  }
  AddRef();
  return zx::S_OK;
}

uint32_t Logger::AddRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t Logger::Release() {
  uint32_t count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) delete this;
  return count;
}

// --- window half -------------------------------------------------------------------------

int32_t Logger::ShowLogWindow(int32_t show) {
  if (LogWindowAccess window; window) window->ShowPane(show ? 1 : 0, pane_);
  return 0;
}

int32_t Logger::Print(const char* format, ...) {
  char text[kPrintSize];
  va_list args;
  va_start(args, format);
  size_t length = FormatCut(text, sizeof text - 2, format, args);  // room for CR LF
  va_end(args);
  std::memcpy(text + length, kCrLf, sizeof kCrLf);
  ToPane(text);
  return 0;
}

int32_t Logger::PrintRecord(const zx::LogRecord* record) {
  if (!record) return 0;
  // Each text is read within its own field, terminated or not.
  char text1[sizeof record->text1 + 1];
  char text2[sizeof record->text2 + 1];
  CopyCutAtMost(text1, record->text1, sizeof record->text1);
  CopyCutAtMost(text2, record->text2, sizeof record->text2);
  return PrintValues(record->value, 0, text1, text2);
}

int32_t Logger::PrintValues(int32_t a, int32_t b, const char* text1, const char* text2) {
  char text[kValuesSize];
  int n = std::snprintf(text, sizeof text - 2, "%d,%d,%s,%s", a, b, text1 ? text1 : "", text2 ? text2 : "");
  size_t length = n < 0 ? 0 : static_cast<size_t>(n);
  if (length > sizeof text - 3) length = CharacterBoundary(text, sizeof text - 3);
  std::memcpy(text + length, kCrLf, sizeof kCrLf);
  ToPane(text);
  return 0;
}

void Logger::ToPane(const char* text) {
  if (pane_ < 0) return;
  if (LogWindowAccess window; window) window->WritePane(pane_, text);
}

// --- file half ---------------------------------------------------------------------------

void Logger::LevelName(int32_t level, char (&out)[8]) {
  switch (level) {
    case zx::kLogError: std::memcpy(out, "ERR ", 5); break;
    case zx::kLogWarning: std::memcpy(out, "WARN", 5); break;
    case zx::kLogInfo: std::memcpy(out, "INFO", 5); break;
    default: std::snprintf(out, sizeof out, "L%-3d", static_cast<int>(level)); break;
  }
}

bool Logger::Passes(int32_t level) const { return PassesIn(state_, level); }

zx::HResult Logger::Log(void* key, int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  zx::HResult result = WriteFormatted(key, level, true, true, format, args);
  va_end(args);
  return result;
}

zx::HResult Logger::LogEx(void* key, int32_t level, int32_t withPrefix, int32_t withNewline, const char* format, ...) {
  va_list args;
  va_start(args, format);
  zx::HResult result = WriteFormatted(key, level, withPrefix != 0, withNewline != 0, format, args);
  va_end(args);
  return result;
}

zx::HResult Logger::WriteFormatted(void* key, int32_t level, bool withPrefix, bool withNewline, const char* format,
                                   va_list args) {
  // The caller is checked first: a stranger fails even while logging is off.
  const zx::ExtensionModule* module = owner_->FindComponentModule(key);
  if (!module) return zx::E_FAIL;
  if (!Passes(level)) return zx::S_OK;
  // The message depends on nothing the lock guards, so it is formatted before taking it.
  char message[kMessageSize];
  size_t length = FormatCut(message, sizeof message, format, args);
  WriteLine(*module, level, withPrefix, withNewline, message, length);
  return zx::S_OK;
}

size_t Logger::ComposeLine(char (&line)[kLineSize], const char* loggerName, const zx::ExtensionModule& module,
                           int32_t level, bool withPrefix, bool withNewline, const char* message, size_t messageLength,
                           const platform::LocalTime& t, size_t* stampAt) {
  *stampAt = 0;
  size_t length = 0;
  if (withPrefix) {
    char levelName[8];
    LevelName(level, levelName);
    const size_t moduleLength = strnlen(module.name, sizeof module.name);
    if (StampFits(t)) {
      // "[%s] [%5s] [%12s] [" stamp "] ", without printf: it is most of a line's own cost.
      char* out = line;
      *out++ = '[';
      out = PutText(out, levelName, std::strlen(levelName));
      out = PutText(out, "] [", 3);
      out = PutPadded(out, loggerName, std::strlen(loggerName), 5);
      out = PutText(out, "] [", 3);
      out = PutPadded(out, module.name, moduleLength, 12);
      out = PutText(out, "] [", 3);
      *stampAt = static_cast<size_t>(out - line);
      PutStamp(out, t);
      out = PutText(out + kStampLength, "] ", 2);
      length = static_cast<size_t>(out - line);  // at most 103: names are bounded
    } else {
      int n = std::snprintf(line, sizeof line, "[%s] [%5s] [%12.*s] [%4d-%02d-%02d %02d:%02d:%02d.%03d] ", levelName,
                            loggerName, static_cast<int>(moduleLength), module.name, t.year, t.month, t.day, t.hour,
                            t.minute, t.second, t.millisecond);
      length = n < 0 ? 0 : static_cast<size_t>(n);
    }
  }
  // The message takes what is left, so that a long line still ends in CR LF.
  const size_t reserve = withNewline ? 2 : 0;
  if (length > sizeof line - 1 - reserve) length = sizeof line - 1 - reserve;
  size_t room = sizeof line - 1 - length - reserve;
  if (messageLength > room) messageLength = CharacterBoundary(message, room);
  std::memcpy(line + length, message, messageLength);
  length += messageLength;
  if (withNewline) {
    std::memcpy(line + length, kCrLf, 2);
    length += 2;
  }
  return length;
}

void Logger::WriteLine(const zx::ExtensionModule& module, int32_t level, bool withPrefix, bool withNewline,
                       const char* message, size_t messageLength) {
  AppendLine(state_, clock_, name_, module, level, withPrefix, withNewline, message, messageLength);
}

bool Logger::PassesIn(const LogState& state, int32_t level) {
  if (state.enable.load(std::memory_order_relaxed) == 0) return false;
  // Only levels 0 to 31 have a bit; anything else is never let through.
  if (level < 0 || level > 31) return false;
  uint32_t mask = static_cast<uint32_t>(state.level.load(std::memory_order_relaxed));
  return (mask >> level) & 1u;
}

void Logger::AppendLine(LogState& state, const platform::Clock& clock, const char* loggerName,
                        const zx::ExtensionModule& module, int32_t level, bool withPrefix, bool withNewline,
                        const char* message, size_t messageLength) {
  // The line is composed before the lock is taken, with a stand-in stamp; under the lock
  // only the time is read and its digits put in place, so the file's order of lines is
  // still the order of their time stamps.
  char line[kLineSize];
  size_t stampAt = 0;
  size_t length = ComposeLine(line, loggerName, module, level, withPrefix, withNewline, message, messageLength,
                              kStampPlaceholder, &stampAt);

  std::lock_guard<std::mutex> hold(state.lock());
  char path[kLogPathSize];
  if (!BuildPath(path, state.FolderLocked(), state.fileName())) return;
  // "a+": read and append, created when missing. No stdio: nothing is translated and no
  // buffer is allocated per line.
  // Never blocking, and only into a regular file: a FIFO under the log file's name would take
  // lines until its buffer filled and then stop the writer for good.
  int fd = ::open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return;  // the line is lost; the caller is not told
  char* checked = state.checkedPathLocked();
  if (std::strcmp(path, checked) != 0) {
    // A new path is looked at once; after that the write itself tells a pipe or a socket
    // swapped in under the name, so a line costs no more system calls than its rule makes.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return;
    }
    std::memcpy(checked, path, std::strlen(path) + 1);
  }
  if (withPrefix) {
    platform::LocalTime t = clock.Now();
    if (StampFits(t))
      PutStamp(line + stampAt, t);
    else  // a clock beyond the stamp's widths: the slow way, still whole
      length =
          ComposeLine(line, loggerName, module, level, withPrefix, withNewline, message, messageLength, t, &stampAt);
  }
  if (!AppendAll(fd, line, length)) checked[0] = '\0';  // looked at again with the next line
  ::close(fd);
}

void WriteProgramLine(int32_t level, const char* message, LogState& state, const platform::Clock& clock,
                      const char* about) {
  if (!message || !Logger::PassesIn(state, level)) return;
  zx::ExtensionModule module{};
  CopyCutAtMost(module.name, about ? about : "", sizeof module.name - 1);
  Logger::AppendLine(state, clock, Logger::kProgramLoggerName, module, level, true, true, message,
                     std::strlen(message));
}

}  // namespace zantrix::logging
