// Runs the whole program in a process of its own, as a test asks: answers its questions
// from the command line, closes the main window once it is up, and prints what it saw.
//
//   zantrix_app_driver [--exe-folder DIR] [--lock-folder DIR] [--answer yes|no]
//                      [--close-after-ms N] [--hold-file PATH]
//
// Output, one line each: "asked: <caption>|<style in hex>|<text>" per message box,
// "window: <title>" when the main window is shown, "exit" at the end. --hold-file is
// created once the window is up, so a test knows this copy runs.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app/zantrix_app.h"
#include "platform/executable.h"
#include "support/scripted_prompts.h"

int main(int argc, char** argv) {
  std::string exeFolder = zantrix::platform::ExecutableFolder();
  std::string lockFolder;
  std::string holdFile;
  int answer = zantrix::platform::kIdNo;
  int closeAfterMs = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--exe-folder") exeFolder = value.back() == '/' ? value : value + "/";
    else if (key == "--lock-folder") lockFolder = value;
    else if (key == "--answer") answer = value == "yes" ? zantrix::platform::kIdYes : zantrix::platform::kIdNo;
    else if (key == "--close-after-ms") closeAfterMs = std::stoi(value);
    else if (key == "--hold-file") holdFile = value;
  }

  static char arg0[] = "zantrix_app_driver", arg1[] = "-platform", arg2[] = "offscreen";
  static char* qtArgv[] = {arg0, arg1, arg2, nullptr};
  int qtArgc = 3;
  QApplication application(qtArgc, qtArgv);

  zantrix::test::ScriptedPrompts prompts;
  for (int i = 0; i < 8; ++i) prompts.messageAnswers.push_back(answer);

  // Closes the main window once it is shown; reports its title first.
  bool reported = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* window = QApplication::activeModalWidget();
    if (!window || !window->isVisible()) return;
    if (!reported) {
      reported = true;
      std::printf("window: %s\n", window->windowTitle().toUtf8().constData());
      std::fflush(stdout);
      if (!holdFile.empty()) std::ofstream(holdFile) << "up\n";
      QTimer::singleShot(closeAfterMs, window, [window] { window->close(); });
    }
  });
  poll.start(5);

  zantrix::app::AppEnvironment environment;
  environment.executableFolder = exeFolder;
  environment.lockFolder = lockFolder;
  environment.prompts = &prompts;
  int code = zantrix::app::ZantrixApp(environment).Run();

  for (const auto& m : prompts.messages)
    std::printf("asked: %s|%x|%s\n", m.caption.c_str(), m.style, m.text.c_str());
  std::printf("exit\n");
  return code;
}
