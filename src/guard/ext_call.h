// The calls the host makes into extension modules, by name, as the crash guard records them.
#pragma once

#include <cstdint>
#include <string_view>

namespace zantrix::guard {

enum class ExtCall : uint16_t {
  kNone = 0,
  kLoad,  // the loader runs the module's own start-up code
  kUnload,
  kGetInfo,
  kCreateInstance,
  kQueryInterface,
  kAddRef,
  kRelease,
  kInit,
  kGetMedia,
  kGetInputMediaInfos,
  kApplySettings,
  kPrepare,
  kRun,
  kHalt,
  kUnprepare,
  kRunTest,
  kRestoreDefaults,
  kOnCommand,
  kOnTimer,
  kOnMediaValues,
  kOnMediaEvent,
  kOnMediaEvent2,
  kOnHostEvent,
  kShowView,
  kHideView,
  kGetViewCount,
  kGetViewInfo,
  kCreateView,
  kDestroyView,
  kOwnCode,    // no call of the host's: a thread of the module's own, its clean-up at exit
  kGetWindow,  // a window provider's, for a raise of ManageWindow
  kCount
};

// "GetZantrixExtDllInfo", "Init", "Halt", ...; "an unknown call" for a value out of range.
const char* CallName(ExtCall call);
// The call a name stands for; kNone for an unknown name.
ExtCall CallByName(std::string_view name);

}  // namespace zantrix::guard
