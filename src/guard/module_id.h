// How the crash guard knows a module: a small number handed to it once, before its own
// start-up code runs, that it keeps for the life of the process wherever the host's records
// of it lie.
#pragma once

#include <atomic>
#include <cstdint>

namespace zantrix::guard {

using ModuleId = uint32_t;

// 0 names no module (a thread in no call). A call whose module is not known is recorded under
// kUnknownModule, which no module is given.
inline constexpr ModuleId kUnknownModule = 1;

// A number no module of this process has had yet. Safe from any thread.
inline ModuleId NewModuleId() noexcept {
  static std::atomic<ModuleId> next{kUnknownModule + 1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace zantrix::guard
