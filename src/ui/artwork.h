// The program's own artwork, drawn in code so it stays crisp at every pixel density:
// icon 128 and the two strips of 32 images of 16 x 16 (bitmaps 130 and 131).
#pragma once

#include <QIcon>
#include <QPixmap>

namespace zantrix::ui {

inline constexpr int kIconMain = 128;
inline constexpr int kBitmapNormal = 130;  // 256-colour strip: normal tool and tree images
inline constexpr int kBitmapHot = 131;     // true-colour strip: hot tool images, tree images
inline constexpr int kStripImages = 32;
inline constexpr int kStripImageSize = 16;

// Image numbers that the program itself uses.
inline constexpr int kImageTreeFolder = 5;
inline constexpr int kImageTreeItem = 20;
inline constexpr int kImageCapture = 22;  // clapperboard
inline constexpr int kImageApply = 24;    // check mark
inline constexpr int kImageClose = 25;    // cross
inline constexpr int kImageDefault = 26;
inline constexpr int kImageCascade = 27;  // cascaded windows
inline constexpr int kImageStacked = 28;  // two stacked windows
inline constexpr int kImageGrid = 29;     // grid of four panes

// The strip of bitmap 130 or 131: 32 images side by side, 512 x 16 logical pixels, drawn at
// the given device pixel ratio. Any other id gives a null pixmap.
QPixmap ImageStrip(int bitmapId, qreal devicePixelRatio = 1.0);
// One image of a strip, 16 x 16 logical pixels.
QPixmap StripImage(int bitmapId, int index, qreal devicePixelRatio = 1.0);
// Icon 128, big and small: drawn at whatever size and pixel density it is asked for, with
// less detail in the small sizes.
QIcon ProgramIcon();
// Icon 128 as one square pixmap of size logical pixels.
QPixmap ProgramIconPixmap(int size, qreal devicePixelRatio = 1.0);

}  // namespace zantrix::ui

namespace zantrix::ui {

// A strip loaded as a list of images, 16 pixels wide each.
class ImageList {
 public:
  ImageList() = default;
  static ImageList Load(int bitmapId);

  bool isNull() const { return strip_.isNull(); }
  int count() const;
  int bitmapId() const { return bitmapId_; }
  // Image index as an icon, drawn sharp at any size and pixel density; a null icon for an
  // index outside the strip.
  QIcon Icon(int index) const;

 private:
  int bitmapId_ = 0;
  QPixmap strip_;
};

// A tool button's image: index of normalImages, and of hotImages while the mouse is over the
// button (QIcon::Active). A null icon for an index outside the strip.
QIcon ToolbarIcon(const ImageList& normalImages, const ImageList& hotImages, int index);

}  // namespace zantrix::ui
