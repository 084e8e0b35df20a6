// What the logging tests stand in for: the device page that owns a logger, a clock that
// stands still, and a log window that only records what it was asked.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "logging/logger_owner.h"
#include "logging/pane_sink.h"
#include "platform/clock.h"
#include "zantrix/extension_module.h"

namespace zantrix::test {

// size bytes whose last one lies right before a page that cannot be read: a read one byte
// too far faults in every build, not only under AddressSanitizer.
class EdgeBuffer {
 public:
  explicit EdgeBuffer(size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    total_ = (size + page - 1) / page * page + page;
    void* base = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    base_ = static_cast<char*>(base);
    mprotect(base_ + total_ - page, page, PROT_NONE);
    data_ = base_ + total_ - page - size;
  }
  ~EdgeBuffer() {
    if (base_) munmap(base_, total_);
  }
  EdgeBuffer(const EdgeBuffer&) = delete;
  EdgeBuffer& operator=(const EdgeBuffer&) = delete;

  char* data() const { return data_; }  // null when the memory could not be had

 private:
  char* base_ = nullptr;
  char* data_ = nullptr;
  size_t total_ = 0;
};

// Answers FindComponentModule from a list of (key, module) in creation order.
class TestOwner final : public logging::LoggerOwner {
 public:
  // A component with that key and a module of that display name; returns the key.
  void* Add(void* key, const char* moduleName) {
    Entry e{key, {}};
    e.module.kind = zx::kFilter;
    std::strncpy(e.module.name, moduleName, sizeof e.module.name - 1);
    entries_.push_back(e);
    return key;
  }
  const zx::ExtensionModule* FindComponentModule(void* key) override {
    for (const Entry& e : entries_)
      if (e.key == key) return &e.module;
    return nullptr;
  }

 private:
  struct Entry {
    void* key;
    zx::ExtensionModule module;
  };
  std::vector<Entry> entries_;
};

class FixedClock final : public platform::Clock {
 public:
  explicit FixedClock(platform::LocalTime t) : t_(t) {}
  platform::LocalTime Now() const override { return t_; }

 private:
  platform::LocalTime t_;
};

inline constexpr platform::LocalTime kExampleMoment = {2007, 6, 29, 14, 3, 7, 45};

struct SinkCall {
  std::string op;  // "add", "write", "show"
  int32_t pane;    // the pane, or the show flag's pane
  int32_t show;
  std::string text;
  bool operator==(const SinkCall&) const = default;
};

// A log window that records its calls; panes are numbered from 0, up to capacity.
class RecordingSink final : public logging::PaneSink {
 public:
  explicit RecordingSink(int capacity = 10) : capacity_(capacity) {}
  int32_t AddPane(const char* name) override {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back({"add", -1, 0, name});
    return panes_ < capacity_ ? panes_++ : -1;
  }
  int32_t WritePane(int32_t pane, const char* text) override {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back({"write", pane, 0, text});
    return 0;
  }
  int32_t ShowPane(int32_t show, int32_t pane) override {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back({"show", pane, show, ""});
    return 0;
  }
  void ShowWindow(int32_t show) override {}

  std::vector<SinkCall> calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  void Forget() {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<SinkCall> calls_;
  int panes_ = 0;
  int capacity_;
};

}  // namespace zantrix::test
