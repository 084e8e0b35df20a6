/*
 * Acts as the main window that a device page is set up against. A test places fixtures, scans, and
 * then calls MakePage, which hands this host, the tab control and the image lists to the page.
 * Requests to manage windows or run timers end in the plain vectors managed and timers, so a test
 * can read afterwards what was asked.
 */
#include "page_test_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zantrix::devicepage::test {

TestHost::TestHost() {
  setObjectName("testHost");
  resize(800, 600);
  // Constructing the registry reads no folder yet; that waits for Scan, so the three folders can
  // be made and filled after this line.
  registry_ = std::make_unique<extensions::ExtensionRegistry>(dir.path() + "/");
  dir.MakeDir(extensions::kCardManagerFolder);
  dir.MakeDir(extensions::kFilterFolder);
  dir.MakeDir(extensions::kPlugInFolder);
  tabs = new ui::PageTabControl(this);
  tabs->setGeometry(4, 40, 200, 500);
  tabs->InsertTab(0, "Home");
  mainBar = new ui::Toolbar(this, 3000);
  ui::ToolbarButtonInfo capture;
  capture.commandId = kCaptureCommand;
  // A check-style button keeps its pressed state, which IsCaptureButtonPressed and
  // SetCaptureButtonPressed reach through the same command id.
  capture.checkStyle = true;
  capture.text = "Capture";
  ui::BuildToolbar(mainBar, QFont("Arial", 8), toolImages, toolImages, 1, &capture, 4);
  mainBar->show();
}

TestHost::~TestHost() = default;

// ZX_FIXTURE_SHAPE=separate runs a test binary over the builds of the same fixtures whose
// Component is an interface pointer of its own (fixtures/separate/); a fixture built in one
// shape only is taken as it is.
std::string TestHost::FixturePath(const std::string& fixture) {
  const std::string name = fixture + ".dll";
  const char* shape = std::getenv("ZX_FIXTURE_SHAPE");
  if (shape && std::string_view(shape) == "separate") {
    std::string separate = std::string(ZX_FIXTURE_DIR) + "/separate/" + name;
    if (std::filesystem::exists(separate)) return separate;
  }
  return std::string(ZX_FIXTURE_DIR) + "/" + name;
}

bool TestHost::SeparateShape() {
  const char* shape = std::getenv("ZX_FIXTURE_SHAPE");
  return shape && std::string_view(shape) == "separate";
}

void TestHost::Place(const std::string& fixture, int32_t kind, const std::string& as) {
  PlaceFile(FixturePath(fixture), kind, as.empty() ? fixture + ".dll" : as);
}

void TestHost::PlaceFile(const std::string& from, int32_t kind, const std::string& as) {
  // Any kind other than 1 or 2 lands in the plug-in folder.
  const char* folder = kind == 1   ? extensions::kCardManagerFolder
                       : kind == 2 ? extensions::kFilterFolder
                                   : extensions::kPlugInFolder;
  // A fatal check needs a void function and leaves only this one, so the calling test runs on
  // after a failed copy.
  ASSERT_TRUE(zantrix::test::CopyFile(from, dir.File(std::string(folder) + "/" + as))) << from;
}

hwid::CardManagerEntry TestHost::Entry(const std::string& name, std::vector<std::pair<uint32_t, std::string>> dlls) {
  hwid::CardManagerEntry e{};
  std::snprintf(e.Name, sizeof e.Name, "%s", name.c_str());
  for (const auto& [flags, dll] : dlls) {
    // Pairs beyond the fixed array are dropped silently.
    if (e.DllCount >= hwid::kMaxDllEntries) break;
    e.Dlls[e.DllCount].Flags = flags;
    std::snprintf(e.Dlls[e.DllCount].DllName, sizeof e.Dlls[e.DllCount].DllName, "%s", dll.c_str());
    ++e.DllCount;
  }
  return e;
}

std::unique_ptr<DevicePage> TestHost::MakePage(const std::string& cardManager) {
  auto page = std::make_unique<DevicePage>(this);
  zx::ModelSummary models[2] = {{7, 8}, {9, 0}};
  if (!page->Setup(this, tabs, Entry(cardManager), models, 2, treeImages, toolImages)) return nullptr;
  return page;
}

// The views are told corners, not sizes: 210 + 580 and 40 + 500 give the 790,540 seen in recorded
// ShowView calls.
int TestHost::GetPageArea(QRect* area) const {
  *area = QRect(210, 40, 580, 500);
  return 1;
}

void TestHost::ManageWindow(void* provider, int32_t key, int32_t operation, int32_t arg) {
  managed.push_back({provider, key, operation, arg});
}

bool TestHost::StartTimer(void* client, int32_t value, int32_t milliseconds) {
  // Equal timers are not merged, so each one uses up a place.
  if (timers.size() >= 32) return false;
  timers.push_back({client, value, milliseconds});
  return true;
}

bool TestHost::StopTimer(void* client, int32_t value) {
  for (auto it = timers.begin(); it != timers.end(); ++it)
    if (it->client == client && it->value == value) {
      // Erasing invalidates the iterator, so the loop must end here; only the first match goes.
      timers.erase(it);
      return true;
    }
  return false;
}

}  // namespace zantrix::devicepage::test
