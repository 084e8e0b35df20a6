// A layout that asks the program for 8 device pages, each with 2 filters and 2 plug-ins: 8
// card managers, each selected by a model of its own category (the page arrays hold the home
// page and 7 of them; the eighth finds no room), one board per model in a PCI tree
// of its own, and "ModelsNew.xml" in the working folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "hwid/sysfs_tree.h"

namespace zantrix::bench {

// A fresh folder "/tmp/<prefix>-XXXXXX", removed with all it holds when the program ends.
inline std::string MakeTemporaryFolder(const char* prefix) {
  struct Sweep {
    std::vector<std::string> folders;
    ~Sweep() {
      std::error_code ignored;
      for (const std::string& f : folders) std::filesystem::remove_all(f, ignored);
    }
  };
  static Sweep sweep;
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  sweep.folders.push_back(pattern);
  return pattern;
}

struct EightPagesLayout {
  std::string root;        // everything lies below it
  std::string exeFolder;   // ends in '/'
  std::string workFolder;  // the current folder (and home) of a run
  std::string sysfsRoot;
};

// fixtures: the folder with the bench fixtures' "CardManagers", "Filters", "Plug-Ins".
inline EightPagesLayout MakeEightPagesLayout(const std::string& fixtures) {
  namespace fs = std::filesystem;
  EightPagesLayout l;
  l.root = MakeTemporaryFolder("zantrix-eight");
  l.exeFolder = l.root + "/exe/";
  l.workFolder = l.root + "/work";
  fs::create_directories(l.workFolder);
  auto copy = [&](const std::string& kind, const std::string& name) {
    fs::create_directories(l.exeFolder + kind);
    fs::copy_file(fixtures + "/" + kind + "/" + name, l.exeFolder + kind + "/" + name,
                  fs::copy_options::overwrite_existing);
  };
  for (int i = 1; i <= 8; ++i) copy("CardManagers", "BenchCard" + std::to_string(i) + ".dll");
  for (int i = 1; i <= 2; ++i) {
    copy("Filters", "BenchFilter" + std::to_string(i) + ".dll");
    copy("Plug-Ins", "BenchPlugIn" + std::to_string(i) + ".dll");
  }
  std::string models, categories;
  test::SysfsTree tree(l.root + "/sys");
  for (int i = 1; i <= 8; ++i) {
    char sub[16];
    std::snprintf(sub, sizeof sub, "%04X0001", 0x1000 + i);
    models += "<Model Name=\"Model" + std::to_string(i) + "\" Category=\"Cat" + std::to_string(i) + "\" DefModelID=\"" +
              std::to_string(i) + "\" CapAudioModelID=\"0\"><Chips><V SubSystemID=\"" + sub + "\"/></Chips></Model>\n";
    categories += "<Category Name=\"Cat" + std::to_string(i) +
                  "\"><API Ver=\"5\"><DefaultCardManager Name=\"BenchCard" + std::to_string(i) +
                  ".dll\"/></API></Category>\n";
    char slot[16];
    std::snprintf(slot, sizeof slot, "0000:%02x:00.0", i);
    tree.Add({slot, 0x1131, 0x7160, 0x0001, static_cast<uint16_t>(0x1000 + i), 1, "zxcap"});
  }
  l.sysfsRoot = tree.root();
  std::ofstream(l.workFolder + "/ModelsNew.xml")
      << "<ModelData>\n<Chips><Chip VendorID=\"1131\"><Dev ID=\"7160\"/></Chip></Chips>\n<Models>\n"
      << models << "</Models>\n<Categorys>\n"
      << categories << "</Categorys>\n</ModelData>\n";
  return l;
}

}  // namespace zantrix::bench
