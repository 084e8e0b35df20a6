/*
 * Checks that an EnterEscapeFilter keeps Escape, Return and Enter away from the window it is given
 * and from the widgets in that window, and leaves other windows alone. The dialog used here counts
 * what a key would otherwise set off: clicks on its default button and activations of an Escape
 * shortcut. Keys are sent to the window handle, so they pass through shortcut handling and the
 * focus widget as typed input does. That is why the dialog has to be shown and active before a key
 * is sent.
 */
#include "app/key_filter.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>

namespace zantrix::app {
namespace {

// A dialog with an edit box, a default button and a shortcut on Escape: without the filter,
// Escape closes it (QDialog's own behaviour) and Enter clicks the default button.
struct DialogWithEdit {
  // With the shortcut present, Escape activates it and does not reach the edit box. Tests that
  // need to see QDialog close on Escape therefore pass false.
  explicit DialogWithEdit(bool escapeShortcut)
      : edit(new QLineEdit(&dialog)), button(new QPushButton(QStringLiteral("OK"), &dialog)) {
    button->setDefault(true);
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    if (escapeShortcut) {
      auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &dialog);
      QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcuts; });
    }
    edit->setGeometry(5, 5, 100, 20);
    button->setGeometry(5, 30, 60, 20);
  }
  // The focus given to the edit box takes effect when the window becomes active, hence the wait.
  // False means that it did not become active in time, and key checks would then prove nothing.
  bool Show() {
    dialog.show();
    dialog.activateWindow();
    edit->setFocus();
    return QTest::qWaitForWindowActive(&dialog);
  }
  // Stands before the two pointers because the constructor passes its address to them as their
  // parent; the dialog deletes both.
  QDialog dialog;
  QLineEdit* edit;
  QPushButton* button;
  int clicks = 0;
  int shortcuts = 0;
};

TEST(EnterEscapeFilter, KeysNeverCloseOrChangeTheMainWindowOrAWidgetInIt) {
  DialogWithEdit main(true);
  // Declared after the dialog, so it is destroyed while its window still exists.
  EnterEscapeFilter filter(&main.dialog);
  ASSERT_TRUE(main.Show());
  QTest::keyClick(main.dialog.windowHandle(), Qt::Key_A);
  QTest::keyClick(main.dialog.windowHandle(), Qt::Key_B);
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(main.dialog.windowHandle(), key);
  EXPECT_EQ(main.edit->text(), "ab") << "other keys still reach the edit box";
  EXPECT_TRUE(main.dialog.isVisible()) << "Escape did not close it";
  // 0 is also QDialog::Rejected, so this rules out an accept only; the visibility check above
  // covers the reject.
  EXPECT_EQ(main.dialog.result(), 0);
  EXPECT_EQ(main.clicks, 0) << "Enter did not press the default button";
  EXPECT_EQ(main.shortcuts, 0) << "no shortcut on Escape fires";

  main.dialog.setFocus();  // the window itself, no child with the focus
  QTest::keyClick(main.dialog.windowHandle(), Qt::Key_Escape);
  EXPECT_TRUE(main.dialog.isVisible());
}

TEST(EnterEscapeFilter, EscapeInTheEditBoxClosesADialogWithoutTheFilter) {
  // The behaviour the filter stops: QDialog closes on an Escape its edit box passes on.
  DialogWithEdit plain(false);
  ASSERT_TRUE(plain.Show());
  QTest::keyClick(plain.dialog.windowHandle(), Qt::Key_Escape);
  EXPECT_FALSE(plain.dialog.isVisible());

  DialogWithEdit main(false);
  EnterEscapeFilter filter(&main.dialog);
  ASSERT_TRUE(main.Show());
  QTest::keyClick(main.dialog.windowHandle(), Qt::Key_Escape);
  EXPECT_TRUE(main.dialog.isVisible());
}

TEST(EnterEscapeFilter, OtherWindowsKeepTheirKeys) {
  QWidget mainWindow;
  EnterEscapeFilter filter(&mainWindow);
  DialogWithEdit other(false);
  ASSERT_TRUE(other.Show());
  // Return goes first because Escape closes the dialog. The OK button only counts its clicks, so
  // the dialog is still open for the second key.
  QTest::keyClick(other.dialog.windowHandle(), Qt::Key_Return);
  EXPECT_EQ(other.clicks, 1) << "a message box or another window still takes Enter";
  QTest::keyClick(other.dialog.windowHandle(), Qt::Key_Escape);
  EXPECT_FALSE(other.dialog.isVisible()) << "Escape still closes another window";
}

TEST(EnterEscapeFilter, GoesAwayWithItsObject) {
  DialogWithEdit main(false);
  { EnterEscapeFilter filter(&main.dialog); }
  ASSERT_TRUE(main.Show());
  QTest::keyClick(main.dialog.windowHandle(), Qt::Key_Return);
  EXPECT_EQ(main.clicks, 1) << "without the filter Enter presses the default button";
}

}  // namespace
}  // namespace zantrix::app
