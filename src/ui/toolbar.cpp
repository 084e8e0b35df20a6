/*
 * Lays out flat buttons and separators in one row and moves the trailing ones into a menu when a
 * width limit leaves no room. The entry list is in display order, and command ids are looked up in
 * it on each use. Insertions and limit changes end in Relayout, which decides what is visible.
 * Mouse clicks and menu choices take different paths but both end in commandTriggered.
 */
#include "ui/toolbar.h"

#include <QMenu>
#include <algorithm>

namespace zantrix::ui {

namespace {
constexpr int kSeparatorWidth = 8;
}

Toolbar::Toolbar(QWidget* parent, int id) : QWidget(parent), id_(id) {
  setObjectName(QStringLiteral("toolbar%1").arg(id));
  setFocusPolicy(Qt::NoFocus);
  hide();
  setGeometry(0, 0, 0, 0);
}

void Toolbar::SetImageLists(const ImageList& hotImages, const ImageList& normalImages) {
  hot_ = hotImages;
  normal_ = normalImages;
  // Buttons added earlier get their icons again, and the stored lists serve later ones, so the
  // lists may be set before or after the buttons.
  for (Entry& e : buttons_)
    if (auto* b = qobject_cast<QToolButton*>(e.widget)) b->setIcon(ToolbarIcon(normal_, hot_, e.info.image));
}

void Toolbar::InsertButton(int position, const ToolbarButtonInfo& info) {
  // A position out of range is not an error: a negative one inserts at the front, one past the end
  // appends.
  position = std::clamp(position, 0, buttonCount());
  Entry entry{info, nullptr};
  entry.info.text = nullptr;  // the button keeps its own copy
  if (info.separator) {
    entry.widget = new QWidget(this);
    entry.widget->setFixedSize(kSeparatorWidth, 1);
  } else {
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);  // flat
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(info.text && *info.text ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(kStripImageSize, kStripImageSize));
    button->setIcon(ToolbarIcon(normal_, hot_, info.image));
    if (info.text) button->setText(QString::fromUtf8(info.text));
    // Every button can show a pressed state; only check-style ones toggle on a click.
    button->setCheckable(true);
    button->setChecked(info.pressed);
    button->setEnabled(info.enabled);
    button->setObjectName(QStringLiteral("button%1").arg(info.commandId));
    button->setProperty("commandId", info.commandId);
    // Qt emits pressed before it toggles a checkable button, so this records the state from before
    // the click. By the time clicked arrives the toggle has happened.
    connect(button, &QToolButton::pressed, this,
            [this, button] { button->setProperty("pressedBefore", button->isChecked()); });
    connect(button, &QToolButton::clicked, this, [this, button] {
      // The index is looked up at click time, since a later insertion in front of this button
      // would make a captured index stale.
      for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].widget == button) {
          OnClicked(static_cast<int>(i), button->property("pressedBefore").toBool());
          return;
        }
    });
    entry.widget = button;
  }
  entry.widget->show();
  buttons_.insert(buttons_.begin() + position, entry);
  Relayout();
}

void Toolbar::AddButtons(int count, const ToolbarButtonInfo* buttons) {
  for (int i = 0; i < count; ++i) InsertButton(buttonCount(), buttons[i]);
}

void Toolbar::OnClicked(int index, bool pressedBefore) {
  Entry& e = buttons_[index];
  auto* button = static_cast<QToolButton*>(e.widget);
  // Qt has already toggled the button; this undoes it for one that is not check-style. A button
  // shown pressed thus stays pressed after a click.
  if (!e.info.checkStyle) button->setChecked(pressedBefore);
  emit commandTriggered(e.info.commandId);
}

// Used by the overflow menu too, so it works for hidden buttons. No mouse click has toggled the
// button here, so a check-style one is flipped by hand. Unknown ids and disabled buttons do
// nothing.
void Toolbar::Click(uint32_t commandId) {
  QToolButton* button = ButtonFor(commandId);
  if (!button || !button->isEnabled()) return;
  int index = IndexOfCommand(commandId);
  bool before = button->isChecked();
  if (buttons_[index].info.checkStyle) button->setChecked(!before);
  emit commandTriggered(commandId);
}

void Toolbar::SetWidthLimit(int width) {
  // Zero, or a negative value raised to it, means no limit.
  widthLimit_ = std::max(0, width);
  Relayout();
}

bool Toolbar::InOverflow(int index) const {
  return index >= 0 && index < buttonCount() && buttons_[index].widget->isHidden() && overflow_ &&
         !overflow_->isHidden();
}

// Measures first, then places. With a limit of 100, three buttons of 40 and an overflow button of
// 20, the total of 120 is too wide and the room is 80: two buttons fit at 0 and 40, the third is
// hidden, and the overflow button goes to 80.
void Toolbar::Relayout() {
  int x = 0, height = 0, total = 0;
  for (const Entry& e : buttons_) {
    height = std::max(height, e.widget->sizeHint().height());
    // A separator is a plain widget without a usable size hint, so its width comes from the
    // constant.
    total += e.info.separator ? kSeparatorWidth : e.widget->sizeHint().width();
  }
  const bool overflows = widthLimit_ > 0 && total > widthLimit_ && !buttons_.empty();
  // Created on first need and then kept; later layouts just show or hide it.
  if (overflows && !overflow_) {
    overflow_ = new QToolButton(this);
    overflow_->setObjectName(QStringLiteral("overflow"));
    overflow_->setAutoRaise(true);
    overflow_->setFocusPolicy(Qt::NoFocus);
    overflow_->setText(QStringLiteral("\u00BB"));
    overflow_->setToolTip(QStringLiteral("More buttons"));
    overflow_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(overflow_);
    // Filled each time it opens, so the entries show the current checked and enabled states.
    connect(menu, &QMenu::aboutToShow, this, [this] { FillOverflowMenu(); });
    overflow_->setMenu(menu);
  }
  const int room = overflows ? widthLimit_ - overflow_->sizeHint().width() : 0;
  bool full = false;
  for (Entry& e : buttons_) {
    int w = e.info.separator ? kSeparatorWidth : e.widget->sizeHint().width();
    // Once one button goes into the menu, every later one does too: the order stays.
    full = full || (overflows && x + w > room);
    e.widget->setVisible(!full);
    if (full) continue;
    e.widget->setGeometry(x, 0, w, e.info.separator ? 1 : height);
    x += w;
  }
  if (overflow_) {
    overflow_->setVisible(overflows);
    if (overflows) overflow_->setGeometry(x, 0, overflow_->sizeHint().width(), height);
  }
}

void Toolbar::FillOverflowMenu() {
  QMenu* menu = overflow_->menu();
  menu->clear();
  for (const Entry& e : buttons_) {
    auto* button = qobject_cast<QToolButton*>(e.widget);
    // Separators fail the cast and get no menu entry; buttons still in the row are skipped.
    if (!button || !button->isHidden()) continue;
    QAction* action = menu->addAction(button->icon(), button->text());
    action->setEnabled(button->isEnabled());
    action->setCheckable(e.info.checkStyle);
    action->setChecked(button->isChecked());
    // The id is captured instead of the entry, because the list may change before the action
    // fires.
    const uint32_t id = e.info.commandId;
    connect(action, &QAction::triggered, this, [this, id] { Click(id); });
  }
}

// Separators are skipped so that an id stored in one cannot hide a real button. With duplicate ids
// the first match wins; -1 makes ButtonAt return null.
int Toolbar::IndexOfCommand(uint32_t commandId) const {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (!buttons_[i].info.separator && buttons_[i].info.commandId == commandId) return static_cast<int>(i);
  return -1;
}

uint32_t Toolbar::CommandAt(int index) const {
  if (index < 0 || index >= buttonCount()) return 0;
  return buttons_[index].info.commandId;
}

bool Toolbar::IsPressed(uint32_t commandId) const {
  QToolButton* b = ButtonFor(commandId);
  return b && b->isChecked();
}

void Toolbar::SetPressed(uint32_t commandId, bool pressed) {
  // setChecked does not emit clicked, so no command is triggered.
  if (QToolButton* b = ButtonFor(commandId)) b->setChecked(pressed);
}

quintptr Toolbar::Data(uint32_t commandId) const {
  int i = IndexOfCommand(commandId);
  return i < 0 ? 0 : buttons_[i].info.data;
}

bool Toolbar::IsCheckStyle(uint32_t commandId) const {
  int i = IndexOfCommand(commandId);
  return i >= 0 && buttons_[i].info.checkStyle;
}

QToolButton* Toolbar::ButtonAt(int index) const {
  if (index < 0 || index >= buttonCount()) return nullptr;
  return qobject_cast<QToolButton*>(buttons_[index].widget);
}

QToolButton* Toolbar::ButtonFor(uint32_t commandId) const { return ButtonAt(IndexOfCommand(commandId)); }

// The extent of what is laid out now, not of all entries. Separators count for the width but not
// for the height, being 1 pixel high.
QSize Toolbar::MaximumButtonsSize() const {
  int w = 0, h = 0;
  for (const Entry& e : buttons_) {
    // isHidden is the widget's own flag, so this also works while the toolbar itself is not yet
    // shown, as in BuildToolbar.
    if (e.widget->isHidden()) continue;
    w = std::max(w, e.widget->geometry().right() + 1);
    if (!e.info.separator) h = std::max(h, e.widget->height());
  }
  if (overflow_ && !overflow_->isHidden()) w = std::max(w, overflow_->geometry().right() + 1);
  return {w, h};
}

QRect Toolbar::ItemRect(int index) const {
  if (index < 0 || index >= buttonCount()) return {};
  return buttons_[index].widget->geometry();
}

int BuildToolbar(Toolbar* toolbar, const QFont& font, const ImageList& hotImages, const ImageList& normalImages,
                 int buttonCount, const ToolbarButtonInfo* buttons, int x) {
  toolbar->hide();
  // The font and images come before the buttons, because adding a button measures it at once.
  toolbar->setFont(font);
  toolbar->SetImageLists(hotImages, normalImages);
  toolbar->AddButtons(buttonCount, buttons);
  QSize max = toolbar->MaximumButtonsSize();
  // With no entries the index is -1 and the rectangle null, which leaves a width of 4. Otherwise
  // the bar ends 4 pixels after its last entry.
  QRect last = toolbar->ItemRect(toolbar->buttonCount() - 1);
  int right = last.isNull() ? 0 : last.right() + 1;
  toolbar->setGeometry(x, 2, right + 4, max.height() + 4);
  return 1;
}

}  // namespace zantrix::ui
