#include "guard/call_record.h"

#include "guard/watchdog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace zantrix::guard {
namespace {

constexpr char kMagic[8] = {'Z', 'X', 'C', 'A', 'L', 'L', 'S', '\0'};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};

std::atomic<CallRecord*> g_active{nullptr};
std::atomic<uint32_t> g_generation{0};

template <typename T>
std::atomic_ref<T> At(T& field) {
  return std::atomic_ref<T>(field);
}

struct SlotReturn {
  bool armed = false;
  ~SlotReturn() {
    // A thread that ends inside a call (exit() called from an extension ends the main
    // thread this way) keeps its slot: the call is what the next start must see.
    detail::ThreadSlot& mine = detail::t_thread;
    CallRecord* record = g_active.load(std::memory_order_acquire);
    if (armed && mine.slot && record && mine.generation == record->generation() &&
        std::atomic_ref<uint64_t>(mine.slot->module).load(std::memory_order_relaxed) == 0)
      record->ReturnSlot(mine.slot);
  }
};
thread_local SlotReturn t_return;

}  // namespace

namespace {
dev_t g_displayDevice = 0;
ino_t g_displayInode = 0;
}  // namespace

namespace detail {

std::atomic<uint32_t> g_activeGeneration{0};
std::atomic<int> g_displayFd{-1};

bool DisplayGone(int fd) noexcept {
  struct stat st {};
  return fstat(fd, &st) != 0 || st.st_dev != g_displayDevice || st.st_ino != g_displayInode;
}

void CheckDisplay(int fd, uint64_t module, uint32_t call) noexcept {
  if (!DisplayGone(fd)) return;
  CallRecord* record = g_active.load(std::memory_order_acquire);
  if (!record) return;
  RecordHeader& header = record->layout()->header;
  At(header.faultCall).store(call, std::memory_order_relaxed);
  At(header.faultModule).store(module, std::memory_order_relaxed);
  At(header.ending).store(kForeignExit, std::memory_order_release);
  std::string where = NamedPath(*record->layout(), module);
  char line[512];
  int n = std::snprintf(line, sizeof line,
                        "zantrix: the connection to the display was closed while %s was running %s; the program "
                        "ends, and the next start offers to leave it out\n",
                        where.empty() ? "an extension" : where.c_str(), CallName(static_cast<ExtCall>(call)));
  if (n > 0) {
    ssize_t ignored = write(STDERR_FILENO, line, std::min(static_cast<size_t>(n), sizeof line - 1));
    (void)ignored;
  }
  // Nothing can be shown any more, and the exit's handlers would only hang on the dead
  // connection (or run other modules' clean-up for nothing).
  _exit(1);
}
// Plain thread-locals, so that the signal handler may read them.
thread_local constinit ThreadSlot t_thread{0, nullptr};

RecordSlot* TakeThreadSlot(uint32_t generation) noexcept {
  CallRecord* record = g_active.load(std::memory_order_acquire);
  // The record changed since the caller looked: this call goes unrecorded.
  if (!record || record->generation() != generation) return nullptr;
  t_thread.slot = record->TakeSlot(static_cast<uint32_t>(gettid()));
  t_thread.generation = generation;
  t_return.armed = true;
  return t_thread.slot;
}

}  // namespace detail

namespace {

// --- module images ------------------------------------------------------------------------

// Written by the thread that loads modules, read by fault handlers on any thread: each field
// is atomic, and an entry counts once count has been published past it.
struct ImageEntry {
  std::atomic<uintptr_t> start{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<ModuleId> key{0};
};
constexpr size_t kImageEntryCount = 512;
ImageEntry g_images[kImageEntryCount];
std::atomic<size_t> g_imageCount{0};

}  // namespace

bool MapModuleImage(ModuleId key, const platform::ImageRange* ranges, size_t count) {
  if (key == 0) return false;
  size_t used = g_imageCount.load(std::memory_order_relaxed);
  size_t executable = 0;
  for (size_t i = 0; i < count; ++i) executable += ranges[i].executable ? 1 : 0;
  if (executable > kImageEntryCount - used) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!ranges[i].executable) continue;  // a fault or a return address lies in code
    ImageEntry& e = g_images[used++];
    e.start.store(ranges[i].start, std::memory_order_relaxed);
    e.end.store(ranges[i].end, std::memory_order_relaxed);
    e.key.store(key, std::memory_order_relaxed);
  }
  g_imageCount.store(used, std::memory_order_release);
  return true;
}

void UnmapModuleImage(ModuleId key) {
  if (key == 0) return;
  size_t used = g_imageCount.load(std::memory_order_acquire);
  for (size_t i = 0; i < used; ++i)
    if (g_images[i].key.load(std::memory_order_relaxed) == key) g_images[i].key.store(0, std::memory_order_release);
}

ModuleId ModuleAtAddress(uintptr_t address) noexcept {
  size_t used = g_imageCount.load(std::memory_order_acquire);
  for (size_t i = 0; i < used; ++i) {
    const ImageEntry& e = g_images[i];
    if (address >= e.start.load(std::memory_order_relaxed) && address < e.end.load(std::memory_order_relaxed))
      return e.key.load(std::memory_order_acquire);
  }
  return 0;
}

ModuleId ModuleOnStack(uintptr_t sp, size_t bytes) noexcept {
  if (sp == 0) return 0;
  uintptr_t words[512];
  const pid_t self = getpid();
  for (uintptr_t at = sp & ~uintptr_t{sizeof(uintptr_t) - 1}; bytes > 0;) {
    // Up to the end of the page, so that a read stops exactly where the stack's mapping does.
    size_t chunk = std::min({sizeof words, bytes, static_cast<size_t>(4096 - (at & 4095))});
    iovec local{words, chunk};
    iovec remote{reinterpret_cast<void*>(at), chunk};
    // Reads through the kernel: an unmapped page answers EFAULT instead of faulting here.
    ssize_t got = process_vm_readv(self, &local, 1, &remote, 1, 0);
    if (got <= 0) return 0;
    for (size_t i = 0; i < static_cast<size_t>(got) / sizeof(uintptr_t); ++i)
      if (ModuleId key = ModuleAtAddress(words[i])) return key;
    at += static_cast<size_t>(got);
    bytes -= std::min(bytes, static_cast<size_t>(got));
  }
  return 0;
}

namespace {

// --- fatal signals ------------------------------------------------------------------------

// How far up the stack a fault outside any module's code looks for the module that called
// it (abort(), a libc call with a bad pointer): a few frames, not stale data far above.
constexpr size_t kStackSearchBytes = 16 * 1024;

void ContextRegisters(const void* context, uintptr_t& pc, uintptr_t& sp) {
  pc = sp = 0;
  if (!context) return;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  pc = static_cast<uintptr_t>(uc->uc_mcontext.pc);
  sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
  (void)uc;
#endif
}

// Set by the exit's watchdog just before it stops a main thread that does not end: the
// handler then ends the process with the watchdog's status.
std::atomic<int> g_exitStopStatus{0};

struct sigaction g_previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];
bool g_handlersInstalled = false;

int SignalIndex(int signal) {
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    if (kFatalSignals[i] == signal) return static_cast<int>(i);
  return -1;
}

// Notes which thread got which signal, then lets the earlier action have it: a fault comes
// back as soon as the handler returns, a sent signal is sent again.
void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  if (CallRecord* record = g_active.load(std::memory_order_acquire)) {
    RecordHeader& header = record->layout()->header;
    int slot = -1;
    const detail::ThreadSlot& mine = detail::t_thread;
    if (mine.slot && mine.generation == record->generation())
      slot = static_cast<int>(mine.slot - record->layout()->callSlots);
    bool inCall = slot >= 0 && At(mine.slot->module).load(std::memory_order_relaxed) != 0;
    if (!inCall) {
      // No call of ours: the code that faulted is a module's own, or was called by it.
      uintptr_t pc = 0, sp = 0;
      ContextRegisters(context, pc, sp);
      ModuleId key = ModuleAtAddress(pc);
      if (key == 0) key = ModuleOnStack(sp, kStackSearchBytes);
      // A module already found (an exit() it called) is not forgotten over a fault it caused.
      if (key != 0 || At(header.faultModule).load(std::memory_order_relaxed) == 0) {
        At(header.faultAddress).store(pc, std::memory_order_relaxed);
        At(header.faultModule).store(key, std::memory_order_relaxed);
      }
    }
    At(header.signalSlot).store(slot, std::memory_order_relaxed);
    At(header.signal).store(signal, std::memory_order_release);
    if (int status = g_exitStopStatus.load(std::memory_order_acquire)) _exit(status);
  }
  int i = SignalIndex(signal);
  if (i >= 0) sigaction(signal, &g_previous[i], nullptr);
  if (!info || info->si_code <= 0) raise(signal);
}

// The atexit hook, for an exit() that did not come through the program's own exit()
// (exit_hook.cpp), as in a program built without it: by then the handlers registered after
// this one have run.
void OnExit() { NoteExit(); }

void InstallHandlers() {
  static const bool exitHooked = std::atexit(OnExit) == 0;
  (void)exitHooked;
  if (g_handlersInstalled) return;
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(kFatalSignals[i], &action, &g_previous[i]);
  }
  g_handlersInstalled = true;
}

void RemoveHandlers() {
  if (!g_handlersInstalled) return;
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    struct sigaction current {};
    sigaction(kFatalSignals[i], nullptr, &current);
    // Only ours goes; a handler someone installed since stays.
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnFatalSignal)
      sigaction(kFatalSignals[i], &g_previous[i], nullptr);
  }
  g_handlersInstalled = false;
}

bool Busy(const RecordSlot& slot) { return slot.module != 0; }

}  // namespace

// While the program's own work goes on, the program never calls exit() itself: a call from
// outside any call into a module is put down to the module whose code the stack returns into.
void NoteExit() noexcept {
  CallRecord* record = g_active.load(std::memory_order_acquire);
  if (!record) return;
  RecordHeader& header = record->layout()->header;
  if (At(header.ending).load(std::memory_order_acquire) != kRunning) return;
  // The window system's library ends the program once its connection is gone; the other
  // exit handlers would hang on it. The record already holds the call that is running.
  if (int fd = detail::g_displayFd.load(std::memory_order_acquire); fd >= 0 && detail::DisplayGone(fd)) _exit(1);
  const detail::ThreadSlot& mine = detail::t_thread;
  if (mine.slot && mine.generation == record->generation() &&
      At(mine.slot->module).load(std::memory_order_relaxed) != 0)
    return;  // inside a call: the slot says it all
  ModuleId key = ModuleOnStack(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), kStackSearchBytes);
  if (key == 0) return;
  At(header.faultModule).store(key, std::memory_order_relaxed);
  At(header.ending).store(kForeignExit, std::memory_order_release);
}

// --- reading a record back -----------------------------------------------------------------

std::optional<LeftCall> ReadLeftCall(const void* bytes, size_t size) {
  if (!bytes || size < sizeof(RecordLayout)) return std::nullopt;
  RecordLayout layout;
  std::memcpy(&layout, bytes, sizeof layout);
  const RecordHeader& h = layout.header;
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kRecordVersion || h.slotCount != kSlotCount ||
      h.moduleCount != kModuleCount)
    return std::nullopt;
  auto usable = [&](int32_t i) { return i >= 0 && i < kSlotCount && Busy(layout.callSlots[i]); };
  auto named = [&](uint64_t key) {
    for (const RecordModule& m : layout.modules)
      if (key != 0 && m.key == key) return true;
    return false;
  };
  int32_t chosen = -1;
  bool ownCode = false;
  if (h.signal != 0 && usable(h.signalSlot))
    chosen = h.signalSlot;
  else if (h.signal != 0 && named(h.faultModule))
    ownCode = true;
  else if (usable(h.stuckSlot))
    chosen = h.stuckSlot;
  else if (h.ending == kForeignExit && named(h.faultModule))
    ownCode = true;
  else
    for (int32_t i = 0; i < kSlotCount && chosen < 0; ++i)
      if (Busy(layout.callSlots[i])) chosen = i;
  if (chosen < 0 && !ownCode) return std::nullopt;

  LeftCall left;
  uint64_t module = 0;
  if (ownCode) {
    left.call = h.faultCall != 0 && h.faultCall < static_cast<uint32_t>(ExtCall::kCount)
                    ? static_cast<ExtCall>(h.faultCall)
                    : ExtCall::kOwnCode;
    left.faultAddress = h.faultAddress;
    left.stuck = h.stuckSlot >= 0;
    module = h.faultModule;
  } else {
    const RecordSlot& slot = layout.callSlots[chosen];
    left.call = slot.call < static_cast<uint32_t>(ExtCall::kCount) ? static_cast<ExtCall>(slot.call) : ExtCall::kNone;
    left.stuck = h.stuckSlot == chosen;
    module = slot.module;
  }
  left.signal = h.signal;
  left.pid = h.pid;
  for (const RecordModule& m : layout.modules) {
    if (m.key != module) continue;
    size_t n = strnlen(m.path, sizeof m.path);
    if (n == sizeof m.path) break;  // unterminated: no name to trust
    left.path.assign(m.path, n);
    left.size = m.size;
    left.mtimeSec = m.mtimeSec;
    left.mtimeNsec = m.mtimeNsec;
    break;
  }
  return left;
}

// --- the record file -----------------------------------------------------------------------

namespace {}  // namespace

bool RecordWriterIsGone(int fd) {
  RecordHeader header{};
  if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.pid <= 0) return false;
  return kill(header.pid, 0) != 0 && errno == ESRCH;
}

bool LockRecordFile(int fd, int operation) {
  if (flock(fd, operation | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK || !RecordWriterIsGone(fd)) return false;
  // The kernel lets go of a dead process's lock a moment after its parent has seen it end
  // (the last close of its files is put off): a start right after one that crashed waits
  // for that instead of taking the dead run for a running copy.
  for (int i = 0; i < 500; ++i) {
    if (flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    usleep(10000);
  }
  errno = EWOULDBLOCK;
  return false;
}

std::unique_ptr<CallRecord> CallRecord::Open(const std::string& path, std::string& why, bool* busy) {
  if (busy) *busy = false;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  auto fail = [&](const char* reason) -> std::unique_ptr<CallRecord> {
    why = reason;
    close(fd);
    return nullptr;
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (st.st_uid != geteuid()) return fail("owned by another user");
  if (!LockRecordFile(fd, LOCK_EX)) {
    if (errno == EWOULDBLOCK) {
      if (busy) *busy = true;
      return fail("another running copy of the program keeps it");
    }
    return fail(std::strerror(errno));
  }
  std::optional<LeftCall> left;
  if (st.st_size >= static_cast<off_t>(sizeof(RecordLayout))) {
    auto before = std::make_unique<RecordLayout>();
    if (pread(fd, before.get(), sizeof *before, 0) == static_cast<ssize_t>(sizeof *before))
      left = ReadLeftCall(before.get(), sizeof *before);
  }
  if (ftruncate(fd, sizeof(RecordLayout)) != 0) return fail(std::strerror(errno));
  void* at = mmap(nullptr, sizeof(RecordLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) return fail(std::strerror(errno));
  std::unique_ptr<CallRecord> record(new CallRecord(fd, static_cast<RecordLayout*>(at), path));
  record->left_ = std::move(left);
  return record;
}

CallRecord::CallRecord(int fd, RecordLayout* layout, std::string path)
    : fd_(fd), layout_(layout), path_(std::move(path)) {}

CallRecord::~CallRecord() {
  Deactivate();
  munmap(layout_, sizeof(RecordLayout));
  close(fd_);  // lets go of the lock
}

void CallRecord::Activate() {
  CallRecord* none = nullptr;
  if (g_active.load() == this) return;
  std::memset(static_cast<void*>(layout_), 0, sizeof(RecordLayout));
  RecordHeader& h = layout_->header;
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kRecordVersion;
  h.slotCount = kSlotCount;
  h.moduleCount = kModuleCount;
  h.pid = static_cast<int32_t>(getpid());
  h.signalSlot = -1;
  h.stuckSlot = -1;
  left_.reset();
  generation_ = g_generation.fetch_add(1) + 1;
  if (g_active.compare_exchange_strong(none, this, std::memory_order_acq_rel)) {
    InstallHandlers();
    detail::g_activeGeneration.store(generation_, std::memory_order_release);
  }
}

void CallRecord::Deactivate() {
  CallRecord* me = this;
  if (g_active.load(std::memory_order_acquire) != this) return;
  detail::g_activeGeneration.store(0, std::memory_order_release);
  if (g_active.compare_exchange_strong(me, nullptr, std::memory_order_acq_rel)) RemoveHandlers();
}

bool CallRecord::active() const { return g_active.load(std::memory_order_acquire) == this; }

RecordSlot* CallRecord::TakeSlot(uint32_t owner) {
  if (owner == 0) owner = 1;
  for (RecordSlot& slot : layout_->callSlots) {
    uint32_t free = 0;
    if (At(slot.owner).compare_exchange_strong(free, owner, std::memory_order_acq_rel)) return &slot;
  }
  return nullptr;  // more threads than slots: this one goes unrecorded
}

void CallRecord::ReturnSlot(RecordSlot* slot) {
  At(slot->module).store(0, std::memory_order_relaxed);
  At(slot->call).store(0, std::memory_order_relaxed);
  At(slot->owner).store(0, std::memory_order_release);
}

CallRecord* ActiveRecord() { return g_active.load(std::memory_order_acquire); }

void NameModule(ModuleId key, const char* path) {
  CallRecord* record = ActiveRecord();
  if (!record || key == 0 || !path) return;
  const uint64_t k = key;
  RecordModule* entry = nullptr;
  for (RecordModule& m : record->layout()->modules)
    if (At(m.key).load(std::memory_order_relaxed) == k) entry = &m;
  for (RecordModule& m : record->layout()->modules)
    if (!entry && At(m.key).load(std::memory_order_relaxed) == 0) entry = &m;
  if (!entry) return;
  At(entry->key).store(0, std::memory_order_relaxed);
  struct stat st {};
  bool known = stat(path, &st) == 0;
  entry->size = known ? st.st_size : -1;
  entry->mtimeSec = known ? st.st_mtim.tv_sec : 0;
  entry->mtimeNsec = known ? st.st_mtim.tv_nsec : 0;
  size_t n = strnlen(path, sizeof entry->path - 1);
  std::memcpy(entry->path, path, n);
  std::memset(entry->path + n, 0, sizeof entry->path - n);
  At(entry->key).store(k, std::memory_order_release);
}

void ForgetModule(ModuleId key) {
  CallRecord* record = ActiveRecord();
  if (!record || key == 0) return;
  const uint64_t k = key;
  for (RecordModule& m : record->layout()->modules)
    if (At(m.key).load(std::memory_order_relaxed) == k) At(m.key).store(0, std::memory_order_release);
}

namespace {

// Stops an exit that does not end: the main thread is sent SIGABRT, whose handler notes the
// module whose code it is running and ends the process with the watchdog's status.
void WatchExit(pid_t mainThread, std::chrono::milliseconds limit, CallRecord* record) {
  std::this_thread::sleep_for(limit);
  RecordHeader& header = record->layout()->header;
  At(header.stuckSlot).store(kSlotCount, std::memory_order_relaxed);  // no slot: the exit itself
  g_exitStopStatus.store(124, std::memory_order_release);
  syscall(SYS_tgkill, getpid(), mainThread, SIGABRT);
}

}  // namespace

void WatchDisplayConnection(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    detail::g_displayFd.store(-1, std::memory_order_release);
    return;
  }
  g_displayDevice = st.st_dev;
  g_displayInode = st.st_ino;
  detail::g_displayFd.store(fd, std::memory_order_release);
}

void KeepUntilExit(std::unique_ptr<CallRecord> record, std::chrono::milliseconds limit) {
  if (!record || !record->active()) return;
  // Never freed: the mapping and the lock go with the process.
  CallRecord* kept = record.release();
  At(kept->layout()->header.ending).store(kHostDone, std::memory_order_release);
  if (limit.count() > 0) std::thread(WatchExit, gettid(), limit, kept).detach();
}

}  // namespace zantrix::guard
