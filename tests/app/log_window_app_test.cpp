// The application's steps 4 and 6: the log window is there for the loggers, hidden, before
// the main window comes up (its widgets wait for its first show), and is gone once the main
// window has closed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include "app/main_dialog.h"
#include "app/zantrix_app.h"
#include "logging/log_window_pointer.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "ui/log_window.h"

namespace zantrix::logging {
namespace {

TEST(LogWindowInTheProgram, LivesHiddenAroundTheMainWindow) {
  test::TempDir dir;
  test::ScriptedPrompts prompts;
  app::AppEnvironment environment;
  environment.executableFolder = dir.MakeDir("bin") + "/";
  environment.lockFolder = dir.MakeDir("lock");
  environment.prompts = &prompts;

  bool seen = false, existed = false, made = true, blocking = true;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* main = app::MainDialog::Instance();
    if (seen || !main || !main->isVisible()) return;
    seen = true;
    existed = static_cast<bool>(LogWindowAccess());
    made = ui::TheLogWindow() != nullptr;
    // The main window's run shuts no other window out: the log window takes input.
    blocking = QApplication::activeModalWidget() != nullptr;
    main->close();
  });
  poll.start(5);

  {
    // The program keeps its settings file in the current directory: let that be ours.
    test::ScopedWorkingFolder work(dir.path());
    EXPECT_EQ(ui::TheLogWindow(), nullptr);
    app::ZantrixApp(environment).Run();
  }
  ASSERT_TRUE(seen) << "the main window never came up";
  EXPECT_TRUE(existed);
  EXPECT_FALSE(made) << "nothing showed it, so it was not made";
  EXPECT_FALSE(blocking);
  EXPECT_EQ(ui::TheLogWindow(), nullptr);
}

}  // namespace
}  // namespace zantrix::logging
