/*
 * Checks the list that maps pairs of a provider object and a key to windows, with the main window
 * fixed as pair 0. Manage appends, removes or raises a pair, and operations it does not know
 * change nothing. WindowFor first looks for the pair and only then asks its provider for a window.
 * A provider that throws yields no window, and the throw is passed to the callback with the module
 * and page given at the append.
 */
#include "app/window_list.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <utility>
#include <vector>

#include "devicepage/extension_call.h"
#include "fake_component.h"
#include "zantrix/extension_module.h"

namespace zantrix::app {
namespace {

using test::FakeWindowProvider;

TEST(WindowList, AppendRemoveKeepInsertionOrder) {
  QWidget main;
  WindowList list(&main);
  EXPECT_EQ(list.count(), 1) << "pair 0 stands for the main window";
  FakeWindowProvider a, b;
  list.Manage(&a, 1, WindowList::kAppend, 0);
  list.Manage(&b, 2, WindowList::kAppend, 0);
  list.Manage(&a, 1, WindowList::kAppend, 0);  // the same pair twice is kept twice
  list.Manage(&a, 3, WindowList::kAppend, 0);
  ASSERT_EQ(list.count(), 5);

  // The list goes from main, a1, b2, a1, a3 to main, b2, a1, a3: later pairs move down one place,
  // and the second a1 is now at index 2.
  list.Manage(&a, 1, WindowList::kRemove, 0);  // the first equal pair only
  ASSERT_EQ(list.count(), 4);
  EXPECT_EQ(list.objectAt(1), &b);
  EXPECT_EQ(list.objectAt(2), &a);
  EXPECT_EQ(list.keyAt(2), 1);
  EXPECT_EQ(list.keyAt(3), 3);

  list.Manage(&b, 9, WindowList::kRemove, 0);  // not listed: nothing
  list.Manage(&b, 2, 3, 0);                    // unknown operation: nothing
  list.Manage(&b, 2, 0, 0);
  EXPECT_EQ(list.count(), 4);

  // A null object with key 0 is what pair 0 answers to, so this removal does match a pair and has
  // to be refused.
  list.Manage(nullptr, 0, WindowList::kRemove, 0);
  EXPECT_EQ(list.count(), 4) << "pair 0 is the main window's and stays";
  EXPECT_EQ(list.objectAt(0), nullptr);
}

TEST(WindowList, AFullListTakesNoFurtherPair) {
  QWidget main;
  WindowList list(&main);
  FakeWindowProvider p;
  // Starts at 1 because pair 0 already takes a place; this way each key equals its index, which
  // the checks below rely on.
  for (int i = 1; i < WindowList::kCapacity; ++i) list.Manage(&p, i, WindowList::kAppend, 0);
  ASSERT_EQ(list.count(), WindowList::kCapacity);
  list.Manage(&p, 1000, WindowList::kAppend, 0);
  EXPECT_EQ(list.count(), WindowList::kCapacity);
  EXPECT_EQ(list.keyAt(WindowList::kCapacity - 1), WindowList::kCapacity - 1) << "the last pair is untouched";
  EXPECT_EQ(list.WindowFor(&p, 1000), nullptr);
  // Closes the gap at index 5, so the new pair lands in the last place.
  list.Manage(&p, 5, WindowList::kRemove, 0);
  list.Manage(&p, 1000, WindowList::kAppend, 0);  // room again after a removal
  EXPECT_EQ(list.keyAt(WindowList::kCapacity - 1), 1000);
}

TEST(WindowList, RaiseFindsTheWindowOfTheFirstEqualPair) {
  QWidget main;
  QWidget parent;
  // Order of creation matters: Qt keeps siblings in stacking order in children(), so low starts
  // beneath high and raising it moves it to the end. The parent deletes both.
  QWidget* low = new QWidget(&parent);
  QWidget* high = new QWidget(&parent);
  (void)high;
  WindowList list(&main);
  FakeWindowProvider provider;
  provider.windowKey = 4;
  // The provider hands out a native window ID, and WindowFor has to turn it back into the QWidget.
  provider.window = static_cast<zx::ZxWindow>(low->winId());
  list.Manage(&provider, 4, WindowList::kAppend, 0);

  EXPECT_EQ(list.WindowFor(nullptr, 0), &main) << "pair 0";
  EXPECT_EQ(list.WindowFor(&provider, 4), low);
  EXPECT_EQ(provider.asked, std::vector<int32_t>{4});
  EXPECT_EQ(list.WindowFor(&provider, 5), nullptr) << "not listed: the provider is not asked";
  EXPECT_EQ(provider.asked.size(), 1u);

  ASSERT_EQ(parent.children().last(), high);
  list.Manage(&provider, 4, WindowList::kRaise, 0);
  EXPECT_EQ(parent.children().last(), high) << "argument other than 1: nothing";
  list.Manage(&provider, 4, WindowList::kRaise, 1);
  EXPECT_EQ(parent.children().last(), low) << "raised to the top of its siblings";

  provider.window = 0x7FFFFFF0;  // no such window
  list.Manage(&provider, 4, WindowList::kRaise, 1);
  provider.throws = true;
  EXPECT_EQ(list.WindowFor(&provider, 4), nullptr) << "a throwing provider has no window";
}

// A pair keeps the module and page it was appended with: its GetWindow is a call into that
// module, and one that throws is told with both and gives no window.
TEST(WindowList, GetWindowIsACallIntoTheProvidersModuleAndAThrowIsTold) {
  QWidget main;
  std::vector<std::pair<const zx::ExtensionModule*, const void*>> told;
  WindowList list(&main, [&](const zx::ExtensionModule* module, const void* page) { told.emplace_back(module, page); });
  zx::ExtensionModule module{};
  // Only its address is used, as an opaque mark for the page.
  int page = 0;
  FakeWindowProvider provider;
  const void* askedIn = nullptr;
  // Read from inside GetWindow, because the module is set only for the length of the call.
  provider.onAsk = [&] { askedIn = devicepage::InExtensionCall::Module(); };
  list.Manage(&provider, 4, WindowList::kAppend, 0, &module, &page);
  EXPECT_EQ(list.moduleAt(1), &module);

  // The raise serves to make the list ask the provider; an append alone does not show the call.
  list.Manage(&provider, 4, WindowList::kRaise, 1);
  EXPECT_EQ(askedIn, &module);
  EXPECT_EQ(devicepage::InExtensionCall::Module(), nullptr) << "and out of it again";
  EXPECT_TRUE(told.empty());

  provider.throws = true;
  EXPECT_EQ(list.WindowFor(&provider, 4), nullptr);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, &module);
  EXPECT_EQ(told[0].second, &page);
}

}  // namespace
}  // namespace zantrix::app
