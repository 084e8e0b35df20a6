/*
 * Exercises the SDK from C++ in three ways: reference counting through RefPtr and QueryAs,
 * agreement between the C function tables and the C++ virtual methods, and the search for a null
 * slot in a C table. Counted and SlotProbe are recording objects; a test drives one through the
 * SDK and then reads back the count, the slot number or the arguments it noted. The tables with
 * gaps come from a C function that answers with a slot index. The static assertions are settled
 * when the code is compiled, so breaking one stops the build instead of failing a test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <type_traits>
#include <vector>

#include "zantrix/zantrix.h"

namespace {

// A counted object that notes when it is freed.
class Counted final : public zx::QuietComponent<zx::Component> {
 public:
  // The count starts at 1 for the creation reference, which the creator must adopt or release. The
  // integer behind freed must outlive the object, because the last Release writes to it.
  explicit Counted(int* freed) : freed_(freed) {}
  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override {
    if (*iid == zx::IID_Unknown || *iid == zx::IID_Component) {
      *out = static_cast<zx::Component*>(this);
      // A successful query hands the caller a reference of its own. A refused id leaves the count
      // alone, which the IID_Filter query below checks.
      AddRef();
      return zx::S_OK;
    }
    return zx::E_NOINTERFACE;
  }
  uint32_t ZX_CALL AddRef() override { return ++count_; }
  uint32_t ZX_CALL Release() override {
    // Kept in a local because the object may be gone by the return; count_ must not be read after
    // the delete.
    uint32_t left = --count_;
    if (left == 0) {
      ++*freed_;
      delete this;
    }
    return left;
  }
  uint32_t count() const { return count_; }

 private:
  std::atomic<uint32_t> count_{1};
  int* freed_;
};

TEST(RefPtr, AdoptShareAndReleaseExactlyOnce) {
  int freed = 0;
  auto* raw = new Counted(&freed);
  {
    auto owner = zx::RefPtr<zx::Component>::Adopt(raw);  // takes the creation reference
    EXPECT_EQ(raw->count(), 1u);
    {
      // Share adds a reference where Adopt took over the existing one, so 1 becomes 2.
      auto shared = zx::RefPtr<zx::Component>::Share(raw);
      EXPECT_EQ(raw->count(), 2u);
      zx::RefPtr<zx::Component> copy = shared;
      EXPECT_EQ(raw->count(), 3u);
      zx::RefPtr<zx::Component> moved = std::move(copy);
      EXPECT_EQ(raw->count(), 3u) << "a move transfers, it does not count";
      EXPECT_FALSE(copy);
    }
    // shared and moved each gave one back, and the emptied copy gave back nothing: 3 becomes 1.
    EXPECT_EQ(raw->count(), 1u);
    auto queried = zx::QueryAs<zx::Component>(owner.Get(), zx::IID_Component);
    ASSERT_TRUE(queried);
    EXPECT_EQ(raw->count(), 2u);
    EXPECT_FALSE(zx::QueryAs<zx::Component>(owner.Get(), zx::IID_Filter)) << "not offered";
    EXPECT_EQ(raw->count(), 2u);
  }
  // queried and owner released the last two references at the brace, so raw dangles from here on.
  EXPECT_EQ(freed, 1);

  auto* second = new Counted(&freed);
  auto holder = zx::RefPtr<zx::Component>::Adopt(second);
  zx::Component* detached = holder.Detach();
  EXPECT_FALSE(holder);
  EXPECT_EQ(freed, 1) << "detaching hands the reference over without releasing";
  // The raw pointer now carries the only reference, so it has to be released by hand.
  detached->Release();
  EXPECT_EQ(freed, 2);
}

// A plug-in whose every slot notes its number, reached through the C declaration's table:
// each C slot must land on the C++ slot of the same number.
class SlotProbe final : public zx::PlugIn {
 public:
  int last = -1;
  zx::HResult ZX_CALL QueryInterface(const zx::Guid*, void**) override { return Hit(0); }
  uint32_t ZX_CALL AddRef() override { return static_cast<uint32_t>(Hit(1)); }
  uint32_t ZX_CALL Release() override { return static_cast<uint32_t>(Hit(2)); }
  zx::HResult ZX_CALL Prepare() override { return Hit(3); }
  zx::HResult ZX_CALL Unprepare() override { return Hit(4); }
  zx::HResult ZX_CALL Run() override { return Hit(5); }
  zx::HResult ZX_CALL Halt() override { return Hit(6); }
  zx::HResult ZX_CALL ApplySettings() override { return Hit(7); }
  zx::HResult ZX_CALL RunTest() override { return Hit(8); }
  zx::HResult ZX_CALL RestoreDefaults() override { return Hit(9); }
  // The window, the four Rect fields and the three integers go into one list, so an argument that
  // arrives in the wrong place shows up as a wrong number.
  int32_t ZX_CALL ShowView(zx::ZxWindow w, zx::Rect r, int32_t k1, int32_t k2, int32_t k3) override {
    shown = {static_cast<int32_t>(w), r.left, r.top, r.right, r.bottom, k1, k2, k3};
    return Hit(10);
  }
  int32_t ZX_CALL HideView() override { return Hit(11); }
  zx::HResult ZX_CALL Reserved12() override { return Hit(12); }
  zx::HResult ZX_CALL OnCommand(int32_t, int32_t*) override { return Hit(13); }
  zx::HResult ZX_CALL OnTimer(int32_t) override { return Hit(14); }
  zx::HResult ZX_CALL Init(zx::HostServices*, zx::CardManager*, zx::SettingsStorage*, zx::Logger*) override {
    return Hit(15);
  }
  zx::HResult ZX_CALL Reserved16() override { return Hit(16); }
  zx::HResult ZX_CALL OnHostEvent(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override {
    hostEvent = {a, b, c, d, e};
    return Hit(17);
  }
  std::vector<int32_t> shown, hostEvent;

 private:
  // The offset of 100 keeps a slot's answer apart from ordinary results such as 0 and 1: slot 8
  // answers 108.
  int32_t Hit(int n) {
    last = n;
    return 100 + n;
  }
};

TEST(CDeclarations, EveryCSlotReachesTheCppSlotOfItsNumber) {
  // Owned by the unique_ptr and not by a count: the probe's Release only notes its number and
  // frees nothing.
  auto owned = std::make_unique<SlotProbe>();
  SlotProbe& probe = *owned;
  // The static_cast gives the address of the PlugIn base first; the reinterpret_cast then reads
  // that object's leading table pointer as the C struct's vtbl.
  auto* c = reinterpret_cast<ZxPlugIn*>(static_cast<zx::PlugIn*>(&probe));
  const ZxPlugInVtbl* t = c->vtbl;
  int32_t state = 1;
  // A braced list is evaluated from left to right, so an answer's index is its slot number and
  // OnHostEvent is the last call made.
  const int32_t results[] = {t->QueryInterface(c, nullptr, nullptr),
                             static_cast<int32_t>(t->AddRef(c)),
                             static_cast<int32_t>(t->Release(c)),
                             t->Prepare(c),
                             t->Unprepare(c),
                             t->Run(c),
                             t->Halt(c),
                             t->ApplySettings(c),
                             t->RunTest(c),
                             t->RestoreDefaults(c),
                             t->ShowView(c, 7, ZxRect{1, 2, 3, 4}, 5, 6, 8),
                             t->HideView(c),
                             t->Reserved12(c),
                             t->OnCommand(c, 0, &state),
                             t->OnTimer(c, 9),
                             t->Init(c, nullptr, nullptr, nullptr, nullptr),
                             t->Reserved16(c),
                             t->OnHostEvent(c, 1, 2, 3, 4, 5)};
  for (int n = 0; n < 18; ++n) EXPECT_EQ(results[n], 100 + n) << "slot " << n;
  EXPECT_EQ(probe.last, 17);
  // Arguments arrive as passed, a Rect by value included.
  EXPECT_EQ(probe.shown, (std::vector<int32_t>{7, 1, 2, 3, 4, 5, 6, 8}));
  EXPECT_EQ(probe.hostEvent, (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

// Defined in slot_check_tables.c, which is compiled as C, hence the C linkage.
extern "C" int zx_test_first_null_slot(int table);

// A table a C author filled with designated initialisers: the check names the slot left out,
// the first slot and the last one included, and passes a whole table.
TEST(SlotCheck, NamesTheFirstSlotATableLeavesNull) {
  // -1 means that no slot is null; other answers count slots from 0, so 18 is the last of the
  // filter table's 19.
  EXPECT_EQ(zx_test_first_null_slot(0), -1) << "whole";
  EXPECT_EQ(zx_test_first_null_slot(1), 8) << "no RunTest";
  EXPECT_EQ(zx_test_first_null_slot(2), 0) << "no QueryInterface";
  EXPECT_EQ(zx_test_first_null_slot(3), 18) << "no OnMediaEvent2";
}

// The contract's integers are 32-bit and its failures negative; checked where the compiler
// can refuse them rather than at run time.
static_assert(std::is_same_v<zx::HResult, int32_t>);
static_assert(zx::E_FAIL < 0 && zx::E_NOTIMPL < 0 && zx::E_NOINTERFACE < 0);
// Compared as unsigned, because the literal has its top bit set and does not fit a signed 32-bit
// integer.
static_assert(static_cast<uint32_t>(zx::E_FAIL) == 0x80004005u);
static_assert(static_cast<uint32_t>(zx::E_NOTIMPL) == 0x80004001u);
static_assert(static_cast<uint32_t>(zx::E_NOINTERFACE) == 0x80004002u);
// The ids that differ by one digit stay different.
static_assert(!(zx::IID_ViewProvider == zx::IID_SettingsStorage));

}  // namespace
