// The yardstick for the start-up benchmark: the cheapest program that does what a start
// cannot leave out, written without the program's code. A bare Qt dialog of the main
// window's size in pixels (given, so that no font is measured for it), started the same
// way, reporting when it is shown.
//
//   bare_dialog --size W H [--modules DIR] [--read FILE]... [--model-file PATH] [--sysfs-root DIR]
//
// --modules loads every "*.dll" below DIR's three extension folders and calls each one's
// information export, as the scan does; --read reads a settings file whole and parses it;
// --model-file parses the model file with pugixml; --sysfs-root reads every PCI device's
// "uevent". All of it happens before the dialog is made, as in the program's start-up.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "zantrix/extension_module.h"

namespace {

class ShowReporter : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Show && qobject_cast<QDialog*>(object)) {
      seen_ = true;
      std::printf("window: bare\n");
      std::fflush(stdout);
      auto* dialog = static_cast<QDialog*>(object);
      QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

int LoadModules(const std::string& root) {
  int loaded = 0;
  for (const char* kind : {"CardManagers", "Filters", "Plug-Ins"}) {
    std::string folder = root + "/" + kind;
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    while (dirent* entry = readdir(dir)) {
      size_t n = std::strlen(entry->d_name);
      if (n < 4 || strcasecmp(entry->d_name + n - 4, ".dll") != 0) continue;
      void* module = dlopen((folder + "/" + entry->d_name).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) continue;
      auto info = reinterpret_cast<GetZantrixExtDllInfoFn>(dlsym(module, "GetZantrixExtDllInfo"));
      zx::ExtensionModule record{};
      if (!info) continue;
      info(&record);
      ++loaded;
    }
    closedir(dir);
  }
  return loaded;
}

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  close(fd);
  return bytes;
}

int ReadPciTree(const std::string& root) {
  std::string folder = root + "/bus/pci/devices/";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  int devices = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (!ReadWhole(folder + entry->d_name + "/uevent").empty()) ++devices;
  }
  closedir(dir);
  return devices;
}

}  // namespace

int main(int argc, char** argv) {
  std::string modules, modelFile, sysfsRoot;
  std::vector<std::string> reads;
  int width = 0, height = 0;
  for (int i = 1; i < argc; ++i) {
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (std::strcmp(argv[i], "--size") == 0 && i + 2 < argc) {
      width = std::atoi(argv[++i]);
      height = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--modules") == 0) {
      modules = next();
    } else if (std::strcmp(argv[i], "--read") == 0) {
      reads.push_back(next());
    } else if (std::strcmp(argv[i], "--model-file") == 0) {
      modelFile = next();
    } else if (std::strcmp(argv[i], "--sysfs-root") == 0) {
      sysfsRoot = next();
    }
  }
  if (width <= 0 || height <= 0) return 4;
  static char arg0[] = "bare_dialog", arg1[] = "-platform", arg2[] = "offscreen";
  static char* qtArgv[] = {arg0, arg1, arg2, nullptr};
  int qtArgc = 3;
  QApplication application(qtArgc, qtArgv);
  if (!modules.empty() && LoadModules(modules) == 0) return 2;
  for (const std::string& path : reads) {
    std::string bytes = ReadWhole(path);
    pugi::xml_document settings;
    if (settings.load_buffer(bytes.data(), bytes.size()).status == pugi::status_io_error) return 5;
  }
  pugi::xml_document models;
  if (!modelFile.empty() && !models.load_file(modelFile.c_str())) return 3;
  if (!sysfsRoot.empty()) ReadPciTree(sysfsRoot);
  ShowReporter reporter;
  application.installEventFilter(&reporter);
  QDialog dialog;
  dialog.setWindowTitle("Zantrix");
  dialog.setFixedSize(width, height);
  return dialog.exec();
}
