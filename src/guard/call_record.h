// Which extension call each thread is in, kept in a small file mapped shared, so that it is
// still there when the process dies inside the call.
//
// Entering a call costs three stores into the mapping and leaving it three more; no system
// call, except that on a display the end of a thread's outermost call checks (one fstat) that
// the window system's connection is still there.
// A module is named once (its path, size and modification time) under its key, the ModuleId
// it was given at load; a call records only the key. After a crash the next start reads the
// file back (ReadLeftCall) and knows which module was running which call.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "guard/ext_call.h"
#include "guard/module_id.h"
#include "platform/module_loader.h"

namespace zantrix::guard {

inline constexpr uint32_t kRecordVersion = 1;
inline constexpr int kSlotCount = 16;
inline constexpr int kModuleCount = 64;
inline constexpr size_t kModulePathSize = 272;

// The file's layout. Every field is read and written with std::atomic_ref. A key is matched
// only against the keys of the same file: its value means nothing outside it.
struct RecordHeader {
  char magic[8];  // "ZXCALLS\0"
  uint32_t version;
  uint32_t slotCount;
  uint32_t moduleCount;
  int32_t pid;
  int32_t signal;         // the fatal signal the process got, 0 if none
  int32_t signalSlot;     // the slot of the thread that got it, -1 if none
  int32_t stuckSlot;      // the slot the watchdog found stuck, -1 if none
  uint32_t ending;        // RunEnding: how far the program has come towards its end
  uint64_t faultModule;   // key of the module whose code stopped the process outside any call
  uint64_t faultAddress;  // the faulting instruction's address, 0 if not known
  uint32_t faultCall;     // ExtCall: the call faultModule was in, if it was in one (kNone: its own code)
  uint32_t reserved;
};
struct RecordSlot {
  uint64_t module;  // key of the module in the call, 0 when the thread is in none
  uint32_t call;    // ExtCall
  uint32_t seq;     // counts the calls entered, so that a watcher tells one long call from many
  uint32_t owner;   // the thread's id while it holds the slot, 0 when free
  uint32_t reserved;
};
struct RecordModule {
  uint64_t key;  // 0: free
  int64_t size;
  int64_t mtimeSec;
  int64_t mtimeNsec;
  char path[kModulePathSize];
};
struct RecordLayout {
  RecordHeader header;
  RecordSlot callSlots[kSlotCount];
  RecordModule modules[kModuleCount];
};
static_assert(sizeof(RecordHeader) == 64);
static_assert(offsetof(RecordHeader, faultModule) == 40);

enum RunEnding : uint32_t {
  kRunning = 0,
  kHostDone = 1,     // the program's own work is over; what still runs is the exit's handlers
  kForeignExit = 2,  // exit() was called from code outside any call while the program ran
};
static_assert(sizeof(RecordSlot) == 24);
static_assert(sizeof(RecordModule) == 304);

// What a record file says the process was doing when it ended.
struct LeftCall {
  std::string path;  // the module's path as the host loaded it; empty when it was not named
  int64_t size = -1;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  ExtCall call = ExtCall::kNone;
  int signal = 0;      // the fatal signal, 0 when it ended without one (killed, exit, hung)
  bool stuck = false;  // the watchdog had found the call stuck
  int pid = 0;
  uint64_t faultAddress = 0;  // call kOwnCode: where the fault was, when known
};

// The call a record's bytes leave behind, if any: the slot of the thread that got the fatal
// signal; else the module whose code that thread was running outside any call (kOwnCode);
// else the slot the watchdog found stuck; else the module whose code ended the process
// outside any call; else the first busy slot. Bytes that are no record of this version, or
// that contradict themselves, give none.
std::optional<LeftCall> ReadLeftCall(const void* bytes, size_t size);

// Whether the process the record in fd names as its writer has ended (false when it names
// none that can be told).
bool RecordWriterIsGone(int fd);

// flock(fd, operation | LOCK_NB) on a record file, except that a lock the kernel still holds
// for a writer that has ended is waited for (a few seconds at most). False with errno set.
bool LockRecordFile(int fd, int operation);

// The record file of this process.
class CallRecord {
 public:
  // Opens (creating it 0600) and locks the file at path and maps it. Null with the reason in
  // why when it cannot: among others when another running copy holds it ("busy" is set then),
  // or when path is no regular file of this user.
  static std::unique_ptr<CallRecord> Open(const std::string& path, std::string& why, bool* busy = nullptr);
  ~CallRecord();
  CallRecord(const CallRecord&) = delete;
  CallRecord& operator=(const CallRecord&) = delete;

  // What the file held when it was opened: the call the last run of the program was in when
  // it ended, if it ended inside one.
  const std::optional<LeftCall>& left() const { return left_; }

  // Clears the file and makes this the record the calls of every thread go into, with the
  // fatal signals noted. Until Deactivate (or the destructor), one record at a time.
  void Activate();
  void Deactivate();
  bool active() const;

  RecordLayout* layout() const { return layout_; }
  const std::string& path() const { return path_; }

  // Slots for threads, taken on a thread's first call and given back when it ends.
  RecordSlot* TakeSlot(uint32_t owner);
  void ReturnSlot(RecordSlot* slot);
  uint32_t generation() const { return generation_; }

 private:
  CallRecord(int fd, RecordLayout* layout, std::string path);

  int fd_;
  RecordLayout* layout_;
  std::string path_;
  std::optional<LeftCall> left_;
  uint32_t generation_ = 0;
};

// The active record, or null: calls outside a program run (tests, --inspect) record nothing.
CallRecord* ActiveRecord();

// Names the module under its key in the active record: its path, and its size and modification
// time as the file has them now. A key already named is named again; without room the module
// stays unnamed. No-op without an active record.
void NameModule(ModuleId key, const char* path);
// The key's name is no longer needed (a module that was refused and unloaded).
void ForgetModule(ModuleId key);

// The address ranges of a loaded module's image under key, so that a fault in code no call
// is running (a thread of its own, its clean-up at exit) is put down to the module. A fixed
// table, written by the loading thread only and read without locks by the fault handler;
// false when it is full (the module's own code then goes unnamed).
bool MapModuleImage(ModuleId key, const platform::ImageRange* ranges, size_t count);
// Before the module is unloaded.
void UnmapModuleImage(ModuleId key);
// The key of the module whose executable segments hold address; 0 when none does. Safe in a
// signal handler.
ModuleId ModuleAtAddress(uintptr_t address) noexcept;
// The module whose code the stack from sp upward returns into first, read without faulting
// (an unmapped page ends the search); 0 when none within bytes. Safe in a signal handler.
ModuleId ModuleOnStack(uintptr_t sp, size_t bytes) noexcept;

// What the program's exit() (exit_hook.h) notes before the C library's runs any exit handler:
// an exit() called outside any call into a module, while the program's own work goes on, is
// put down to the module whose code the calling thread's stack returns into (kForeignExit).
// Nothing without an active record, after the program's own work is over, or inside a call
// (the slot names it). With the display connection gone, the process ends at once (status 1).
void NoteExit() noexcept;

// The window system's connection, fd, is watched from here on: when a call into an extension
// ends with it closed or replaced (a module that closes descriptors it does not own), the
// record names that module and call and the process ends at once (status 1, no exit
// handlers: with the connection gone they only hang). -1 stops the watch.
void WatchDisplayConnection(int fd);

// The program's own work is over (after the save): from here on the record stays active until
// the process ends, so that a module's clean-up code at exit that takes it down is named, and
// an exit that has not ended within limit (zero: no limit) is stopped and put down to the
// module whose code the main thread is running. The record is kept until the process ends.
void KeepUntilExit(std::unique_ptr<CallRecord> record, std::chrono::milliseconds limit);

namespace detail {
// The generation of the active record, 0 while none is active.
extern std::atomic<uint32_t> g_activeGeneration;
// The calling thread's slot in the record of that generation; null when none was left for it.
struct ThreadSlot {
  uint32_t generation;
  RecordSlot* slot;
};
extern thread_local constinit ThreadSlot t_thread;
// Takes the calling thread's slot in the record of that generation (its first call).
RecordSlot* TakeThreadSlot(uint32_t generation) noexcept;

// The watched connection, -1 when none; checked when a thread's outermost call ends.
extern std::atomic<int> g_displayFd;
void CheckDisplay(int fd, uint64_t module, uint32_t call) noexcept;
bool DisplayGone(int fd) noexcept;

inline RecordSlot* CurrentSlot() noexcept {
  uint32_t generation = g_activeGeneration.load(std::memory_order_acquire);
  if (generation == 0) return nullptr;
  if (t_thread.generation == generation) return t_thread.slot;
  return TakeThreadSlot(generation);
}
}  // namespace detail

// One call into an extension, from construction to destruction; calls nest (a host service
// that calls on into another module while the first one waits). noexcept and free of system
// calls after the thread's first call; inline, so that a call costs a load, a compare and the
// stores.
class CallScope {
 public:
  CallScope(ModuleId module, ExtCall call) noexcept : slot_(detail::CurrentSlot()) {
    if (!slot_) return;
    previousModule_ = std::atomic_ref<uint64_t>(slot_->module).load(std::memory_order_relaxed);
    previousCall_ = std::atomic_ref<uint32_t>(slot_->call).load(std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(slot_->seq).store(slot_->seq + 1, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(slot_->call).store(static_cast<uint32_t>(call), std::memory_order_relaxed);
    // A call whose module is not known still counts as one.
    std::atomic_ref<uint64_t>(slot_->module).store(module ? module : kUnknownModule, std::memory_order_release);
  }
  ~CallScope() {
    if (!slot_) return;
    if (previousModule_ == 0) {
      if (int fd = detail::g_displayFd.load(std::memory_order_acquire); fd >= 0)
        detail::CheckDisplay(fd, std::atomic_ref<uint64_t>(slot_->module).load(std::memory_order_relaxed),
                             std::atomic_ref<uint32_t>(slot_->call).load(std::memory_order_relaxed));
    }
    std::atomic_ref<uint32_t>(slot_->seq).store(slot_->seq + 1, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(slot_->call).store(previousCall_, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(slot_->module).store(previousModule_, std::memory_order_release);
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  // The call goes on in another module, as when one forward calls a row of filters under one
  // record: the part in the module before ends as a call would (the display connection is
  // checked after an outermost one), and the next module is named with plain stores.
  void Switch(ModuleId module) noexcept {
    if (!slot_) return;
    if (previousModule_ == 0) {
      if (int fd = detail::g_displayFd.load(std::memory_order_acquire); fd >= 0)
        detail::CheckDisplay(fd, std::atomic_ref<uint64_t>(slot_->module).load(std::memory_order_relaxed),
                             std::atomic_ref<uint32_t>(slot_->call).load(std::memory_order_relaxed));
    }
    // A new call for the watchdog, whose time limit is per module.
    std::atomic_ref<uint32_t>(slot_->seq).store(slot_->seq + 1, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(slot_->module).store(module ? module : kUnknownModule, std::memory_order_release);
  }

 private:
  RecordSlot* slot_;
  uint64_t previousModule_ = 0;
  uint32_t previousCall_ = 0;
};

// Runs f as a call into module.
template <typename F>
decltype(auto) Guard(ModuleId module, ExtCall call, F&& f) {
  CallScope scope(module, call);
  return f();
}

}  // namespace zantrix::guard
