// The program's artwork: sizes at each pixel density, the named images, the mask rule.
#include "ui/artwork.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace zantrix::ui {
namespace {

const int kNamedImages[] = {kImageTreeFolder, kImageTreeItem, kImageCapture, kImageApply, kImageClose,
                            kImageDefault,    kImageCascade,  kImageStacked, kImageGrid};
const int kStrips[] = {kBitmapNormal, kBitmapHot};
const qreal kRatios[] = {1.0, 2.0};

QImage Argb(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

// Pixels whose colour or alpha differ by more than tolerance in some channel.
int DifferentPixels(const QImage& a, const QImage& b, int tolerance) {
  if (a.size() != b.size()) return a.width() * a.height() + b.width() * b.height();
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      n += std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
           std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance;
    }
  return n;
}

// Antialiasing may round a pixel differently where the picture sits elsewhere on the device.
bool SamePicture(const QImage& a, const QImage& b) { return DifferentPixels(a, b, 2) == 0; }

// Clearly another picture: a tenth of the pixels differ by more than a rounding would.
bool OtherPicture(const QImage& a, const QImage& b) { return DifferentPixels(a, b, 16) > a.width() * a.height() / 10; }

// Mean brightness (the HSV value) of the visible pixels.
double MeanBrightness(const QImage& image) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      QRgb p = image.pixel(x, y);
      if (qAlpha(p) == 0) continue;
      sum += std::max({qRed(p), qGreen(p), qBlue(p)});
      ++n;
    }
  return n ? sum / n : 0;
}

int VisiblePixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
  return n;
}

TEST(Artwork, StripsAndImagesHaveTheirSizeAtEveryRatio) {
  for (int strip : kStrips) {
    for (qreal ratio : kRatios) {
      SCOPED_TRACE(testing::Message() << "strip " << strip << " ratio " << ratio);
      QPixmap all = ImageStrip(strip, ratio);
      EXPECT_EQ(all.size(), QSize(512, 16) * ratio);
      EXPECT_EQ(all.deviceIndependentSize(), QSizeF(512, 16));
      QPixmap one = StripImage(strip, kImageCapture, ratio);
      EXPECT_EQ(one.size(), QSize(16, 16) * ratio);
      EXPECT_EQ(one.devicePixelRatio(), ratio);
    }
  }
}

TEST(Artwork, OutOfRangeIndicesAndUnknownBitmapsGiveNull) {
  for (int strip : kStrips) {
    EXPECT_TRUE(StripImage(strip, -1).isNull());
    EXPECT_TRUE(StripImage(strip, kStripImages).isNull());
    EXPECT_FALSE(StripImage(strip, 0).isNull());
    EXPECT_FALSE(StripImage(strip, kStripImages - 1).isNull());
    ImageList list = ImageList::Load(strip);
    EXPECT_EQ(list.count(), kStripImages);
    EXPECT_TRUE(list.Icon(-1).isNull());
    EXPECT_TRUE(list.Icon(kStripImages).isNull());
    EXPECT_FALSE(list.Icon(kImageApply).isNull());
  }
  EXPECT_TRUE(ImageStrip(129).isNull());
  EXPECT_TRUE(StripImage(132, 5).isNull());
  EXPECT_TRUE(ImageList::Load(129).isNull());
  EXPECT_EQ(ImageList::Load(129).count(), 0);
  EXPECT_TRUE(ImageList::Load(129).Icon(5).isNull());
}

// Image lists take the colour of each image's top-left pixel as transparent.
TEST(Artwork, TopLeftPixelOfEveryImageIsTransparent) {
  for (int strip : kStrips) {
    for (qreal ratio : kRatios) {
      QImage all = Argb(ImageStrip(strip, ratio));
      for (int i = 0; i < kStripImages; ++i) {
        SCOPED_TRACE(testing::Message() << "strip " << strip << " ratio " << ratio << " image " << i);
        // Logical pixel (0,0) covers ratio x ratio device pixels.
        for (int dy = 0; dy < int(ratio); ++dy)
          for (int dx = 0; dx < int(ratio); ++dx) EXPECT_EQ(qAlpha(all.pixel(int(i * 16 * ratio) + dx, dy)), 0);
      }
    }
  }
}

TEST(Artwork, NamedImagesAreVisibleDistinctAndBrighterWhenHot) {
  for (qreal ratio : kRatios) {
    std::vector<QImage> normal, hot;
    for (int index : kNamedImages) {
      SCOPED_TRACE(testing::Message() << "image " << index << " ratio " << ratio);
      normal.push_back(Argb(StripImage(kBitmapNormal, index, ratio)));
      hot.push_back(Argb(StripImage(kBitmapHot, index, ratio)));
      // A real picture, not a speck: at least a sixth of the square.
      EXPECT_GT(VisiblePixels(normal.back()), normal.back().width() * normal.back().height() / 6);
      // Hot is a recolouring: the same shape, other colours.
      EXPECT_EQ(VisiblePixels(hot.back()), VisiblePixels(normal.back()));
      EXPECT_GT(DifferentPixels(normal.back(), hot.back(), 8), 0);
      EXPECT_GT(MeanBrightness(hot.back()), MeanBrightness(normal.back()) + 5);
      // The strip holds the same picture as the single image.
      QImage fromStrip = Argb(ImageStrip(kBitmapNormal, ratio))
                             .copy(QRect(int(index * 16 * ratio), 0, int(16 * ratio), int(16 * ratio)));
      EXPECT_TRUE(SamePicture(fromStrip, normal.back()));
    }
    for (size_t a = 0; a < normal.size(); ++a)
      for (size_t b = a + 1; b < normal.size(); ++b) {
        EXPECT_TRUE(OtherPicture(normal[a], normal[b])) << kNamedImages[a] << " looks like " << kNamedImages[b];
        EXPECT_TRUE(OtherPicture(hot[a], hot[b])) << kNamedImages[a] << " looks like " << kNamedImages[b];
      }
  }
}

// An image the program has no picture for stays empty rather than showing garbage.
TEST(Artwork, UnnamedImagesAreTransparent) {
  for (int index : {0, 1, 4, 6, 19, 21, 23, 30, 31})
    EXPECT_EQ(VisiblePixels(Argb(StripImage(kBitmapNormal, index))), 0) << index;
}

TEST(Artwork, IconsAreDrawnSharpAtTheAskedDensity) {
  ImageList list = ImageList::Load(kBitmapNormal);
  for (qreal ratio : {1.0, 1.5, 2.0, 3.0}) {
    SCOPED_TRACE(ratio);
    QPixmap pixmap = list.Icon(kImageCapture).pixmap(QSize(16, 16), ratio);
    EXPECT_EQ(pixmap.size(), QSize(16, 16) * ratio);
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
  }
  // Drawn, not scaled: the icon at ratio 2 is the strip image at ratio 2.
  EXPECT_TRUE(SamePicture(Argb(list.Icon(kImageCapture).pixmap(QSize(16, 16), 2.0)),
                          Argb(StripImage(kBitmapNormal, kImageCapture, 2.0))));
}

TEST(Artwork, ToolbarIconShowsTheHotImageUnderTheMouse) {
  ImageList normal = ImageList::Load(kBitmapNormal), hot = ImageList::Load(kBitmapHot);
  QIcon icon = ToolbarIcon(normal, hot, kImageApply);
  ASSERT_FALSE(icon.isNull());
  QImage normalImage = Argb(StripImage(kBitmapNormal, kImageApply));
  QImage hotImage = Argb(StripImage(kBitmapHot, kImageApply));
  EXPECT_TRUE(SamePicture(Argb(icon.pixmap(QSize(16, 16), 1.0, QIcon::Normal)), normalImage));
  EXPECT_TRUE(SamePicture(Argb(icon.pixmap(QSize(16, 16), 1.0, QIcon::Active)), hotImage));
  EXPECT_FALSE(SamePicture(Argb(icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled)), normalImage));
  EXPECT_TRUE(ToolbarIcon(normal, hot, kStripImages).isNull());
  EXPECT_TRUE(ToolbarIcon(ImageList(), hot, kImageApply).isNull());
}

TEST(Artwork, ProgramIconComesBigAndSmall) {
  QIcon icon = ProgramIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
  EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
  for (int side : {16, 32, 48}) {
    for (qreal ratio : kRatios) {
      SCOPED_TRACE(testing::Message() << side << " at " << ratio);
      QPixmap pixmap = icon.pixmap(QSize(side, side), ratio);
      EXPECT_EQ(pixmap.size(), QSize(side, side) * ratio);
      QImage image = Argb(pixmap);
      EXPECT_GT(VisiblePixels(image), image.width() * image.height() / 2);
    }
  }
  // The small icon is its own simpler drawing, not the big one scaled down.
  QImage small = Argb(ProgramIconPixmap(16));
  QImage shrunk = Argb(ProgramIconPixmap(64)).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_TRUE(OtherPicture(small, shrunk));
  EXPECT_TRUE(ProgramIconPixmap(0).isNull());
}

}  // namespace
}  // namespace zantrix::ui
