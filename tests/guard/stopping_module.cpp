// A card manager that never returns from its information call: it faults, aborts, loops
// or ends the process there, as ZXS_STOP says (segv, abort, loop, exit).
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "zantrix/exports.h"

namespace {
volatile int* volatile g_nowhere = nullptr;
}

extern "C" ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  std::strcpy(info->name, "Stopper");
  info->kind = zx::kCardManager;
#if ZXS_STOP_SEGV
  *g_nowhere = 1;
#elif ZXS_STOP_ABORT
  std::abort();
#elif ZXS_STOP_LOOP
  for (;;) pause();
#elif ZXS_STOP_EXIT
  std::exit(3);
#endif
  return 1;
}
