// V4L2 Capture: the card manager for PCI capture cards whose Linux driver exposes them as
// V4L2 video devices (bttv, cx88, cx23885, saa7134, saa7164, tw68, tw686x, solo6x10, ...).
//
// It finds its devices as a vendor's card manager finds its cards, through the driver: the
// class/video4linux/videoN entries whose parent is a PCI function bound to one of the drivers
// of the models it was given (DefModelID names the driver, see kDrivers), or to any of them
// when it was given none of its own. One video output per capture device, in the SDK's media
// convention; frames go out of the device's own buffers without a copy.
//   Init   (GUI thread)    finds and opens each device, reads its inputs, standards and
//                          formats, adds its tree item and offers its output;
//   Run    (GUI thread)    negotiates input, standard, format and rate, maps and queues the
//                          buffers, STREAMON, and starts the device's capture thread;
//   thread                 polls, dequeues, publishes, requeues what every subscriber gave back;
//   Halt   (worker thread) stops the threads: STREAMOFF, and each thread joined.
// Settings, per device n = 1, 2 ... (the page's settings file; Default writes them): "Enable<n>",
// "Input<n>", "Standard<n>" (text: PAL, NTSC, SECAM, ...; empty keeps the device's), "Width<n>",
// "Height<n>", "Format<n>" (text FOURCC, e.g. YUYV), "FrameRate<n>" (0 keeps the device's)
// and "Buffers<n>".
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/component_base.h"
#include "shipped/v4l2/v4l2_device.h"
#include "shipped/v4l2/v4l2_stream.h"
#include "shipped/v4l2/video_nodes.h"
#include "zantrix/zantrix.h"

ZX_FILE_VERSION("1, 0, 0, 0");

namespace {

using namespace zantrix::v4l2;
using zantrix::ext::ComponentBase;
using zantrix::ext::Guarded;
using zantrix::ext::kImageComponent;

constexpr const char* kName = "V4L2 Capture";
constexpr int32_t kStatusTimer = 1;
constexpr int32_t kStatusIntervalMs = 250;
// Enough that subscribers may hold a few frames and a few more wait for them, while the
// driver still has buffers to fill.
constexpr int32_t kDefaultBuffers = 8;

// The drivers the model files name as the service of the V4L2 category's boards, each with
// the DefModelID its models carry: that is all of a model a card manager is given.
struct Driver {
  int32_t defModelId;
  const char* name;
};
constexpr Driver kDrivers[] = {
    {0x4C01, "bttv"},    {0x4C02, "cx8800"}, {0x4C03, "cx23885"}, {0x4C04, "saa7134"},
    {0x4C05, "saa7164"}, {0x4C06, "tw68"},   {0x4C07, "tw686x"},  {0x4C08, "solo6x10"},
};

// Raw formats the filters of this program take (the recorder among them), best first; a
// device offering none of them gets its own first.
constexpr uint32_t kPreferred[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUV420};

// What a test installs before the page is made; the kernel and /sys otherwise.
struct Installed {
  std::mutex lock;
  bool hasSeam = false;
  ZxV4l2Seam seam{};
  std::string sysfsRoot = "/sys";
  bool hasNodes = false;
  std::vector<std::string> nodes;
};
Installed& TheInstalled() {
  static Installed installed;
  return installed;
}

class V4l2Capture;

// One capture device and its output.
struct Device {
  DeviceInfo info;
  VideoNode node;
  std::string label;                    // its tree item
  std::string name;                     // its stream's name: file names, log lines
  zx::MediaStream stream{};             // handed to the host and the filters; valid while we live
  std::unique_ptr<VideoSource> source;  // filters hold their own references to its frames
  std::unique_ptr<CaptureThread> capture;
  Request request;
  uint32_t found = 0;  // the V4L2 format its output was offered in
  bool enabled = true;
  // GUI thread: for the status view.
  Negotiated negotiated;
  bool negotiatedOk = false;
  std::mutex lastLock;
  std::string last;  // the last line of trouble, for the status view
};

class V4l2Capture final : public ComponentBase<zx::CardManager> {
 public:
  V4l2Capture() : ComponentBase(kName) {
    Installed& in = TheInstalled();
    std::lock_guard<std::mutex> hold(in.lock);
    seam_ = in.hasSeam ? in.seam : KernelSeam();
    sysfsRoot_ = in.sysfsRoot;
    useNodes_ = in.hasNodes;
    nodes_ = in.nodes;
  }

  zx::HResult ZX_CALL Init(zx::HostServices* host, const char* [4], const zx::ModelSummary* models, int32_t modelCount,
                           zx::SettingsStorage* settings, zx::Logger* log) override {
    return Guarded(zx::E_FAIL, [&] {
      Keep(host, settings, log);
      FindDevices(DriversOf(models, modelCount));
      for (size_t i = 0; i < devices_.size(); ++i) {
        Device& d = *devices_[i];
        if (host) host->AddTreeItem(AsComponent(), kImageComponent, d.label.c_str(), static_cast<int32_t>(i), 0, 0);
      }
      ApplySettings();
      return zx::S_OK;
    });
  }

  zx::HResult ZX_CALL GetMedia(int32_t* count, zx::MediaDescriptor** list) override {
    if (!count) return zx::E_FAIL;
    const int32_t n = static_cast<int32_t>(devices_.size());
    if (list)
      for (int32_t i = 0; i < n; ++i) list[i] = reinterpret_cast<zx::MediaDescriptor*>(&devices_[i]->stream);
    *count = n;
    return zx::S_OK;
  }

  zx::HResult ZX_CALL ApplySettings() override {
    return Guarded(zx::E_FAIL, [&] {
      for (size_t i = 0; i < devices_.size(); ++i) {
        Device& d = *devices_[i];
        const std::string n = std::to_string(i + 1);
        d.enabled = Integer("Enable" + n, 1) != 0;
        d.request.input = std::max<int32_t>(0, Integer("Input" + n, 0));
        d.request.standard = Text("Standard" + n);
        d.request.width = std::clamp<int32_t>(Integer("Width" + n, d.info.width), 0, 16384);
        d.request.height = std::clamp<int32_t>(Integer("Height" + n, d.info.height), 0, 16384);
        const std::string format = Text("Format" + n);
        d.request.format = format.empty() ? d.found : FourCcFrom(format);
        if (!format.empty() && !d.request.format) {
          Say(zx::kLogWarning, "%s: \"%s\" is no format name (four characters, such as YUYV): %s is used",
              d.info.path.c_str(), format.c_str(), FourCcText(d.found).c_str());
          d.request.format = d.found;
        }
        d.request.frameRate = std::clamp<int32_t>(Integer("FrameRate" + n, 0), 0, 1000);
        d.request.buffers = std::clamp<int32_t>(Integer("Buffers" + n, kDefaultBuffers), 2,
                                                static_cast<int32_t>(VideoSource::kMaxBuffers));
      }
      return zx::S_OK;
    });
  }

  // Default: every device on, its first input, its own standard and the size and format it
  // was found in, its own rate, eight buffers.
  zx::HResult ZX_CALL RestoreDefaults() override {
    return Guarded(zx::E_FAIL, [&] {
      for (size_t i = 0; i < devices_.size(); ++i) {
        const Device& d = *devices_[i];
        const std::string n = std::to_string(i + 1);
        SaveInteger("Enable" + n, 1);
        SaveInteger("Input" + n, 0);
        SaveText("Standard" + n, "");
        SaveInteger("Width" + n, d.info.width);
        SaveInteger("Height" + n, d.info.height);
        SaveText("Format" + n, FourCcText(d.found));
        SaveInteger("FrameRate" + n, 0);
        SaveInteger("Buffers" + n, kDefaultBuffers);
      }
      Say(zx::kLogInfo, "settings back to their defaults");
      return ApplySettings();
    });
  }

  zx::HResult ZX_CALL Run() override {
    return Guarded(zx::E_FAIL, [&] {
      int started = 0;
      for (auto& dp : devices_) {
        Device& d = *dp;
        if (!d.enabled) continue;
        d.capture = std::make_unique<CaptureThread>(
            seam_, d.source.get(),
            [this, dev = &d](int32_t level, const std::string& line) { Trouble(*dev, level, line); });
        Negotiated n;
        if (!d.capture->Start(d.info, d.request, &n)) {
          d.negotiatedOk = false;
          continue;
        }
        SetLast(d, "");
        d.negotiated = n;
        d.negotiatedOk = true;
        d.stream.format = MediaFormatOf(n.format);
        d.stream.width = n.width;
        d.stream.height = n.height;
        d.stream.stride = n.stride;
        d.stream.fieldOrder = FieldOrderOf(n.field, n.standardId);
        d.stream.formatGeneration = d.source->generation();
        d.stream.rateNumerator = static_cast<int32_t>(n.rateNumerator);
        d.stream.rateDenominator = static_cast<int32_t>(n.rateDenominator);
        if (!n.adjusted.empty()) Say(zx::kLogInfo, "%s: %s", d.info.path.c_str(), n.adjusted.c_str());
        Say(zx::kLogInfo, "capturing %s %d x %d%s%s from %s", FourCcText(n.format).c_str(), n.width, n.height,
            n.standard.empty() ? "" : ", ", n.standard.c_str(), d.info.path.c_str());
        ++started;
      }
      if (started && host() && !timerOn_.exchange(true) &&
          host()->StartTimer(AsComponent(), kStatusTimer, kStatusIntervalMs) != zx::S_OK)
        timerOn_ = false;  // the status view then shows what it had; capture goes on
      return started ? zx::S_OK : zx::E_FAIL;
    });
  }

  // The page's worker thread: no widget is touched here.
  zx::HResult ZX_CALL Halt() override {
    return Guarded(zx::S_OK, [&] {
      StopAll();
      if (timerOn_.exchange(false) && host()) host()->StopTimer(AsComponent(), kStatusTimer);
      return zx::S_OK;
    });
  }

  zx::HResult ZX_CALL Unprepare() override {
    return Guarded(zx::S_OK, [&] {
      StopAll();  // a host that never halted us
      if (timerOn_.exchange(false) && host()) host()->StopTimer(AsComponent(), kStatusTimer);
      Refresh();
      return zx::S_OK;
    });
  }

  int32_t ZX_CALL ShowView(zx::ZxWindow mainWindow, zx::Rect area, int32_t key1, int32_t, int32_t) override {
    return Guarded(int32_t{1}, [&] {
      if (key1 < 0 || static_cast<size_t>(key1) >= devices_.size()) return int32_t{1};
      shown_ = key1;
      if (!view_) {
        QWidget* parent = QWidget::find(static_cast<WId>(mainWindow));
        if (!parent) return int32_t{1};
        view_ = new QLabel(parent);
        view_->setObjectName(QStringLiteral("V4l2Capture.status"));
        view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view_->setMargin(8);
        view_->setTextInteractionFlags(Qt::TextSelectableByMouse);
      }
      view_->setGeometry(area.left, area.top, area.right - area.left, area.bottom - area.top);
      view_->show();
      Refresh();
      return int32_t{1};
    });
  }
  int32_t ZX_CALL HideView() override {
    if (view_) view_->hide();
    return 1;
  }
  zx::HResult ZX_CALL OnCommand(int32_t, int32_t*) override { return zx::E_FAIL; }

  // GUI thread: the frame counts to the filters, and the status view brought up to date.
  zx::HResult ZX_CALL OnTimer(int32_t value) override {
    return Guarded(zx::S_OK, [&] {
      if (value != kStatusTimer || !timerOn_) return zx::S_OK;
      int32_t perMedia[zx::kMaxMediaOutputs] = {};
      for (size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i]->capture) perMedia[i] = static_cast<int32_t>(devices_[i]->capture->frames());
      if (host() && !devices_.empty()) host()->ForwardToFilters(0, perMedia, perMedia[0]);
      Refresh();
      return zx::S_OK;
    });
  }

 private:
  ~V4l2Capture() override {
    StopAll();
    delete view_.data();
    for (auto& d : devices_) d->source.reset();  // filters released after us may still hold frames
  }

  // The drivers of the models we were given; every driver we know when none of ours is among them.
  static std::vector<std::string> DriversOf(const zx::ModelSummary* models, int32_t count) {
    std::vector<std::string> out;
    for (int32_t i = 0; models && i < count; ++i)
      for (const Driver& d : kDrivers)
        if (models[i].DefModelID == d.defModelId && std::find(out.begin(), out.end(), d.name) == out.end())
          out.push_back(d.name);
    return out;
  }

  void FindDevices(const std::vector<std::string>& expected) {
    std::vector<VideoNode> nodes;
    if (useNodes_) {
      for (const std::string& path : nodes_) nodes.push_back({path, "", ""});
    } else {
      for (VideoNode& n : FindVideoNodes(sysfsRoot_)) {
        const bool ours = expected.empty() ? std::any_of(std::begin(kDrivers), std::end(kDrivers),
                                                         [&](const Driver& d) { return n.driver == d.name; })
                                           : std::find(expected.begin(), expected.end(), n.driver) != expected.end();
        if (ours) nodes.push_back(std::move(n));
      }
    }
    bool unopened = false;  // its line says why: no second one
    for (const VideoNode& node : nodes) {
      if (devices_.size() >= static_cast<size_t>(zx::kMaxMediaOutputs)) {
        Say(zx::kLogWarning, "%s left out: a page has room for %d outputs", node.path.c_str(), zx::kMaxMediaOutputs);
        continue;
      }
      auto d = std::make_unique<Device>();
      std::string error;
      const int fd = OpenDevice(seam_, node.path, &d->info, &error);
      if (fd < 0) {
        Say(zx::kLogError, "%s", error.c_str());
        unopened = true;
        continue;
      }
      seam_.close(fd);
      if (!d->info.capture() || !d->info.streaming()) continue;  // vbi, output or radio nodes of a card
      d->node = node;
      const char* leaf = std::strrchr(node.path.c_str(), '/');
      d->name = std::string("V4L2-") + (leaf ? leaf + 1 : node.path.c_str());
      d->label = d->info.card + " (" + d->info.driver + ", " + d->info.busInfo + ")";
      if (d->label.size() > 127) d->label.resize(127);
      uint32_t format = d->info.formats.empty() ? d->info.format : d->info.formats.front();
      for (uint32_t p : kPreferred)
        if (std::find(d->info.formats.begin(), d->info.formats.end(), p) != d->info.formats.end()) {
          format = p;
          break;
        }
      d->found = format;
      d->source = std::make_unique<VideoSource>();
      zx::MediaStream& s = d->stream;
      s.mediaType = zx::kMediaVideoStream;
      s.format = MediaFormatOf(format);
      s.size = sizeof(zx::MediaStream);
      s.width = d->info.width;
      s.height = d->info.height;
      s.stride = d->info.stride;
      s.frames = d->source->frames();
      s.fieldOrder = zx::kFieldProgressive;  // Run sets what the driver answers
      s.formatGeneration = 1;
      s.name = d->name.c_str();
      Say(zx::kLogInfo, "%s: %s, driver %s, %s; %zu input(s), %zu format(s)", d->info.path.c_str(),
          d->info.card.c_str(), d->info.driver.c_str(), d->info.busInfo.c_str(), d->info.inputs.size(),
          d->info.formats.size());
      devices_.push_back(std::move(d));
    }
    if (!devices_.empty() || unopened) return;
    if (useNodes_) {
      Say(zx::kLogError, "none of the device paths given is a V4L2 capture device");
    } else if (!expected.empty()) {
      std::string names;
      for (const std::string& e : expected) names += (names.empty() ? "" : ", ") + e;
      Say(zx::kLogError,
          "no V4L2 capture device below the card's PCI function: is its driver %s loaded? (sudo modprobe %s)",
          names.c_str(), expected.front().c_str());
    } else {
      Say(zx::kLogError, "no V4L2 capture device below a PCI function bound to a capture card driver");
    }
  }

  void StopAll() {
    for (auto& d : devices_) {
      if (!d->capture) continue;
      const bool ran = d->capture->running();
      d->capture->Stop();
      if (ran)
        Say(zx::kLogInfo, "%s: capture stopped after %llu frame(s)", d->info.path.c_str(),
            static_cast<unsigned long long>(d->capture->frames()));
    }
  }

  // Any thread: one line for the log file and the page's pane, kept for the status view.
  void Trouble(Device& d, int32_t level, const std::string& line) {
    SetLast(d, line);
    Say(level, "%s", line.c_str());
  }
  void SetLast(Device& d, const std::string& line) {
    std::lock_guard<std::mutex> hold(d.lastLock);
    d.last = line;
  }

  // GUI thread.
  void Refresh() {
    if (!view_ || shown_ < 0 || static_cast<size_t>(shown_) >= devices_.size()) return;
    Device& d = *devices_[shown_];
    QString text = QString::fromStdString(d.label) + "\n" + QString::fromStdString(d.info.path) + "\n\n";
    if (d.negotiatedOk) {
      const Negotiated& n = d.negotiated;
      text += QString("Format: %1, %2 x %3, %4 bytes a line\n")
                  .arg(QString::fromStdString(FourCcText(n.format)))
                  .arg(n.width)
                  .arg(n.height)
                  .arg(n.stride);
      if (!n.standard.empty()) text += "Standard: " + QString::fromStdString(n.standard) + "\n";
      if (n.rateDenominator)
        text += QString("Frame rate asked of the device: %1/%2\n").arg(n.rateNumerator).arg(n.rateDenominator);
    }
    const bool running = d.capture && d.capture->running();
    if (d.capture)
      text += QString("Frames: %1, measured %2 a second\n")
                  .arg(d.capture->frames())
                  .arg(d.capture->centiRate() / 100.0, 0, 'f', 2);
    text += running ? "Capturing\n" : "Not capturing\n";
    {
      std::lock_guard<std::mutex> hold(d.lastLock);
      if (!d.last.empty()) text += "\n" + QString::fromStdString(d.last) + "\n";
    }
    view_->setText(text);
  }

  int32_t Integer(const std::string& key, int32_t fallback) const { return IntegerSetting(key.c_str(), fallback); }
  // Far larger than any standard or format name.
  std::string Text(const std::string& key) const { return TextSetting(key.c_str(), 1 << 16); }
  // SetValue answers E_NOTIMPL after a good write too, so its answer says nothing.
  void SaveInteger(const std::string& key, int32_t value) {
    if (settings()) settings()->SetValue(key.c_str(), zx::kSettingInteger, 4, &value);
  }
  void SaveText(const std::string& key, const std::string& value) {
    if (settings())
      settings()->SetValue(key.c_str(), zx::kSettingText, static_cast<int32_t>(value.size() + 1), value.c_str());
  }

  ZxV4l2Seam seam_{};
  std::string sysfsRoot_;
  bool useNodes_ = false;
  std::vector<std::string> nodes_;
  std::vector<std::unique_ptr<Device>> devices_;
  std::atomic<bool> timerOn_{false};
  QPointer<QLabel> view_;  // GUI thread
  int32_t shown_ = -1;
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  return zantrix::ext::FillInfo(info, zx::kCardManager, kName,
                                "Captures from PCI cards through their Linux V4L2 driver");
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  return zantrix::ext::CreateComponent<V4l2Capture>(iid, out);
}

extern "C" __attribute__((visibility("default"))) void ZantrixV4l2UseDevices(const ZxV4l2Seam* seam,
                                                                             const char* sysfsRoot,
                                                                             const char* const* nodes) {
  Installed& in = TheInstalled();
  std::lock_guard<std::mutex> hold(in.lock);
  in.hasSeam = seam != nullptr;
  if (seam) in.seam = *seam;
  in.sysfsRoot = sysfsRoot ? sysfsRoot : "/sys";
  in.hasNodes = nodes != nullptr;
  in.nodes.clear();
  for (const char* const* n = nodes; n && *n; ++n) in.nodes.push_back(*n);
}
