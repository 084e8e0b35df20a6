// Runs the whole program in a process of its own, as a test asks: answers its questions
// from the command line, closes the main window once it is up, and prints what it saw.
//
//   zantrix_app_driver [--exe-folder DIR] [--lock-folder DIR] [--home-folder DIR]
//                      [--answer yes|no|shown] [--close-after-ms N] [--hold-file PATH]
//                      [--screenshot PNG] [--sysfs-root DIR] [--steps STEPS]
//                      [--state-folder DIR] [--call-time-limit-ms N]
//
// The home folder is $HOME unless --home-folder names one, as the program itself takes it.
//
// With --answer shown the questions are real message boxes that nobody answers; the first
// makes the file <hold file>.asked, and each prints "answered: <id>" when it ends.
//
// Output, one line each: "asked: <caption>|<style in hex>|<text>" per message box,
// "window: <title>" (as the title bar shows it) when the main window is shown, then its
// pages: "tab <i>: <text>", "page <i>: <home|empty|device> tree=<over|off|none> hidden=<0|1>",
// "home item: <indent><text> <byte 0>,<byte 1>,<byte 2>,<byte 3>" per item of the home tree,
// "shown: <dialog id>" per information page shown, "row <dialog id>: <col>|<col>..." per
// row of the two lists, "toolbar 3000: <command ids>", "exit" at the end. --hold-file is
// created once the window is up, so a test knows this copy runs. --screenshot saves the
// main window as it looks just before it is closed. --steps runs what a user would do once
// the window is up, before it closes: a comma-separated list of "tab:<i>" (select tab i),
// "click:<command id>" (a button of the main tool bar or of the shown page's tool bar),
// "wait:<ms>", "wait-file:<path>" (the next step once <path> exists: a fixture made it),
// "shot:<png>" (the main window now), "viewshot:<png>" (the view window, shown
// first), "log:<text>" (a line "step: <text>" on the output), "quit" (QCoreApplication::quit()),
// "post-quit" (a Quit event posted to the application), "quit-when-halting:<dir>" (from
// then on, as soon as <dir>/halt-started exists: QCoreApplication::quit(), then
// <dir>/halt-release is made, so that a held halt ends after the quit was asked for) and
// "close-when:<path>" (from then on, as soon as <path> exists: the main window is closed as by
// its close button, also while a later step still runs, a halt's wait among them).
// --state-folder turns the crash guard on with its files there; the skipped-module and guard
// lines go to stderr.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "app/zantrix_app.h"
#include "devicepage/device_page.h"
#include "devicepage/home_page.h"
#include "platform/executable.h"
#include "support/scripted_prompts.h"
#include "ui/page_tab_control.h"
#include "ui/page_tree.h"
#include "ui/pages/components_page.h"
#include "ui/pages/pci_devices_page.h"
#include "ui/qt_prompts.h"
#include "ui/toolbar.h"

namespace {

// Prints each question as it is asked, so that a run that dies afterwards still shows it.
class EchoingPrompts final : public zantrix::platform::Prompts {
 public:
  explicit EchoingPrompts(zantrix::test::ScriptedPrompts& script) : script_(script) {}
  // Questions go to real message boxes, which nobody answers; the first one makes askedFile.
  void ShowThem(std::string askedFile) {
    shown_ = true;
    askedFile_ = std::move(askedFile);
  }
  int MessageBox(zantrix::platform::PromptOwner* owner, const std::string& text, const std::string& caption,
                 uint32_t style) override {
    std::printf("asked: %s|%x|%s\n", caption.c_str(), style, text.c_str());
    std::fflush(stdout);
    if (!shown_) return script_.MessageBox(owner, text, caption, style);
    if (!askedFile_.empty()) std::ofstream(askedFile_) << "asked\n";
    int answer = real_.MessageBox(owner, text, caption, style);
    std::printf("answered: %d\n", answer);
    std::fflush(stdout);
    return answer;
  }
  bool BrowseForFolder(zantrix::platform::PromptOwner* owner, const std::string& title,
                       const std::string& initialFolder, std::string& folder) override {
    return script_.BrowseForFolder(owner, title, initialFolder, folder);
  }

 private:
  zantrix::test::ScriptedPrompts& script_;
  zantrix::ui::QtPrompts real_;
  bool shown_ = false;
  std::string askedFile_;
};

// Sees the first top-level dialog that is shown and not modal: the main window (message boxes
// are answered by the script and never shown, or shown modal with --answer shown).
class ShowWatcher : public QObject {
 public:
  explicit ShowWatcher(std::function<void(QWidget*)> onShown) : onShown_(std::move(onShown)) {}
  bool eventFilter(QObject* object, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Show) {
      auto* widget = qobject_cast<QDialog*>(object);
      if (widget && widget->isWindow() && !widget->isModal()) {
        seen_ = true;
        onShown_(widget);
      }
    }
    return false;
  }

 private:
  std::function<void(QWidget*)> onShown_;
  bool seen_ = false;
};

// What the main window holds once it is up: its tabs, its pages and the main tool bar.
void ReportPages(QWidget* window) {
  auto* dialog = qobject_cast<zantrix::app::MainDialog*>(window);
  if (!dialog) return;
  zantrix::ui::PageTabControl* tabs = dialog->tabControl();
  for (int i = 0; i < tabs->count(); ++i) std::printf("tab %d: %s\n", i, tabs->TabText(i).toUtf8().constData());
  const QRect display = tabs->DisplayAreaIn(dialog);
  auto place = [&](QWidget* tree) { return !tree ? "none" : tree->geometry() == display ? "over" : "off"; };
  for (int i = 0; i < dialog->pageCount(); ++i) {
    if (auto* home = dynamic_cast<zantrix::devicepage::HomePage*>(dialog->pageObject(i))) {
      QWidget* tree = home->treeView();
      std::printf("page %d: home tree=%s hidden=%d\n", i, place(tree), tree ? int(tree->isHidden()) : 1);
      continue;
    }
    auto* page = dynamic_cast<zantrix::devicepage::DevicePage*>(dialog->pageObject(i));
    if (!page) {
      std::printf("page %d: empty\n", i);
      continue;
    }
    QWidget* tree = page->treeView();
    std::printf("page %d: device tree=%s hidden=%d\n", i, place(tree), tree ? int(tree->isHidden()) : 1);
  }
  if (zantrix::devicepage::HomePage* home = dialog->homePage(); home && home->treeView()) {
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
      auto data = static_cast<uint32_t>(zantrix::ui::PageTree::DataOf(item));
      std::printf("home item: %*s%s %u,%u,%u,%u\n", 2 * depth, "", item->text(0).toUtf8().constData(), data & 0xFF,
                  data >> 8 & 0xFF, data >> 16 & 0xFF, data >> 24);
      for (int c = 0; c < item->childCount(); ++c) walk(item->child(c), depth + 1);
    };
    for (int i = 0; i < home->treeView()->topLevelItemCount(); ++i) walk(home->treeView()->topLevelItem(i), 0);
  }
  for (int id : {3000, 3001, 3002, 3003})
    if (QWidget* page = dialog->InformationPage(id); page && !page->isHidden()) std::printf("shown: %d\n", id);
  auto rows = [](int id, QTreeWidget* list) {
    for (int r = 0; list && r < list->topLevelItemCount(); ++r) {
      std::string row;
      for (int c = 0; c < list->columnCount(); ++c)
        row += (c ? "|" : "") + list->topLevelItem(r)->text(c).toStdString();
      std::printf("row %d: %s\n", id, row.c_str());
    }
  };
  rows(3000, dialog->componentsPage() ? dialog->componentsPage()->list() : nullptr);
  rows(3001, dialog->pciDevicesPage() ? dialog->pciDevicesPage()->list() : nullptr);
  if (zantrix::ui::Toolbar* bar = dialog->MainToolbar()) {
    std::printf("toolbar %d:", bar->id());
    for (int i = 0; i < bar->buttonCount(); ++i) std::printf(" %u", bar->CommandAt(i));
    std::printf("\n");
  }
}

// The steps of --steps, each run after the one before has had its wait.
void RunSteps(QWidget* window, std::vector<std::string> steps, size_t next, std::function<void()> done) {
  if (next >= steps.size()) {
    done();
    return;
  }
  const std::string step = steps[next];
  const size_t colon = step.find(':');
  const std::string verb = step.substr(0, colon);
  const std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
  int delay = 0;
  if (verb == "tab") {
    if (auto* tabs = window->findChild<zantrix::ui::PageTabControl*>()) tabs->setCurrentIndex(std::stoi(arg));
  } else if (verb == "click") {
    uint32_t id = static_cast<uint32_t>(std::stoul(arg));
    for (auto* bar : window->findChildren<zantrix::ui::Toolbar*>())
      if (bar->isVisible() && bar->IndexOfCommand(id) >= 0) {
        bar->Click(id);
        break;
      }
  } else if (verb == "wait") {
    delay = std::stoi(arg);
  } else if (verb == "wait-file") {
    if (!std::ifstream(arg)) {  // looked at again shortly; the events go on meanwhile
      QTimer::singleShot(10, window, [=] { RunSteps(window, steps, next, done); });
      return;
    }
  } else if (verb == "shot") {
    window->grab().save(QString::fromStdString(arg));
  } else if (verb == "viewshot") {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->windowTitle() == QStringLiteral("Zantrix View")) {
        top->show();
        QApplication::processEvents();
        top->grab().save(QString::fromStdString(arg));
      }
  } else if (verb == "log") {
    std::printf("step: %s\n", arg.c_str());
    std::fflush(stdout);
  } else if (verb == "quit") {
    QCoreApplication::quit();
  } else if (verb == "post-quit") {
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
  } else if (verb == "close-when") {
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, [poll, window, arg] {
      if (!std::ifstream(arg)) return;
      poll->stop();
      std::printf("step: close\n");
      std::fflush(stdout);
      window->close();
    });
    poll->start(10);
  } else if (verb == "quit-when-halting") {
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll, arg] {
      if (!std::ifstream(arg + "/halt-started")) return;
      poll->stop();
      std::printf("step: quit during the halt\n");
      std::fflush(stdout);
      QCoreApplication::quit();
      std::ofstream(arg + "/halt-release") << "go\n";
    });
    poll->start(10);
  }
  QTimer::singleShot(delay, window, [=] { RunSteps(window, steps, next + 1, done); });
}

}  // namespace

int main(int argc, char** argv) {
  std::string exeFolder = zantrix::platform::ExecutableFolder();
  std::string lockFolder;
  const char* home = std::getenv("HOME");
  std::string homeFolder = home ? home : "";
  std::string holdFile;
  std::string screenshot;
  std::string sysfsRoot = "/sys";
  std::string stateFolder;
  int callTimeLimitMs = 10000;
  int answer = zantrix::platform::kIdNo;
  bool showPrompts = false;
  int closeAfterMs = 0;
  std::vector<std::string> steps;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--exe-folder")
      exeFolder = value.back() == '/' ? value : value + "/";
    else if (key == "--lock-folder")
      lockFolder = value;
    else if (key == "--home-folder")
      homeFolder = value;
    else if (key == "--answer" && value == "shown")
      showPrompts = true;
    else if (key == "--answer")
      answer = value == "yes" ? zantrix::platform::kIdYes : zantrix::platform::kIdNo;
    else if (key == "--close-after-ms")
      closeAfterMs = std::stoi(value);
    else if (key == "--hold-file")
      holdFile = value;
    else if (key == "--screenshot")
      screenshot = value;
    else if (key == "--sysfs-root")
      sysfsRoot = value;
    else if (key == "--state-folder")
      stateFolder = value;
    else if (key == "--call-time-limit-ms")
      callTimeLimitMs = std::stoi(value);
    else if (key == "--steps") {
      for (size_t start = 0; start <= value.size();) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        if (comma > start) steps.push_back(value.substr(start, comma - start));
        start = comma + 1;
      }
    }
  }

  static char arg0[] = "zantrix_app_driver", arg1[] = "-platform", arg2[] = "offscreen";
  static char* qtArgv[] = {arg0, arg1, arg2, nullptr};
  int qtArgc = 3;
  QApplication application(qtArgc, qtArgv);

  zantrix::test::ScriptedPrompts prompts;
  for (int i = 0; i < 8; ++i) prompts.messageAnswers.push_back(answer);

  // Closes the main window once it is shown; reports its title first.
  ShowWatcher watcher([&](QWidget* window) {
    QString title = window->windowHandle() ? window->windowHandle()->title() : window->windowTitle();
    std::printf("window: %s\n", title.toUtf8().constData());
    ReportPages(window);
    std::fflush(stdout);
    if (!holdFile.empty()) std::ofstream(holdFile) << "up\n";
    RunSteps(window, steps, 0, [window, closeAfterMs, &screenshot] {
      QTimer::singleShot(closeAfterMs, window, [window, &screenshot] {
        if (!screenshot.empty()) window->grab().save(QString::fromStdString(screenshot));
        window->close();
      });
    });
  });
  application.installEventFilter(&watcher);

  zantrix::app::AppEnvironment environment;
  environment.executableFolder = exeFolder;
  environment.lockFolder = lockFolder;
  environment.homeFolder = homeFolder;
  EchoingPrompts echoing(prompts);
  if (showPrompts) echoing.ShowThem(holdFile.empty() ? std::string() : holdFile + ".asked");
  environment.prompts = &echoing;
  environment.sysfsRoot = sysfsRoot;
  environment.stateFolder = stateFolder;
  environment.callTimeLimit = std::chrono::milliseconds(callTimeLimitMs);
  environment.skipReport = stderr;
  int code = zantrix::app::ZantrixApp(environment).Run();

  std::printf("exit\n");
  return code;
}
