// Extensions written in C are driven exactly like the C++ ones: the same device page runs
// over a C card manager, filter and plug-in and over C++ fixtures of the same make-up, and
// both leave the same call list, on the same threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "devicepage/device_page.h"
#include "devicepage/toolbar_ids.h"
#include "fixtures/recorder.h"
#include "page_test_host.h"

namespace zantrix::devicepage::test {
namespace {

namespace recorder = zantrix::test::recorder;
using V = std::vector<std::string>;

struct Names {
  std::string card, filter, plugIn;
};

// The calls of one run with each fixture's name replaced by its role, and "@worker" on the
// calls that came on another thread than the test's.
V Normalized(const Names& n) {
  V out;
  const auto main = std::this_thread::get_id();
  for (const recorder::Call& c : recorder::Records()) {
    std::string name = c.name;
    for (const auto& [from, to] : {std::pair{n.card, "Card"}, {n.filter, "Filter"}, {n.plugIn, "PlugIn"}})
      if (name.starts_with(from + ".")) name = to + name.substr(from.size());
    if (!c.args.empty()) name += "(" + c.args + ")";
    if (c.thread != main) name += "@worker";
    out.push_back(name);
  }
  return out;
}

// Set-up, media forwarding, capture with a stop on the worker, Apply while capturing, test and
// defaults, a tool bar button of each component clicked, a tree item of the plug-in's shown
// and hidden, and teardown. separate: whether the fixtures' Component is a pointer of its own,
// checked on the page.
V Drive(const Names& n, bool separate = false) {
  TestHost host;
  recorder::Reset();
  host.Place(n.card, 1);
  host.Place(n.filter, 2);
  host.Place(n.plugIn, 3);
  host.Scan();
  // The plug-in adds a tree item it owns from inside its Init, as an extension does.
  recorder::OnCall(n.plugIn + ".Init", [](const recorder::Call& c) {
    auto* services = reinterpret_cast<zx::HostServices*>(static_cast<intptr_t>(c.values.at(0)));
    services->AddTreeItem(c.object, 20, "Item", 1, 2, 3);
  });
  recorder::Clear();
  V calls;
  {
    auto page = host.MakePage(n.card + ".dll");
    EXPECT_TRUE(page);
    if (!page) return {};
    const ComponentSet& set = page->components();
    if (set.componentCount() != 3) {
      ADD_FAILURE() << "components: " << set.componentCount();
      return {};
    }
    EXPECT_EQ(static_cast<void*>(set.component(0)) != static_cast<void*>(set.cardManager()), separate);
    EXPECT_EQ(static_cast<void*>(set.component(1)) != static_cast<void*>(set.filter(0)), separate);
    EXPECT_EQ(static_cast<void*>(set.component(2)) != static_cast<void*>(set.plugIn(0)), separate);
    // Each component's button is its own, keyed by its Component pointer.
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(page->host()->ToolbarButton(set.component(i), 1, 0, "Button", 1, 0), 0);
      EXPECT_EQ(page->OnToolbarCommand(ToolbarCommandId(i, 1)), 1) << i;
    }
    const int32_t perMedia[2] = {5, 6};
    page->host()->ForwardToFilters(0, perMedia, 42);
    page->host()->ForwardMediaEvent(1, 1, 2, 3);
    page->host()->ForwardMediaEvent2(0, 4, 5, 6);
    page->host()->ForwardToPlugIns(1, 2, 3, 4, 5);
    page->Capture(1);
    page->Apply();
    page->Capture(2);
    page->RunTest();
    page->RestoreDefaults();
    EXPECT_EQ(page->host()->SelectTreeItem(page->components().plugIn(0), 1, 1, 2, 3), 1);
    page->Show(1);
    page->Show(0);
  }
  calls = Normalized(n);
  EXPECT_EQ(recorder::LiveObjects(), 0) << "every object was released to zero";
  recorder::Reset();
  return calls;
}

TEST(CExtensions, DrivenExactlyLikeTheCppOnes) {
  V c = Drive({"CCard", "CFilter", "CPlugIn"});
  V cpp = Drive({"CmpCard", "CmpFilter", "CmpPlugIn"});
  EXPECT_EQ(c, cpp);
  // The comparison is only worth something if the host really went through every stage.
  for (const char* expected :
       {"Card.Init(roles=-,-,-,- models=7:8,9:0)", "Card.GetMedia(fill)", "Filter.Init(inputs=1:10,2:20)",
        "Filter.OnMediaValues(count=2 values=5,6 arg=42)", "Filter.OnMediaEvent(1,1,2,3)", "PlugIn.Init",
        "PlugIn.OnHostEvent(1,2,3,4,5)", "Card.Halt@worker", "Filter.Halt@worker", "PlugIn.RestoreDefaults",
        "PlugIn.ShowView(16962,210,40,790,540,1,2,3)", "PlugIn.HideView", "Card.Release(0)", "Filter.Release(0)",
        "PlugIn.Release(0)"})
    EXPECT_NE(std::find(c.begin(), c.end(), expected), c.end()) << expected;
}

// The common shape of a C module: one struct, the card manager's (filter's, plug-in's) table
// at offset 0 and the Component's at offset 8. Only the Unknown answer carries identity: the
// page takes the second pointer as the Component and drives it exactly as the one-pointer kind.
TEST(CExtensions, ComponentAsAnInterfacePointerOfItsOwnIsDrivenTheSame) {
  V separate = Drive({"CCardSep", "CFilterSep", "CPlugInSep"}, true);
  V shared = Drive({"CCard", "CFilter", "CPlugIn"});
  EXPECT_EQ(separate, shared);
  for (const char* expected : {"Card.OnCommand(1,0)", "Filter.OnCommand(1,0)", "PlugIn.OnCommand(1,0)", "Card.Run",
                               "Filter.Unprepare", "PlugIn.ShowView(16962,210,40,790,540,1,2,3)"})
    EXPECT_NE(std::find(separate.begin(), separate.end(), expected), separate.end()) << expected;
}

}  // namespace
}  // namespace zantrix::devicepage::test
