// A C++ base for components that need only a few of the Component slots: every slot from
// Prepare to OnTimer does nothing and succeeds, a view is shown and left at once, and the
// reserved slot answers E_NOTIMPL. Iface is Component or an interface derived from it; the
// Unknown slots and the interface's own slots stay for the derived class.
#pragma once

#include "zantrix/component.h"

#ifdef __cplusplus
namespace zx {

template <typename Iface>
class QuietComponent : public Iface {
 public:
  HResult ZX_CALL Prepare() override { return S_OK; }
  HResult ZX_CALL Unprepare() override { return S_OK; }
  HResult ZX_CALL Run() override { return S_OK; }
  HResult ZX_CALL Halt() override { return S_OK; }
  HResult ZX_CALL ApplySettings() override { return S_OK; }
  HResult ZX_CALL RunTest() override { return S_OK; }
  HResult ZX_CALL RestoreDefaults() override { return S_OK; }
  int32_t ZX_CALL ShowView(ZxWindow, Rect, int32_t, int32_t, int32_t) override { return 1; }
  int32_t ZX_CALL HideView() override { return 1; }
  HResult ZX_CALL Reserved12() override { return E_NOTIMPL; }
  HResult ZX_CALL OnCommand(int32_t, int32_t*) override { return S_OK; }
  HResult ZX_CALL OnTimer(int32_t) override { return S_OK; }

 protected:
  ~QuietComponent() = default;
};

}  // namespace zx
#endif
