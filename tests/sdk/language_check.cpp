// Compiled as strict C++17: every header, every pin.
#include "zantrix/zantrix.h"

int ZxSdkCppCheck() { return zx::IID_CardManager == zx::IID_Filter; }
