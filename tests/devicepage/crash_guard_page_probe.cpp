// The child of the crash-guard page tests: sets up a page over PgCard1 with a filter and a
// plug-in, with the call record at <record> active, makes the call <module>.<call> (or
// "<module>.<call>=<args>": only the call with those arguments) fault, and drives the page
// through every command. A fault in OnMediaValues is made in a forward to three filters
// over PgCard3 instead. Ends with 0 only when it lived through it all.
//
//   crash_guard_page_probe <record> <module>.<call>[=<args>]
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <string>

#include "fixtures/recorder.h"
#include "guard/call_record.h"
#include "page_test_host.h"

namespace recorder = zantrix::test::recorder;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: crash_guard_page_probe <record> <module>.<call>[=<args>]\n");
    return 2;
  }
  static char arg0[] = "crash_guard_page_probe", arg1[] = "-platform", arg2[] = "offscreen";
  static char* qtArgv[] = {arg0, arg1, arg2, nullptr};
  int qtArgc = 3;
  QApplication application(qtArgc, qtArgv);

  std::string why;
  auto record = zantrix::guard::CallRecord::Open(argv[1], why);
  if (!record) {
    std::fprintf(stderr, "crash_guard_page_probe: %s: %s\n", argv[1], why.c_str());
    return 2;
  }
  record->Activate();
  recorder::Reset();
  std::string name = argv[2], args;
  if (size_t at = name.find('='); at != std::string::npos) {
    args = name.substr(at + 1);
    name.resize(at);
  }
  const bool forward = name.ends_with(".OnMediaValues");
  const char* card = forward ? "PgCard3" : "PgCard1";
  zantrix::devicepage::test::TestHost host;
  host.Place(card, 1);
  host.Place("PgFilter1All", 2);
  if (forward) {
    host.Place("PgFilter3Some", 2);
    host.Place("PgFilterValues40", 2);
  }
  host.Place("PgPlugIn1", 3);
  host.Scan();
  recorder::OnCall(name, [args](const recorder::Call& call) {
    if (args.empty() || call.args == args) raise(SIGSEGV);
  });
  auto page = host.MakePage(std::string(card) + ".dll");
  if (!page || (forward && page->components().filterCount() != 3)) {
    std::fprintf(stderr, "crash_guard_page_probe: the page was not set up\n");
    return 3;
  }
  if (forward) {
    const int32_t perMedia[3] = {1, 2, 3};
    page->host()->ForwardToFilters(0, perMedia, 0);
  }
  page->Show(1);
  page->Capture(1);
  page->Apply();
  page->Capture(2);
  page->RunTest();
  page->RestoreDefaults();
  page.reset();
  _exit(0);  // lived through it all: the parent sees no stop
}
