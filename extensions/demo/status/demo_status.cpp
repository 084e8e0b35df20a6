// DemoStatus: a plug-in that works beside any card manager. Its tree item shows what it has
// heard of the capture, and it offers one view, "Test pattern", to the view window "Zantrix
// View": the card's newest frame, taken through the media convention from the card
// manager's first video output each time a frame is relayed to the plug-ins (or, from a card
// manager that offers no frames, the pattern of the relayed frame number). Frames that come
// without data are dropped and counted, on the status view and in the sum at Unprepare.
#include "demo/common/demo_component.h"
#include "demo/common/demo_frames.h"

ZX_FILE_VERSION("1, 0, 0, 4");

namespace {

using namespace zantrix::demo;

class DemoStatus final : public ComponentBase<zx::PlugIn>, public zx::ViewProvider {
 public:
  DemoStatus() : ComponentBase("DemoStatus") {}

  // One object, two interfaces: the view provider shares our count.
  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override {
    if (out && iid && *iid == zx::IID_ViewProvider) {
      *out = static_cast<zx::ViewProvider*>(this);
      AddRef();
      return zx::S_OK;
    }
    return ComponentBase::QueryInterface(iid, out);
  }
  uint32_t ZX_CALL AddRef() override { return ComponentBase::AddRef(); }
  uint32_t ZX_CALL Release() override { return ComponentBase::Release(); }

  zx::HResult ZX_CALL Init(zx::HostServices* host, zx::CardManager* cardManager, zx::SettingsStorage* settings,
                           zx::Logger* log) override {
    Keep(host, settings, log);
    cardManager_ = cardManager;
    Log(zx::kLogInfo, "attached %s a card manager", cardManager ? "to" : "without");
    // A plug-in has no inputs of its own: it asks the card manager, as the host does.
    int32_t count = 0;
    zx::MediaDescriptor* media[zx::kMaxMediaOutputs] = {};
    if (cardManager && cardManager->GetMedia(&count, nullptr) == zx::S_OK && count > 0 &&
        count <= zx::kMaxMediaOutputs && cardManager->GetMedia(&count, media) == zx::S_OK)
      for (int32_t i = 0; i < count && !video_.attached(); ++i) video_.Attach(media[i]);
    if (video_.attached()) Log(zx::kLogInfo, "takes the card's video frames");
    return zx::S_OK;
  }
  zx::HResult ZX_CALL Reserved16() override { return zx::E_NOTIMPL; }

  // Frames come every tick and are only shown; anything else is logged.
  zx::HResult ZX_CALL OnHostEvent(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override {
    return Guarded(zx::S_OK, [&] {
      if (a == kHostEventFrame) {
        frame_ = b;
        level_ = c;
        dropped_ = d;
        centiRate_ = e;
        ++frames_;
        RefreshViews();
        return zx::S_OK;
      }
      Log(zx::kLogInfo, "host event %d %d %d %d %d", a, b, c, d, e);
      if (a == kHostEventShowViewWindow) ShowViewWindow();
      return zx::S_OK;
    });
  }

  zx::HResult ZX_CALL Prepare() override {
    frames_ = 0;
    return zx::S_OK;
  }
  zx::HResult ZX_CALL Run() override {
    capturing_ = true;
    return Guarded(zx::E_FAIL, [&] {
      RefreshViews();
      return zx::S_OK;
    });
  }
  zx::HResult ZX_CALL Halt() override {  // worker thread: the flag only
    capturing_ = false;
    return zx::S_OK;
  }
  zx::HResult ZX_CALL Unprepare() override {
    return Guarded(zx::E_FAIL, [&] {
      Log(zx::kLogInfo, "%d frame(s) relayed to us, %d dropped by the card manager, %.2f frames a second",
          static_cast<int>(frames_), static_cast<int>(dropped_), centiRate_ / 100.0);
      if (const uint64_t empty = video_.withoutData())
        Log(zx::kLogInfo, "%llu frame(s) of %s without data dropped", static_cast<unsigned long long>(empty),
            video_.name().c_str());
      RefreshViews();
      return zx::S_OK;
    });
  }

  // Our tree item below "Plug-Ins".
  int32_t ZX_CALL ShowView(zx::ZxWindow mainWindow, zx::Rect area, int32_t, int32_t, int32_t) override {
    return Guarded(int32_t{1}, [&] {
      if (StatusView* v = status_.Place(mainWindow, area, [](QWidget* parent) { return new StatusView(parent); }))
        v->setObjectName(QStringLiteral("DemoStatus.status"));
      Log(zx::kLogInfo, "status shown");
      RefreshViews();
      return int32_t{1};
    });
  }
  int32_t ZX_CALL HideView() override {
    return Guarded(int32_t{1}, [&] {
      status_.SetVisible(false);
      return int32_t{1};
    });
  }

  // ViewProvider: one view, index 0.
  int32_t ZX_CALL GetViewCount() override { return 1; }
  zx::HResult ZX_CALL Reserved4() override { return zx::E_NOTIMPL; }
  zx::HResult ZX_CALL Reserved5() override { return zx::E_NOTIMPL; }
  zx::HResult ZX_CALL CreateView(int32_t index, zx::ZxWindow parent, zx::Rect area) override {
    return Guarded(zx::E_FAIL, [&] {
      if (index != 0) return zx::E_FAIL;
      PatternView* v =
          view_.Place(parent, area, [](QWidget* p) { return new PatternView(p, QString::fromUtf8(kViewCaption)); });
      if (!v) return zx::E_FAIL;
      v->setObjectName(QStringLiteral("DemoStatus.view"));
      RefreshViews();
      return zx::S_OK;
    });
  }
  zx::HResult ZX_CALL DestroyView(int32_t index) override {
    return Guarded(zx::E_FAIL, [&] {
      if (index != 0) return zx::E_FAIL;
      view_.Destroy();
      return zx::S_OK;
    });
  }
  zx::HResult ZX_CALL MovePanelView(int32_t index, zx::Rect area) override {
    return Guarded(zx::E_FAIL, [&] {
      if (index != 0 || !view_.get()) return zx::E_FAIL;
      view_.Move(area);
      return zx::S_OK;
    });
  }
  zx::HResult ZX_CALL GetViewInfo(int32_t index, zx::ViewInfo* info) override {
    if (index != 0 || !info) return zx::E_FAIL;
    CopyField(info->caption, sizeof info->caption, kViewCaption);
    return zx::S_OK;
  }
  zx::HResult ZX_CALL ShowPanelView(int32_t index, int32_t show) override {
    return Guarded(zx::E_FAIL, [&] {
      if (index != 0 || !view_.get()) return zx::E_FAIL;
      view_.SetVisible(show != 0);
      return zx::S_OK;
    });
  }

 private:
  static constexpr const char* kViewCaption = "Test pattern";

  // The window our view lives in; it belongs to the host, which keeps it hidden until asked.
  void ShowViewWindow() {
    PatternView* v = view_.get();
    if (!v) {
      Say("no view of ours in the view window yet");
      return;
    }
    QWidget* window = v->window();
    window->show();
    window->raise();
  }

  // GUI thread only (get() gives null elsewhere).
  void RefreshViews() {
    if (PatternView* v = view_.get()) {
      v->SetState(frame_, capturing_, true);
      if (video_.attached() && frames_ > 0) {
        QImage image = video_.Newest(2);
        if (!image.isNull()) v->SetImage(image);
      }
    }
    const zx::FrameStats taken = video_.Stats();
    if (StatusView* v = status_.get())
      v->SetLines(
          {QStringLiteral("DemoStatus, a plug-in beside %1")
               .arg(QString::fromUtf8(cardManager_ ? "the card manager" : "no card manager")),
           capturing_ ? QStringLiteral("Capturing") : QStringLiteral("Stopped: click Capture"),
           QStringLiteral("Frames relayed to plug-ins: %1").arg(static_cast<int>(frames_)),
           QStringLiteral("Last frame %1, audio level %2").arg(static_cast<int>(frame_)).arg(static_cast<int>(level_)),
           QStringLiteral("Dropped frames: %1, measured rate %2 frames a second")
               .arg(static_cast<int>(dropped_))
               .arg(centiRate_ / 100.0, 0, 'f', 2),
           !video_.attached() ? QStringLiteral("The card manager offers no frames")
           : video_.withoutData()
               ? QStringLiteral("Frames of the card's video: %1 published, %2 taken, %3 without data dropped")
                     .arg(static_cast<qulonglong>(taken.produced))
                     .arg(static_cast<qulonglong>(taken.taken))
                     .arg(static_cast<qulonglong>(video_.withoutData()))
               : QStringLiteral("Frames of the card's video: %1 published, %2 shown here")
                     .arg(static_cast<qulonglong>(taken.produced))
                     .arg(static_cast<qulonglong>(taken.taken)),
           QStringLiteral("\"Zantrix View\" on the tool bar shows the \"%1\" view")
               .arg(QString::fromUtf8(kViewCaption))});
  }

  zx::CardManager* cardManager_ = nullptr;  // valid while the page lives; Not owned.
  std::atomic<bool> capturing_{false};
  std::atomic<int32_t> frame_{0};
  std::atomic<int32_t> level_{0};
  std::atomic<int32_t> frames_{0};
  std::atomic<int32_t> dropped_{0};
  std::atomic<int32_t> centiRate_{0};
  Placed<PatternView> view_;
  Placed<StatusView> status_;
  VideoFrames video_;  // GUI thread
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  return FillInfo(info, zx::kPlugIn, "DemoStatus", "Demo plug-in: logs what happens on its page, offers a view");
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  return CreateComponent<DemoStatus>(iid, out);
}
