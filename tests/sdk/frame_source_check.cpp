// Compiled as strict C++17: the frame source core without a feature macro of its own.
#include "zantrix/frame_source.h"

int ZxSdkFrameSourceCppCheck() { return zx_frame_ring_create(0, 16) != nullptr; }
