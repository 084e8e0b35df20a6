// Dialog templates are laid out in dialog units: a quarter of the font's average character
// width horizontally, an eighth of its height vertically.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace zantrix::ui {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}

  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int x, int y, int width, int height) const;
  QSize Size(int width, int height) const;

  int baseX() const { return baseX_; }
  int baseY() const { return baseY_; }

 private:
  int baseX_;
  int baseY_;
};

}  // namespace zantrix::ui
