#include <gtest/gtest.h>

#include <atomic>
#include <type_traits>

#include "zantrix/zantrix.h"

namespace {

// A counted object that notes when it is freed.
class Counted final : public zx::Component {
 public:
  explicit Counted(int* freed) : freed_(freed) {}
  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override {
    if (*iid == zx::IID_Unknown || *iid == zx::IID_Component) {
      *out = static_cast<zx::Component*>(this);
      AddRef();
      return zx::S_OK;
    }
    return zx::E_NOINTERFACE;
  }
  uint32_t ZX_CALL AddRef() override { return ++count_; }
  uint32_t ZX_CALL Release() override {
    uint32_t left = --count_;
    if (left == 0) {
      ++*freed_;
      delete this;
    }
    return left;
  }
  zx::HResult ZX_CALL Prepare() override { return 0; }
  zx::HResult ZX_CALL Unprepare() override { return 0; }
  zx::HResult ZX_CALL Run() override { return 0; }
  zx::HResult ZX_CALL Halt() override { return 0; }
  zx::HResult ZX_CALL ApplySettings() override { return 0; }
  zx::HResult ZX_CALL RunTest() override { return 0; }
  zx::HResult ZX_CALL RestoreDefaults() override { return 0; }
  int32_t ZX_CALL ShowView(zx::ZxWindow, zx::Rect, int32_t, int32_t, int32_t) override { return 1; }
  int32_t ZX_CALL HideView() override { return 1; }
  zx::HResult ZX_CALL Reserved12() override { return 0; }
  zx::HResult ZX_CALL OnCommand(int32_t, int32_t*) override { return 0; }
  zx::HResult ZX_CALL OnTimer(int32_t) override { return 0; }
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
      auto shared = zx::RefPtr<zx::Component>::Share(raw);
      EXPECT_EQ(raw->count(), 2u);
      zx::RefPtr<zx::Component> copy = shared;
      EXPECT_EQ(raw->count(), 3u);
      zx::RefPtr<zx::Component> moved = std::move(copy);
      EXPECT_EQ(raw->count(), 3u) << "a move transfers, it does not count";
      EXPECT_FALSE(copy);
    }
    EXPECT_EQ(raw->count(), 1u);
    auto queried = zx::QueryAs<zx::Component>(owner.Get(), zx::IID_Component);
    ASSERT_TRUE(queried);
    EXPECT_EQ(raw->count(), 2u);
    EXPECT_FALSE(zx::QueryAs<zx::Component>(owner.Get(), zx::IID_Filter)) << "not offered";
    EXPECT_EQ(raw->count(), 2u);
  }
  EXPECT_EQ(freed, 1);

  auto* second = new Counted(&freed);
  auto holder = zx::RefPtr<zx::Component>::Adopt(second);
  zx::Component* detached = holder.Detach();
  EXPECT_FALSE(holder);
  EXPECT_EQ(freed, 1) << "detaching hands the reference over without releasing";
  detached->Release();
  EXPECT_EQ(freed, 2);
}

// The contract's integers are 32-bit and its failures negative; checked where the compiler
// can refuse them rather than at run time.
static_assert(std::is_same_v<zx::HResult, int32_t>);
static_assert(zx::E_FAIL < 0 && zx::E_NOTIMPL < 0 && zx::E_NOINTERFACE < 0);
static_assert(static_cast<uint32_t>(zx::E_FAIL) == 0x80004005u);
static_assert(static_cast<uint32_t>(zx::E_NOTIMPL) == 0x80004001u);
static_assert(static_cast<uint32_t>(zx::E_NOINTERFACE) == 0x80004002u);
// The ids that differ by one digit stay different.
static_assert(!(zx::IID_ViewProvider == zx::IID_SettingsStorage));

}  // namespace
