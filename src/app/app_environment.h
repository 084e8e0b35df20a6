// What the program takes from its surroundings. The windowed program fills it from the real
// machine; tests fill it with folders and answers of their own.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/prompts.h"
#include "util/xml_document.h"

namespace zantrix::app {

struct AppEnvironment {
  std::string executableFolder;                   // ends in '/'; the extension folders lie in it
  std::string lockFolder;                         // empty: the instance lock's default folder
  std::string homeFolder;                         // the user's home, for the default log folder; may be empty
  platform::Prompts* prompts = nullptr;           // Not owned.
  const platform::Clock* clock = nullptr;         // Not owned; null means the system clock.
  const util::XmlDocumentFactory* xml = nullptr;  // Not owned; null means the default factory.
  std::string sysfsRoot = "/sys";                 // where the PCI devices are read from
  std::FILE* skipReport = nullptr;                // Not owned; the scan's "skipped" lines and the crash guard's go here
  // The crash guard's folder (the call record and the skip list); empty: no crash guard.
  std::string stateFolder;
  // How long one extension call may run before the crash guard reports it (and, during
  // start-up, ends the start); zero: never.
  std::chrono::milliseconds callTimeLimit{10000};
  // SIGTERM, SIGINT and SIGHUP close the main window as its close button does, and the
  // program ends with status 0 (a process hosting the program for a test may say no).
  bool catchQuitSignals = true;
};

}  // namespace zantrix::app
