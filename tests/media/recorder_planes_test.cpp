// The recorder takes each frame as its source lays it out: a C card manager (c_plane_card.c)
// sends a test card in every format the recorder takes, with lines as long as their pixels and
// padded, planes apart, odd widths, interlaced, changing its format while recording, and as an
// SDK 1.1 source. Each file is decoded and compared with the test card, every row of every
// plane of every picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "c_plane_picture.h"
#include "media_test_util.h"
#include "recorded_file.h"
#include "recorder_page.h"

namespace zantrix::media_test {
namespace {

// JPEG at its best quality: the comparison then sees the recorder's layout, not the codec.
constexpr const char* kEncoder = "jpegenc quality=100";
// The largest mean difference a row may have from the test card. A plane read with a wrong
// stride or offset differs by tens in most of its rows; JPEG's rounding and the chroma
// resampling at the card's block edges stay below a few.
// BGRA goes through YUV and back, which costs a few more.
double RowTolerance(const std::string& format) { return format == "BGRA" ? 12.0 : 6.0; }

struct Card {
  std::string format;
  int width = 0, height = 0;
};
Card CardOf(const std::string& text) {
  Card c;
  char name[8] = {};
  std::sscanf(text.c_str(), "%7s %d %d", name, &c.width, &c.height);
  c.format = name;
  if (text.find("field=3") != std::string::npos) c.height *= 2;  // alternate fields, woven in pairs
  return c;
}

// The test card in format, w x h, with GStreamer's strides for it (those a decoded picture has).
std::vector<std::vector<uint8_t>> Expected(const std::string& format, int w, int h, const std::vector<int>& strides) {
  std::vector<std::vector<uint8_t>> planes(strides.size());
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  auto at = [&](size_t p, int line, int x) -> uint8_t& {
    return planes[p][static_cast<size_t>(line) * strides[p] + x];
  };
  planes[0].assign(static_cast<size_t>(strides[0]) * h, 0);
  if (strides.size() > 1)
    for (size_t p = 1; p < strides.size(); ++p) planes[p].assign(static_cast<size_t>(strides[p]) * ch, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (format == "BGRA") {
        for (int b = 0; b < 4; ++b) at(0, y, x * 4 + b) = cpp_bgra(x, y, w, h, b);
      } else if (format == "YUY2" || format == "UYVY") {
        const bool yuy2 = format == "YUY2";
        at(0, y, x * 2 + (yuy2 ? 0 : 1)) = cpp_y(x, y, w, h);
        at(0, y, x * 2 + (yuy2 ? 1 : 0)) = x % 2 ? cpp_v(x - 1, y, w, h) : cpp_u(x, y, w, h);
      } else {
        at(0, y, x) = cpp_y(x, y, w, h);
      }
    }
  for (int cy = 0; cy < ch && strides.size() > 1; ++cy)
    for (int cx = 0; cx < cw; ++cx) {
      const uint8_t u = cpp_u(cx * 2, cy * 2, w, h), v = cpp_v(cx * 2, cy * 2, w, h);
      if (format == "NV12") {
        at(1, cy, cx * 2) = u;
        at(1, cy, cx * 2 + 1) = v;
      } else {
        at(1, cy, cx) = u;
        at(2, cy, cx) = v;
      }
    }
  return planes;
}

// The bytes of a line of plane p that hold pixels.
int LineBytes(const std::string& format, int w, size_t p) {
  if (format == "BGRA") return w * 4;
  if (format == "YUY2" || format == "UYVY") return w * 2;
  if (p == 0) return w;
  return format == "NV12" ? (w + 1) / 2 * 2 : (w + 1) / 2;
}

// Every picture of the file, as the test card of card: "" when all match, else the first
// rows that do not.
std::string CompareFile(const std::string& path, const Card& card, int* pictures) {
  const Decoded d = Decode(path, card.format);
  *pictures = static_cast<int>(d.pictures.size());
  if (d.pictures.empty()) return "no picture decoded from " + path + ": " + d.error;
  std::string wrong;
  int wrongRows = 0;
  for (size_t i = 0; i < d.pictures.size(); ++i) {
    const DecodedPicture& pic = d.pictures[i];
    if (pic.width != card.width || pic.height != card.height)
      return "picture " + std::to_string(i) + " is " + std::to_string(pic.width) + "x" + std::to_string(pic.height);
    const auto want = Expected(card.format, pic.width, pic.height, pic.strides);
    for (size_t p = 0; p < pic.planes.size(); ++p) {
      const int line = LineBytes(card.format, pic.width, p);
      const int lines = static_cast<int>(want[p].size() / pic.strides[p]);
      for (int r = 0; r < lines; ++r) {
        double sum = 0;
        for (int x = 0; x < line; ++x) {
          const size_t at = static_cast<size_t>(r) * pic.strides[p] + x;
          sum += std::abs(int{pic.planes[p][at]} - int{want[p][at]});
        }
        if (sum / line <= RowTolerance(card.format)) continue;
        if (++wrongRows <= 3)
          wrong += "picture " + std::to_string(i) + " plane " + std::to_string(p) + " row " + std::to_string(r) +
                   ": mean difference " + std::to_string(sum / line) + "; ";
      }
    }
  }
  return wrongRows ? std::to_string(wrongRows) + " row(s) wrong: " + wrong : "";
}

struct Case {
  const char* what;
  const char* card;  // ZXC_CARD
  const char* then;  // ZXC_CARD_THEN: the frames after the switch, or null
  bool sdk11;
  const char* interlaceMode;  // of the file
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what << ": " << c.card; }

class RecorderPlanes : public ::testing::TestWithParam<Case> {};

TEST_P(RecorderPlanes, TheFileHoldsTheTestCardAsSent) {
  const Case& c = GetParam();
  test::TempDir out;
  const std::string switchFile = out.path() + "/switch";
  setenv("ZXC_CARD", c.card, 1);
  if (c.then) {
    setenv("ZXC_CARD_THEN", c.then, 1);
    setenv("ZXC_CARD_SWITCH", switchFile.c_str(), 1);
  } else {
    unsetenv("ZXC_CARD_THEN");
    unsetenv("ZXC_CARD_SWITCH");
  }
  const std::string cardName = c.sdk11 ? "CPlaneCard11" : "CPlaneCard";
  const std::string folder = out.MakeDir("recordings");
  RecordedLine o;
  std::string log;
  {
    RecorderPage p(folder, kEncoder, cardName, true);
    ASSERT_NE(p.page, nullptr);
    p.page->Capture(1);
    ASSERT_TRUE(p.Watch());
    ASSERT_TRUE(p.WaitFrames(2));
    p.ClickRecord();
    ASSERT_TRUE(p.recordPressed()) << p.Log();
    ASSERT_TRUE(p.WaitFrames(12));
    if (c.then) {
      std::ofstream(switchFile).put('\n');
      ASSERT_TRUE(PumpUntil([&] { return p.LogHas("the recording goes on in "); }, 60000)) << p.Log();
      ASSERT_TRUE(p.WaitFrames(12));
    }
    p.ClickRecord();
    p.page->Capture(2);
    o = p.Recorded();
    log = p.Log();
  }
  ASSERT_FALSE(o.path.empty()) << log;
  EXPECT_EQ(o.recorded + o.dropped, o.produced) << "every frame produced is recorded or counted: " << log;

  std::vector<std::pair<std::string, Card>> files;
  if (c.then) {
    const size_t at = log.find(" ends with ");
    ASSERT_NE(at, std::string::npos) << log;
    const size_t start = log.rfind(' ', at - 1) + 1;
    files.push_back({log.substr(start, at - start), CardOf(c.card)});
    files.push_back({o.path, CardOf(c.then)});
    EXPECT_NE(log.find("(the last of 2 files, from " + files[0].first + " on)"), std::string::npos) << log;
  } else {
    files.push_back({o.path, CardOf(c.card)});
  }
  int pictures = 0;
  for (const auto& [path, card] : files) {
    SCOPED_TRACE(path);
    int n = 0;
    EXPECT_EQ(CompareFile(path, card, &n), "");
    EXPECT_GT(n, 3) << "some pictures decoded";
    pictures += n;
    const Decoded d = Decode(path, card.format);
    EXPECT_EQ(d.interlaceMode, c.interlaceMode);
    // matroskamux of GStreamer 1.22 writes no FieldOrder element: the order reaches the
    // muxer's caps and goes no further. Where a later muxer writes it, it must be ours.
    if (!d.fieldOrder.empty()) {
      EXPECT_EQ(d.fieldOrder, "top-field-first");
    }
  }
  // Alternate fields: two make a picture.
  const uint64_t perPicture = std::string(c.card).find("field=3") != std::string::npos ? 2 : 1;
  EXPECT_EQ(static_cast<uint64_t>(pictures) * perPicture, o.recorded)
      << "every frame handed to the encoder is in the files";
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, RecorderPlanes,
    ::testing::Values(Case{"I420", "I420 320 240", nullptr, false, "progressive"},
                      Case{"I420Padded", "I420 320 240 pad=64", nullptr, false, "progressive"},
                      Case{"NV12", "NV12 320 240", nullptr, false, "progressive"},
                      Case{"NV12Padded", "NV12 320 240 pad=48", nullptr, false, "progressive"},
                      Case{"YUY2", "YUY2 320 240", nullptr, false, "progressive"},
                      Case{"YUY2Padded", "YUY2 320 240 pad=64", nullptr, false, "progressive"},
                      Case{"UYVY", "UYVY 320 240", nullptr, false, "progressive"},
                      Case{"UYVYPadded", "UYVY 320 240 pad=64", nullptr, false, "progressive"},
                      Case{"BGRA", "BGRA 320 240", nullptr, false, "progressive"},
                      Case{"BGRAPadded", "BGRA 320 240 pad=128", nullptr, false, "progressive"},
                      Case{"Yuy2720LinesOf1504", "YUY2 720 480 pad=64", nullptr, false, "progressive"},
                      Case{"OddWidthI420", "I420 1366 768", nullptr, false, "progressive"},
                      Case{"InterlacedTopFirst", "YUY2 320 240 pad=64 field=1", nullptr, false, "interleaved"},
                      Case{"AlternateFieldsWoven", "YUY2 320 120 field=3", nullptr, false, "interleaved"},
                      Case{"FormatChange", "I420 320 240 pad=64", "YUY2 352 288 pad=32", false, "progressive"},
                      Case{"Sdk11PaddedYuy2", "YUY2 320 240 pad=64", nullptr, true, "progressive"},
                      Case{"Sdk11PaddedI420", "I420 320 240 pad=32", nullptr, true, "progressive"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace zantrix::media_test
