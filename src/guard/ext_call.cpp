/*
 * Turns calls into the names shown to the operator and written to the skip list, and names back
 * into calls.
 */
#include "guard/ext_call.h"

namespace zantrix::guard {
namespace {

// Indexed by the value of ExtCall, so the order must be that of the enum. The assertion below
// compares only the counts and would not notice two swapped names.
constexpr const char* kNames[] = {
    "nothing",
    "its start-up code (dlopen)",
    "its clean-up code (dlclose)",
    "GetZantrixExtDllInfo",
    "CreateInstance",
    "QueryInterface",
    "AddRef",
    "Release",
    "Init",
    "GetMedia",
    "GetInputMediaInfos",
    "ApplySettings",
    "Prepare",
    "Run",
    "Halt",
    "Unprepare",
    "RunTest",
    "RestoreDefaults",
    "OnCommand",
    "OnTimer",
    "OnMediaValues",
    "OnMediaEvent",
    "OnMediaEvent2",
    "OnHostEvent",
    "ShowView",
    "HideView",
    "GetViewCount",
    "GetViewInfo",
    "CreateView",
    "DestroyView",
    "its own code",
    "GetWindow",
};
static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(ExtCall::kCount));

}  // namespace

const char* CallName(ExtCall call) {
  auto i = static_cast<size_t>(call);
  return i < static_cast<size_t>(ExtCall::kCount) ? kNames[i] : "an unknown call";
}

ExtCall CallByName(std::string_view name) {
  // An exact, case-sensitive match; "nothing" needs no look, as it gives kNone either way.
  for (size_t i = 1; i < static_cast<size_t>(ExtCall::kCount); ++i)
    if (name == kNames[i]) return static_cast<ExtCall>(i);
  return ExtCall::kNone;
}

}  // namespace zantrix::guard
