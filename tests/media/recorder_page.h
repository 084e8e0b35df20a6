// A device page (offscreen) with the recorder on it, as the recorder tests and their child
// program (recorder_probe.cpp) drive it: its Record button, its log, and a subscription of its
// own to the card's video to wait for frames rather than for time.
#pragma once

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devicepage/toolbar_ids.h"
#include "logging/log_state.h"
#include "media_test_util.h"
#include "page_test_host.h"
#include "recorded_file.h"
#include "ui/toolbar.h"

namespace zantrix::media_test {

inline constexpr uint32_t kRecordCommand = devicepage::ToolbarCommandId(1, 0);  // the first filter's first button

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path().string());
  return out;
}

// The timers of the page's first filter (the recorder), ticked once, as the program's window
// ticks them: the test host only records timers.
inline void TickFirstFilterTimers(devicepage::test::TestHost& host, devicepage::DevicePage& page) {
  const devicepage::ComponentSet& set = page.components();
  if (set.filterCount() < 1) return;
  void* filter = nullptr;
  if (set.filter(0)->QueryInterface(&zx::IID_Component, &filter) != zx::S_OK || !filter) return;
  static_cast<zx::Component*>(filter)->Release();
  const auto timers = host.timers;  // a tick may stop its timer
  for (const auto& t : timers)
    if (t.client == filter) static_cast<zx::Component*>(filter)->OnTimer(t.value);
}

// A page of the card manager with the recorder on it, its settings file written first, and
// the run's log file in a folder of the test's own.
class RecorderPage {
 public:
  explicit RecorderPage(const std::string& folder, const std::string& encoder = "",
                        const std::string& card = "MgrKolbe", bool cardIsFixture = false) {
    host.PlaceFile(cardIsFixture ? FixtureModule(card.c_str()) : BinModule("CardManagers", card.c_str()), 1,
                   card + ".dll");
    host.PlaceFile(BinModule("Filters", "Recorder"), 2, "Recorder.dll");
    host.Scan();
    std::string settings =
        "<?xml version=\"1.0\"?>\n<Root>\n"
        "<Setting Name=\"FrameInterval\" Type=\"1\" Length=\"0\" Data=\"33\" />\n"
        "<Setting Name=\"RecordFolder\" Type=\"3\" Length=\"0\" Data=\"" +
        folder + "\" />\n";
    if (!encoder.empty())
      settings += "<Setting Name=\"RecordEncoder\" Type=\"3\" Length=\"0\" Data=\"" + encoder + "\" />\n";
    host.dir.Write("Settings" + card + ".xml", settings + "</Root>\n");
    auto& log = logging::TheLogState();
    host.dir.MakeDir("log");
    log.SetFolder(host.dir.File("log/").c_str());
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    log.BuildFileName(platform::LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0});
    log.level = -1;
    log.enable = 1;
    page = host.MakePage(card + ".dll");
  }
  ~RecorderPage() {
    Unwatch();
    page.reset();
    logging::TheLogState().enable = 0;
  }

  std::string Log() const { return Slurp(host.dir.File(std::string("log/") + logging::TheLogState().fileName())); }
  bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }
  // The log's lines that hold text.
  std::vector<std::string> LogLinesWith(const std::string& text) const {
    std::vector<std::string> lines;
    std::istringstream in(Log());
    for (std::string line; std::getline(in, line);)
      if (line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
  }

  ui::Toolbar* bar() const { return page->toolBar(); }
  bool recordPressed() const { return bar()->IsPressed(kRecordCommand); }
  // A click on Record, as the window passes it on: the button toggles, then the command. The
  // recorder answers at once and starts or finishes the file on a thread of its own.
  void ClickRecordOnly() {
    bar()->SetPressed(kRecordCommand, !recordPressed());
    page->OnToolbarCommand(kRecordCommand);
  }
  // A click, and the window's events run (the recorder's timer ticking, as the program's
  // window ticks it) until the recorder is done with it: a press until the button shows
  // pressed or the log says why not, a release until the file's closing line.
  void ClickRecord() {
    const bool press = !recordPressed();
    const size_t said = Settled(press);
    ClickRecordOnly();
    PumpUntil(
        [&] {
          TickRecorderTimers();
          return (press && recordPressed()) || Settled(press) > said;
        },
        120000);
  }
  void TickRecorderTimers() { TickFirstFilterTimers(host, *page); }

  // Our own subscription to the card's video, to wait for frames rather than for time; false
  // when the card offers none.
  bool Watch() {
    int32_t count = 0;
    zx::MediaDescriptor* media[zx::kMaxMediaOutputs] = {};
    zx::CardManager* cm = page->components().cardManager();
    cm->GetMedia(&count, nullptr);
    cm->GetMedia(&count, media);
    source_ = zx::CFramesOf(zx::AsMediaStream(media[0]));
    if (!source_) return false;
    source_->vtbl->AddRef(source_);
    return source_->vtbl->Subscribe(source_, nullptr, nullptr, &id_, &fd_) == zx::S_OK;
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
  // Runs the window's events until n more frames have been published.
  bool WaitFrames(uint64_t n) {
    const uint64_t until = Published() + n;
    return PumpUntil([&] { return Published() >= until; }, 30000);
  }

  // The file the recorder named in the log, and the counts it gave.
  RecordedLine Recorded() const { return FindRecordedLine(Log()); }

  devicepage::test::TestHost host;
  std::unique_ptr<devicepage::DevicePage> page;

 private:
  // The lines that settle a press (a refusal) or a release (the file's closing line).
  size_t Settled(bool press) const {
    if (press) return LogLinesWith("Recorder: cannot").size();
    return LogLinesWith("Recorder: recorded ").size() + LogLinesWith("Recorder: recording stopped").size() +
           LogLinesWith("Recorder: no frame").size();
  }

  ZxFrameSource* source_ = nullptr;  // a C ring: called as C
  int32_t id_ = -1, fd_ = -1;
};

}  // namespace zantrix::media_test
