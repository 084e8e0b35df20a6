/*
 * Guards one pointer with a reader-writer lock: access objects hold it shared from constructor to
 * destructor, while publishing and withdrawing take it exclusively.
 */
#include "logging/log_window_pointer.h"

#include <mutex>
#include <shared_mutex>

namespace zantrix::logging {
namespace {

std::shared_mutex& Guard() {
  static std::shared_mutex guard;
  return guard;
}
PaneSink* published = nullptr;  // guarded by Guard()

}  // namespace

void PublishLogWindow(PaneSink* window) {
  std::unique_lock<std::shared_mutex> hold(Guard());
  published = window;
}

void WithdrawLogWindow() {
  std::unique_lock<std::shared_mutex> hold(Guard());
  published = nullptr;
}

LogWindowAccess::LogWindowAccess() {
  Guard().lock_shared();
  // Read only after locking, so this copy matches published until the destructor unlocks.
  window_ = published;
}

LogWindowAccess::~LogWindowAccess() { Guard().unlock_shared(); }

}  // namespace zantrix::logging
