// What a frame source answers the C fixtures that get it wrong, as each logs it:
// "<fixture>: <what> answered 0x<result>" (c_frame_filter.c). The same for every source that
// keeps the SDK's contract: our ring, and the V4L2 card manager's own.
#pragma once

#include <string>
#include <vector>

namespace zantrix::media_test {

inline constexpr const char* kAnsweredOk = "0x00000000";
inline constexpr const char* kAnsweredNone = "0x00000001";      // ZX_FRAME_NONE
inline constexpr const char* kAnsweredFail = "0x80004005";      // E_FAIL
inline constexpr const char* kAnsweredInNotify = "0x8000000e";  // ZX_FRAME_E_IN_NOTIFY

inline std::string Answered(const char* fixture, const char* what, const char* result) {
  return std::string(fixture) + ": " + what + " answered " + result;
}

// CNotifyFilter: its calls from inside the callback, then one on its own thread at Halt.
inline std::vector<std::string> NotifyFilterAnswers() {
  return {Answered("CNotifyFilter", "NextFrame from its notify", kAnsweredInNotify),
          Answered("CNotifyFilter", "Unsubscribe from its notify", kAnsweredInNotify),
          Answered("CNotifyFilter", "GetStats on its own thread", kAnsweredOk)};
}

// CMisuseFilter: at Init before the capture (its first id is 0), then at Halt.
inline std::vector<std::string> MisuseFilterAnswers() {
  const char* f = "CMisuseFilter";
  std::vector<std::string> lines = {Answered(f, "NextFrame before any frame", kAnsweredNone),
                                    Answered(f, "NewestFrame before any frame", kAnsweredNone),
                                    Answered(f, "GetStats before any frame", kAnsweredOk)};
  for (const char* id : {"-1", "1000", "2147483647"})
    for (const char* call : {"NextFrame", "GetStats", "Unsubscribe"})
      lines.push_back(Answered(f, (std::string(call) + " with id " + id).c_str(), kAnsweredFail));
  const std::vector<std::string> rest = {Answered(f, "ReleaseFrame of a frame never taken", kAnsweredFail),
                                         Answered(f, "ReleaseFrame of a zeroed frame", kAnsweredFail),
                                         Answered(f, "NextFrame with a stale id", kAnsweredFail),
                                         Answered(f, "GetStats with a stale id", kAnsweredFail),
                                         Answered(f, "Unsubscribe with a stale id", kAnsweredFail),
                                         Answered(f, "GetStats with the id given again", kAnsweredOk),
                                         Answered(f, "Unsubscribe holding a frame", kAnsweredOk),
                                         Answered(f, "ReleaseFrame after Unsubscribe", kAnsweredFail),
                                         Answered(f, "NextFrame after Unsubscribe", kAnsweredFail),
                                         Answered(f, "NewestFrame after Unsubscribe", kAnsweredFail),
                                         Answered(f, "GetStats after Unsubscribe", kAnsweredFail),
                                         Answered(f, "Unsubscribe again", kAnsweredFail)};
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

}  // namespace zantrix::media_test
