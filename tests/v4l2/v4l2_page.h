// A device page of the V4L2 card manager over fake devices: a sysfs tree of the test's own
// with PCI capture functions and their video4linux entries, the fake driver installed into
// the very copy of the module the page loads, the page's settings file written first and the
// run's log file in a folder of the test's own.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake_v4l2.h"
#include "hwid/sysfs_tree.h"
#include "logging/log_state.h"
#include "page_test_host.h"
#include "zantrix/zantrix.h"

namespace zantrix::v4l2_test {

inline constexpr const char* kModule = "MgrV4l2.dll";

// Runs the GUI thread's events until done() or ms have passed; true if done.
template <typename Done>
bool PumpUntil(Done done, int ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

class V4l2Page {
 public:
  struct Options {
    std::vector<int32_t> defModelIds;  // the models the page hands over
    std::string settings;              // <Setting> lines of the page's settings file
    bool withRecorder = false;
  };

  V4l2Page() : V4l2Page(Options{}) {}
  explicit V4l2Page(const Options& o) : tree(host.dir.File("sys")) {
    host.PlaceFile(std::string(ZX_BIN_DIR) + "/CardManagers/" + kModule, 1, kModule);
    if (o.withRecorder) host.PlaceFile(std::string(ZX_BIN_DIR) + "/Filters/Recorder.dll", 2, "Recorder.dll");
    host.PlaceFile(std::string(ZX_FIXTURE_DIR) + "/SettingsKeeper.dll", 3, "SettingsKeeper.dll");
    settings_ = o.settings;
    models_ = o.defModelIds;
  }
  ~V4l2Page() {
    Unwatch();
    page.reset();
    logging::TheLogState().enable = 0;
    FakeDevices::Get().Clear();
  }

  // A CX23885 function at pci with the nodes given, each a fake device of behaviour b.
  void AddCard(const std::string& pci, const std::string& driver, const std::vector<std::string>& nodes,
               FakeBehaviour b = {}) {
    tree.Add({pci, 0x14F1, 0x8852, 0x0070, 0x8010, 4, driver});
    for (const std::string& n : nodes) {
      AddVideoNode(tree, pci, n);
      b.busInfo = "PCI:" + pci;
      FakeDevices::Get().Add("/dev/" + n, b);
    }
  }

  // Scans, installs the fake and sets the page up; false when Setup refused.
  bool Make() {
    host.Scan();
    void* handle = dlopen(host.dir.File(std::string("CardManagers/") + kModule).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    auto use = reinterpret_cast<ZxV4l2UseDevicesFn>(dlsym(handle, ZX_V4L2_USE_DEVICES_NAME));
    if (use) use(&FakeDevices::Seam(), tree.root().c_str(), nullptr);
    dlclose(handle);
    if (!use) return false;
    host.dir.Write("SettingsMgrV4l2.xml", "<?xml version=\"1.0\"?>\n<Root>\n" + settings_ + "</Root>\n");
    auto& log = logging::TheLogState();
    host.dir.MakeDir("log");
    log.SetFolder(host.dir.File("log/").c_str());
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    log.BuildFileName(platform::LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0});
    log.level = -1;
    log.enable = 1;
    std::vector<zx::ModelSummary> models;
    for (int32_t id : models_) models.push_back({id, 0});
    page = std::make_unique<devicepage::DevicePage>(&host);
    if (!page->Setup(&host, host.tabs, devicepage::test::TestHost::Entry(kModule), models.data(),
                     static_cast<int32_t>(models.size()), host.treeImages, host.toolImages)) {
      page.reset();
      return false;
    }
    return true;
  }

  // Changes a setting of the page's own store, as the page's settings are changed while it lives.
  void SetInteger(const std::string& name, int32_t value) {
    if (zx::SettingsStorage* s = Store()) s->SetValue(name.c_str(), zx::kSettingInteger, 4, &value);
  }
  void SetText(const std::string& name, const std::string& value) {
    if (zx::SettingsStorage* s = Store())
      s->SetValue(name.c_str(), zx::kSettingText, static_cast<int32_t>(value.size() + 1), value.c_str());
  }
  zx::SettingsStorage* Store() {
    void* handle = dlopen(host.dir.File("Plug-Ins/SettingsKeeper.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr);
    if (!handle) return nullptr;
    auto store = reinterpret_cast<zx::SettingsStorage* (*)()>(dlsym(handle, "SettingsKeeperStore"));
    dlclose(handle);
    return store ? store() : nullptr;
  }

  std::string Log() const {
    std::ifstream in(host.dir.File(std::string("log/") + logging::TheLogState().fileName()), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int LogCount(const std::string& text) const {
    const std::string log = Log();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  std::vector<const zx::MediaStream*> Streams() const {
    int32_t count = 0;
    zx::MediaDescriptor* media[zx::kMaxMediaOutputs] = {};
    zx::CardManager* cm = page->components().cardManager();
    cm->GetMedia(&count, nullptr);
    cm->GetMedia(&count, media);
    std::vector<const zx::MediaStream*> out;
    for (int32_t i = 0; i < count; ++i) out.push_back(zx::AsMediaStream(media[i]));
    return out;
  }

  // Our own subscription to output i, to wait for frames rather than for time.
  void Watch(int i = 0) {
    source_ = zx::CFramesOf(Streams().at(static_cast<size_t>(i)));
    ASSERT_NE(source_, nullptr);
    source_->vtbl->AddRef(source_);
    ASSERT_EQ(source_->vtbl->Subscribe(source_, nullptr, nullptr, &id_, nullptr), zx::S_OK);
  }
  void Unwatch() {
    if (!source_) return;
    source_->vtbl->Unsubscribe(source_, id_);
    source_->vtbl->Release(source_);
    source_ = nullptr;
  }
  uint64_t Published() const {
    ZxFrameStats s{};
    if (source_) source_->vtbl->GetStats(source_, id_, &s);
    return s.produced;
  }
  bool WaitFrames(uint64_t n) {
    const uint64_t until = Published() + n;
    return PumpUntil([&] { return Published() >= until; });
  }
  ZxFrameSource* source() const { return source_; }
  int32_t subscriber() const { return id_; }

  devicepage::test::TestHost host;
  test::SysfsTree tree;
  std::unique_ptr<devicepage::DevicePage> page;

 private:
  std::string settings_;
  std::vector<int32_t> models_;
  ZxFrameSource* source_ = nullptr;
  int32_t id_ = -1;
};

}  // namespace zantrix::v4l2_test
