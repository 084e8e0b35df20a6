// Frames between modules of different authors through the media convention only: a C filter
// that knows nothing of our demo takes DemoCapture's frames; descriptors that offer no frames
// (plain, too short, or without a source) leave every filter valid.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <thread>

#include "c_frame_report.h"
#include "media_test_util.h"
#include "support/host_doubles.h"

namespace zantrix::media_test {
namespace {

using test::QuietHost;

CFrameReport ReportOf(const Module& filter) {
  CFrameReport r{};
  filter.Export<CFrameFilterReportFn>("CFrameFilter_Report")(&r);
  return r;
}

// A C filter, called through its C table: a C object carries no C++ type information, which
// a build checked with -fsanitize=vptr looks for on a virtual call.
struct CFilter {
  CFilter() = default;
  explicit CFilter(const Module& m) : f(m.New<ZxFilter>(zx::IID_Filter)) {}
  ~CFilter() {
    if (f) f->vtbl->Release(f);
  }
  void Init(zx::HostServices* host, int32_t count, zx::MediaDescriptor** inputs) const {
    f->vtbl->Init(f, reinterpret_cast<ZxHostServices*>(host), nullptr, nullptr, count,
                  reinterpret_cast<ZxMediaDescriptor**>(inputs));
  }
  ZxFilter* f = nullptr;
};

// DemoCapture with a C frame filter on its video output, as a page would connect them.
struct CaptureWithCFilter {
  explicit CaptureWithCFilter(uint32_t holdFrames) {
    filterModule.Export<CFrameFilterConfigureFn>("CFrameFilter_Configure")(holdFrames);
    card.ptr = cardModule.New<zx::CardManager>(zx::IID_CardManager);
    const char* roles[4] = {};
    card->Init(&host, roles, nullptr, 0, nullptr, nullptr);
    card->GetMedia(&count, nullptr);
    card->GetMedia(&count, media);
    filter.f = filterModule.New<ZxFilter>(zx::IID_Filter);  // after Configure: it reads the hold then
    filter.Init(&host, 1, media);
  }
  void Start() {
    filter.f->vtbl->Run(filter.f);  // filters run first, as the page runs them
    card.component()->ApplySettings();
    card.component()->Prepare();
    card.component()->Run();
  }
  void Stop() {
    std::thread([&] {  // on a worker thread, as the page halts
      card.component()->Halt();
      filter.f->vtbl->Halt(filter.f);
    })
        .join();
    card.component()->Unprepare();
  }
  Module cardModule{BinModule("CardManagers", "MgrKolbe")};
  Module filterModule{FixtureModule("CFrameFilter")};
  QuietHost host;
  Held<zx::CardManager> card;
  CFilter filter;
  int32_t count = 0;
  zx::MediaDescriptor* media[zx::kMaxMediaOutputs] = {};
};

TEST(FrameConvention, DemoCaptureDescribesItsVideoAndAudioForAnyFilter) {
  CaptureWithCFilter c(0);
  ASSERT_EQ(c.count, 2);
  EXPECT_TRUE(c.filterModule.Takes(c.media[0]->mediaType, c.media[0]->format)) << "the page connects it";
  const zx::MediaStream* v = zx::AsMediaStream(c.media[0]);
  ASSERT_NE(zx::FramesOf(v), nullptr);
  EXPECT_EQ(v->mediaType, zx::kMediaVideoStream);
  EXPECT_EQ(v->format, zx::kFormatYuy2);
  EXPECT_EQ(v->width, 640);
  EXPECT_EQ(v->height, 480);
  EXPECT_EQ(v->stride, 1280);
  EXPECT_STREQ(zx::NameOf(v), "DemoCapture");
  const zx::MediaStream* a = zx::AsMediaStream(c.media[1]);
  ASSERT_NE(zx::FramesOf(a), nullptr);
  EXPECT_EQ(a->mediaType, zx::kMediaAudioStream);
  EXPECT_EQ(a->format, zx::kFormatPcmS16le);
  EXPECT_EQ(a->sampleRate, 48000);
  EXPECT_EQ(a->channels, 1);
  EXPECT_TRUE(ReportOf(c.filterModule).attached);
}

TEST(FrameConvention, ACFilterTakesEveryFrameInOrderFromItsOwnThread) {
  CaptureWithCFilter c(0);
  c.Start();
  ASSERT_TRUE(PumpUntil([&] { return ReportOf(c.filterModule).taken >= 20; }, 60000)) << "frames at 25 a second";
  c.Stop();
  const CFrameReport r = ReportOf(c.filterModule);
  EXPECT_EQ(r.disorder, 0u);
  EXPECT_EQ(r.badSize, 0u);
  EXPECT_EQ(r.gaps, r.lost) << "the source counts what the subscriber missed";
  EXPECT_GE(r.produced, r.taken);
  EXPECT_LE(r.produced - r.taken - r.lost, 16u) << "what is neither taken nor lost is still in the ring";
}

TEST(FrameConvention, ASlowSubscriberLosesFramesCountedAndNeverHoldsUpTheCapture) {
  // Each frame held while more are published than the ring has slots, however fast the
  // capture runs: the next frame taken cannot follow the last one.
  CaptureWithCFilter c(20);
  c.Start();
  ASSERT_TRUE(PumpUntil([&] { return ReportOf(c.filterModule).gaps > 0; }, 60000)) << "it falls behind";
  c.Stop();
  const CFrameReport r = ReportOf(c.filterModule);
  EXPECT_GE(r.heldAcross, 20u) << "the capture published while a frame was held";
  EXPECT_GT(r.lost, 0u);
  EXPECT_EQ(r.gaps, r.lost);
  EXPECT_EQ(r.disorder, 0u);
}

// Descriptors that offer no frames: a filter takes none, answers every call and goes.
TEST(FrameConvention, InputsWithoutFramesLeaveEveryFilterValid) {
  Module shortCard(FixtureModule("CShortCard"));
  ZxCardManager* card = shortCard.New<ZxCardManager>(zx::IID_CardManager);  // C: called as C
  ASSERT_NE(card, nullptr);
  int32_t count = 0;
  ZxMediaDescriptor* shortRecord[zx::kMaxMediaOutputs] = {};
  card->vtbl->GetMedia(card, &count, nullptr);
  card->vtbl->GetMedia(card, &count, shortRecord);
  ASSERT_EQ(count, 1);
  // Exactly 8 bytes on the heap: a read past them is a sanitizer's report.
  auto plain = std::make_unique<zx::MediaDescriptor>(zx::MediaDescriptor{zx::kMediaVideo, zx::kFormatYuy2});
  zx::MediaStream noSource{};
  noSource.mediaType = zx::kMediaVideoStream;
  noSource.format = zx::kFormatYuy2;
  noSource.size = sizeof noSource;
  noSource.width = 640;
  noSource.height = 480;
  noSource.stride = 1280;
  const struct {
    const char* why;
    zx::MediaDescriptor* input;
  } inputs[] = {
      {"a plain descriptor of the contract's 8 bytes", plain.get()},
      {"a stream record that ends before the frame source", reinterpret_cast<zx::MediaDescriptor*>(shortRecord[0])},
      {"a stream record without a frame source", reinterpret_cast<zx::MediaDescriptor*>(&noSource)},
  };
  const struct {
    const char* folder;
    const char* name;
    bool fixture;
  } filters[] = {{nullptr, "CFrameFilter", true}, {"Filters", "DemoPreview", false}, {"Filters", "Recorder", false}};
  for (const auto& f : filters) {
    Module module(f.fixture ? FixtureModule(f.name) : BinModule(f.folder, f.name));
    ASSERT_TRUE(module.ok()) << f.name;
    for (const auto& in : inputs) {
      SCOPED_TRACE(std::string(f.name) + " on " + in.why);
      QuietHost host;
      zx::MediaDescriptor* list[] = {in.input};
      const int32_t values[1] = {1};
      if (f.fixture) {
        CFilter filter(module);
        ASSERT_NE(filter.f, nullptr);
        filter.Init(&host, 1, list);
        ZxFilter* c = filter.f;
        EXPECT_EQ(c->vtbl->Prepare(c), zx::S_OK);
        EXPECT_EQ(c->vtbl->Run(c), zx::S_OK);
        c->vtbl->OnMediaValues(c, 1, values, 1);
        EXPECT_EQ(c->vtbl->Halt(c), zx::S_OK);
        EXPECT_EQ(c->vtbl->Unprepare(c), zx::S_OK);
        EXPECT_FALSE(ReportOf(module).attached);
        continue;
      }
      Held<zx::Filter> filter{module.New<zx::Filter>(zx::IID_Filter)};
      ASSERT_NE(filter.ptr, nullptr);
      filter->Init(&host, nullptr, nullptr, 1, list);
      zx::Component* c = filter.component();
      EXPECT_EQ(c->Prepare(), zx::S_OK);
      EXPECT_EQ(c->Run(), zx::S_OK);
      filter->OnMediaValues(1, values, 1);
      EXPECT_EQ(c->Halt(), zx::S_OK);
      EXPECT_EQ(c->Unprepare(), zx::S_OK);
      if (std::string(f.name) == "Recorder") {
        EXPECT_TRUE(host.Buttons().empty()) << "nothing to record: no Record button";
      }
    }
  }
  card->vtbl->Release(card);
}

}  // namespace
}  // namespace zantrix::media_test
