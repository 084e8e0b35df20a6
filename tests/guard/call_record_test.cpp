// The call record: what a process that dies inside an extension call leaves behind, and
// what the next start reads back from it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "guard/call_record.h"
#include "support/temp_dir.h"

namespace zantrix::guard {
namespace {

using zantrix::test::TempDir;

// Runs body in a child that has the record at path active; returns the wait status.
int InChild(const std::string& path, const std::function<void()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string why;
    auto record = CallRecord::Open(path, why);
    if (!record) _exit(101);
    record->Activate();
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

std::optional<LeftCall> LeftIn(const std::string& path) {
  std::string why;
  auto record = CallRecord::Open(path, why);
  EXPECT_TRUE(record) << why;
  return record ? record->left() : std::nullopt;
}

// Two modules' keys, as the registry would hand them out.
constexpr ModuleId kModuleA = kUnknownModule + 1, kModuleB = kUnknownModule + 2;

TEST(CallRecordTest, ADeathInsideACallLeavesTheModuleAndTheCall) {
  TempDir dir;
  std::string path = dir.File("calls");
  std::string module = dir.Write("CardManagers/Crash.dll", "not really a module");
  struct Case {
    const char* what;
    std::function<void()> die;
    int signal;
  };
  std::vector<Case> cases = {
      {"a fault", [] { raise(SIGSEGV); }, SIGSEGV},   {"an abort", [] { std::abort(); }, SIGABRT},
      {"a bus error", [] { raise(SIGBUS); }, SIGBUS}, {"an exit", [] { std::exit(3); }, 0},
      {"a kill", [] { raise(SIGKILL); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int status = InChild(path, [&] {
      NameModule(kModuleA, module.c_str());
      NameModule(kModuleB, "/elsewhere/Other.dll");
      { CallScope done(kModuleB, ExtCall::kInit); }
      CallScope outer(kModuleA, ExtCall::kRun);
      CallScope inner(kModuleA, ExtCall::kHalt);
      c.die();
    });
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 101) << "the child had no record";
    std::optional<LeftCall> left = LeftIn(path);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->path, module);
    EXPECT_EQ(left->call, ExtCall::kHalt) << "the innermost call";
    EXPECT_EQ(left->signal, c.signal);
    struct stat st {};
    ASSERT_EQ(stat(module.c_str(), &st), 0);
    EXPECT_EQ(left->size, st.st_size);
    EXPECT_EQ(left->mtimeSec, st.st_mtim.tv_sec);
    EXPECT_EQ(left->mtimeNsec, st.st_mtim.tv_nsec);
  }
}

TEST(CallRecordTest, ADeathInACallIntoAModuleNotKnownLeavesTheCallWithoutAName) {
  TempDir dir;
  std::string path = dir.File("calls");
  InChild(path, [] {
    NameModule(kModuleA, "/x/A.dll");
    CallScope scope(0, ExtCall::kOnTimer);
    raise(SIGSEGV);
  });
  std::optional<LeftCall> left = LeftIn(path);
  ASSERT_TRUE(left) << "the call still counts";
  EXPECT_EQ(left->call, ExtCall::kOnTimer);
  EXPECT_EQ(left->path, "");
  EXPECT_EQ(left->signal, SIGSEGV);
}

TEST(CallRecordTest, CallsThatReturnedLeaveNothing) {
  TempDir dir;
  std::string path = dir.File("calls");
  InChild(path, [] {
    NameModule(kModuleA, "/x/A.dll");
    { CallScope a(kModuleA, ExtCall::kRun); }
    std::thread([] { CallScope b(kModuleA, ExtCall::kHalt); }).join();
    raise(SIGSEGV);  // outside every call: the host's own fault, no module to blame
  });
  EXPECT_FALSE(LeftIn(path));
}

TEST(CallRecordTest, TheThreadThatFaultedIsTheOneNamed) {
  TempDir dir;
  std::string path = dir.File("calls");
  InChild(path, [] {
    NameModule(kModuleA, "/x/Waiting.dll");
    NameModule(kModuleB, "/x/Faulting.dll");
    CallScope waiting(kModuleA, ExtCall::kHalt);  // this thread waits in a call of its own
    std::thread([] {
      CallScope faulting(kModuleB, ExtCall::kOnTimer);
      raise(SIGSEGV);  // to this thread only
    }).join();
  });
  std::optional<LeftCall> left = LeftIn(path);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->path, "/x/Faulting.dll");
  EXPECT_EQ(left->call, ExtCall::kOnTimer);
  EXPECT_EQ(left->signal, SIGSEGV);
}

// Stand-ins for a module's own code: the image range given below covers their bodies.
__attribute__((noinline)) void ModuleFaults() {
  asm volatile("" ::: "memory");
  volatile uintptr_t unmapped = 16;  // and no null for a sanitizer to catch before the fault
  *reinterpret_cast<volatile int*>(unmapped) = 1;
}
__attribute__((noinline)) void ModuleAborts() {
  std::abort();
  asm volatile("");
}
__attribute__((noinline)) void ModuleExits() {
  std::exit(3);
  asm volatile("");
}
void MapAsModule(ModuleId key, void (*code)()) {
  auto at = reinterpret_cast<uintptr_t>(code);
  platform::ImageRange range{at, at + 64, true};
  ASSERT_TRUE(MapModuleImage(key, &range, 1));
}

// A thread that stops the process in a module's own code, in no call of the host's: that
// module is named, even while another thread waits in another module's call.
TEST(CallRecordTest, AStopOutsideAnyCallIsPutDownToTheModuleWhoseCodeRan) {
  TempDir dir;
  struct Case {
    const char* what;
    void (*code)();
    int signal;
  } cases[] = {
      {"a fault in its code", ModuleFaults, SIGSEGV},
      {"an abort its code called", ModuleAborts, SIGABRT},
      {"an exit its code called", ModuleExits, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.File(std::string("calls-") + c.what);
    InChild(path, [&] {
      NameModule(kModuleA, "/x/Waiting.dll");
      NameModule(kModuleB, "/x/Own.dll");
      MapAsModule(kModuleB, c.code);
      CallScope waiting(kModuleA, ExtCall::kHalt);
      std::thread(c.code).join();
    });
    std::optional<LeftCall> left = LeftIn(path);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->path, "/x/Own.dll");
    EXPECT_EQ(left->call, ExtCall::kOwnCode);
    EXPECT_EQ(left->signal, c.signal);
  }
}

TEST(CallRecordTest, ThreadsThatEndGiveTheirSlotsBack) {
  TempDir dir;
  std::string why;
  auto record = CallRecord::Open(dir.File("calls"), why);
  ASSERT_TRUE(record) << why;
  record->Activate();
  NameModule(kModuleA, "/x/A.dll");
  // Every halt runs on a thread of its own: far more threads than slots over a run.
  for (int i = 0; i < 4 * kSlotCount; ++i) {
    bool recorded = false;
    std::thread([&] {
      CallScope scope(kModuleA, ExtCall::kHalt);
      for (const RecordSlot& slot : record->layout()->callSlots)
        recorded |= slot.module == kModuleA && slot.call == uint32_t(ExtCall::kHalt);
    }).join();
    ASSERT_TRUE(recorded) << "thread " << i << " found no slot";
  }
}

TEST(CallRecordTest, ASecondCopyCannotTakeTheRecord) {
  TempDir dir;
  std::string why;
  auto first = CallRecord::Open(dir.File("calls"), why);
  ASSERT_TRUE(first) << why;
  bool busy = false;
  EXPECT_FALSE(CallRecord::Open(dir.File("calls"), why, &busy));
  EXPECT_TRUE(busy);
  first.reset();
  EXPECT_TRUE(CallRecord::Open(dir.File("calls"), why, &busy));
}

TEST(CallRecordTest, NamesThatAreNoRegularFilesAreRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  dir.MakeDir("folder");
  dir.Write("target", "");
  ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("link").c_str()), 0);
  for (const char* name : {"fifo", "folder", "link"}) {
    SCOPED_TRACE(name);
    pid_t pid = fork();
    if (pid == 0) {
      alarm(5);
      std::string why;
      _exit(CallRecord::Open(dir.File(name), why) ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "hung or crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "opened";
  }
}

TEST(CallRecordTest, RecordsThatLieGiveNoCall) {
  // A real record of a run that stopped in a call, then damaged in one way each.
  TempDir dir;
  std::string path = dir.File("calls");
  InChild(path, [] {
    NameModule(kModuleA, "/x/A.dll");
    CallScope scope(kModuleA, ExtCall::kInit);
    std::exit(0);
  });
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(bytes.size(), sizeof(RecordLayout));
  ASSERT_TRUE(ReadLeftCall(bytes.data(), bytes.size()));

  auto damaged = [&](const std::function<void(RecordLayout&)>& change) {
    RecordLayout layout;
    std::memcpy(&layout, bytes.data(), sizeof layout);
    change(layout);
    return ReadLeftCall(&layout, sizeof layout);
  };
  EXPECT_FALSE(ReadLeftCall(bytes.data(), sizeof(RecordLayout) - 1)) << "cut short";
  EXPECT_FALSE(ReadLeftCall(nullptr, 0));
  EXPECT_FALSE(damaged([](RecordLayout& l) { l.header.magic[0] = 'Y'; }));
  EXPECT_FALSE(damaged([](RecordLayout& l) { l.header.version = 99; }));
  EXPECT_FALSE(damaged([](RecordLayout& l) { l.header.slotCount = 1000; }));
  // Wild slot numbers fall back to the busy slot.
  std::optional<LeftCall> wild = damaged([](RecordLayout& l) {
    l.header.signal = SIGSEGV;
    l.header.signalSlot = 1 << 30;
    l.header.stuckSlot = -5;
  });
  ASSERT_TRUE(wild);
  EXPECT_EQ(wild->path, "/x/A.dll");
  // A key is whatever 64-bit value the writer chose, matched within the file (the records of
  // earlier builds hold addresses).
  std::optional<LeftCall> wide = damaged([](RecordLayout& l) {
    for (RecordSlot& s : l.callSlots) s.module = s.module ? 0x7ffc12345678 : 0;
    for (RecordModule& m : l.modules) m.key = m.key ? 0x7ffc12345678 : 0;
  });
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->path, "/x/A.dll");
  // A call number out of range is no call; an unterminated path is no name.
  std::optional<LeftCall> odd = damaged([](RecordLayout& l) {
    for (RecordSlot& s : l.callSlots) s.call = s.module ? 0xFFFF : s.call;
    for (RecordModule& m : l.modules) std::memset(m.path, 'x', sizeof m.path);
  });
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->call, ExtCall::kNone);
  EXPECT_EQ(odd->path, "");
}

TEST(CallRecordTest, WithoutAnActiveRecordCallsRecordNothing) {
  ASSERT_EQ(ActiveRecord(), nullptr);
  // Nothing to write into: must simply not crash, before and after a record's life.
  { CallScope scope(kModuleA, ExtCall::kRun); }
  TempDir dir;
  std::string why;
  {
    auto record = CallRecord::Open(dir.File("calls"), why);
    ASSERT_TRUE(record);
    record->Activate();
    { CallScope scope(kModuleA, ExtCall::kRun); }
  }
  EXPECT_EQ(ActiveRecord(), nullptr);
  { CallScope scope(kModuleA, ExtCall::kRun); }
}

}  // namespace
}  // namespace zantrix::guard
