// A module for the version-note tests: with ZX_TEST_VERSION it carries that version text.
#include "zantrix/file_version.h"
#include "zantrix/platform.h"

#ifdef ZX_TEST_VERSION
ZX_FILE_VERSION(ZX_TEST_VERSION);
#endif

ZX_EXPORT int ZxVersionModuleAnswer() { return 42; }
