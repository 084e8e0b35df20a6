// The two faces of the logger every component receives: free text for the page's pane of
// the log window, and levelled lines for the run's log file.
#pragma once

#include "zantrix/unknown.h"

#define ZX_LOG_ERROR 0   /* bit 1 of the level mask */
#define ZX_LOG_WARNING 1 /* bit 2 */
#define ZX_LOG_INFO 2    /* bit 4 */

ZX_BEGIN_C
typedef struct ZxLogRecord {
  int32_t value;
  uint8_t reserved[16];
  char text1[128];
  char text2[128];
} ZxLogRecord;

ZX_C_INTERFACE(ZxLogger);
struct ZxLoggerVtbl {
  ZX_UNKNOWN_SLOTS(ZxLogger)
  int32_t(ZX_CALL* ShowLogWindow)(ZxLogger* self, int32_t show);             // 3
  int32_t(ZX_CDECL* Print)(ZxLogger* self, const char* format, ...);         // 4
  int32_t(ZX_CALL* PrintRecord)(ZxLogger* self, const ZxLogRecord* record);  // 5
  int32_t(ZX_CALL* PrintValues)(ZxLogger* self, int32_t a, int32_t b, const char* text1,
                                const char* text2);  // 6
};

ZX_C_INTERFACE(ZxFileLog);
struct ZxFileLogVtbl {
  ZX_UNKNOWN_SLOTS(ZxFileLog)
  ZxHResult(ZX_CDECL* Log)(ZxFileLog* self, void* key, int32_t level, const char* format, ...);  // 3
  ZxHResult(ZX_CDECL* LogEx)(ZxFileLog* self, void* key, int32_t level, int32_t withPrefix, int32_t withNewline,
                             const char* format, ...);  // 4
};
ZX_END_C

#define ZX_IID_LOGGER_INIT                                                         \
  {                                                                                \
    0x529530B5, 0xE105, 0x43E2, { 0xB1, 0x7C, 0x77, 0xC1, 0x80, 0x25, 0x5B, 0x66 } \
  }
#define ZX_IID_FILE_LOG_INIT                                                       \
  {                                                                                \
    0xB237D4DE, 0x7E77, 0x4C25, { 0x94, 0x3D, 0xAC, 0xF4, 0xC8, 0x4F, 0xD2, 0xE5 } \
  }
#ifndef __cplusplus
static const ZxGuid ZxIID_Logger = ZX_IID_LOGGER_INIT;
static const ZxGuid ZxIID_FileLog = ZX_IID_FILE_LOG_INIT;
#endif

#ifdef __cplusplus
namespace zx {

enum LogLevelValue : int32_t {
  kLogError = 0,    // bit 1 of the level mask
  kLogWarning = 1,  // bit 2
  kLogInfo = 2,     // bit 4
};

// Read by Logger::PrintRecord; built by the extension.
struct LogRecord {
  int32_t value;
  uint8_t reserved[16];  // not read by the host
  char text1[128];
  char text2[128];
};

struct Logger : Unknown {
  // Nonzero: select this logger's tab and show the log window; zero hides it. Returns 0.
  virtual int32_t ZX_CALL ShowLogWindow(int32_t show) = 0;  // 3
  // printf-style text, CR LF appended, into this logger's pane. Returns 0.
  virtual int32_t ZX_CDECL Print(const char* format, ...) = 0;       // 4
  virtual int32_t ZX_CALL PrintRecord(const LogRecord* record) = 0;  // 5
  // "a,b,text1,text2" and CR LF into the pane. Returns 0.
  virtual int32_t ZX_CALL PrintValues(int32_t a, int32_t b, const char* text1,
                                      const char* text2) = 0;  // 6

 protected:
  ~Logger() = default;
};
inline constexpr Guid IID_Logger = ZX_IID_LOGGER_INIT;

// Obtained from a Logger with QueryInterface; the same object and the same count.
// key is the caller's own Component pointer: an unknown key gets E_FAIL.
struct FileLog : Unknown {
  virtual HResult ZX_CDECL Log(void* key, int32_t level, const char* format, ...) = 0;  // 3
  virtual HResult ZX_CDECL LogEx(void* key, int32_t level, int32_t withPrefix, int32_t withNewline, const char* format,
                                 ...) = 0;  // 4

 protected:
  ~FileLog() = default;
};
inline constexpr Guid IID_FileLog = ZX_IID_FILE_LOG_INIT;

}  // namespace zx
#endif
