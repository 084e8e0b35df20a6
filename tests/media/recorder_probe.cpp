// The child of the recorder tests that kill a recording or limit its file's size: a page of
// the demo card with the recorder on it, recording into <folder>. What it sees goes to stdout,
// a line at a time.
//
//   recorder_probe <folder> frames         records, and writes "frames N" for each frame the
//                                          card publishes from the click on, until it is killed
//   recorder_probe <folder> limit <bytes>  records under a file size limit of <bytes> (soft and
//                                          hard), SIGXFSZ ignored as the program ignores it,
//                                          until the recorder says it stopped; ends the page,
//                                          writes "button up" (or down), then the run's log,
//                                          and ends with 0
//
// Exit status 2: bad arguments; 3: the page, the button or the recording did not come up.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gst/gst.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "recorder_page.h"

namespace {

using zantrix::media_test::PumpUntil;
using zantrix::media_test::RecorderPage;

int Frames(RecorderPage& p) {
  const uint64_t before = p.Published();
  p.ClickRecord();
  if (!p.recordPressed()) return 3;
  std::printf("recording\n");
  std::fflush(stdout);
  for (uint64_t said = 0;;) {
    if (!PumpUntil([&] { return p.Published() - before > said; }, 30000)) return 3;
    said = p.Published() - before;
    std::printf("frames %llu\n", static_cast<unsigned long long>(said));
    std::fflush(stdout);
  }
}

int Limit(RecorderPage& p, rlim_t bytes) {
  // Set once the page is up: the modules were copied for it, larger than the limit.
  const rlimit limit{bytes, bytes};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || sigaction(SIGXFSZ, &ignore, nullptr) != 0) return 3;
  p.ClickRecord();
  if (!p.recordPressed()) return 3;
  PumpUntil([&] { return p.LogHas("Recorder: recording stopped") || p.LogHas("Recorder: recorded "); }, 300000);
  PumpUntil([&] { return !p.recordPressed(); }, 10000);
  std::printf("button %s\n", p.recordPressed() ? "down" : "up");
  p.page->Capture(2);
  p.Unwatch();
  p.page.reset();
  std::printf("%s", p.Log().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 3 ? argv[2] : "";
  if (!((mode == "frames" && argc == 3) || (mode == "limit" && argc == 4))) {
    std::fprintf(stderr, "usage: recorder_probe <folder> frames | recorder_probe <folder> limit <bytes>\n");
    return 2;
  }
  static char arg0[] = "recorder_probe", arg1[] = "-platform", arg2[] = "offscreen";
  static char* qtArgv[] = {arg0, arg1, arg2, nullptr};
  int qtArgc = 3;
  QApplication application(qtArgc, qtArgv);
  gst_init(nullptr, nullptr);  // its registry is read (and written when stale) before any limit
  RecorderPage p(argv[1]);
  if (!p.page || !p.Watch()) return 3;
  p.page->Capture(1);
  if (!p.WaitFrames(2)) return 3;
  const int status = mode == "frames" ? Frames(p) : Limit(p, std::strtoull(argv[3], nullptr, 10));
  std::fflush(stdout);
  return status;
}
