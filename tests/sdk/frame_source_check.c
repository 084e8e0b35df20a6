/* Compiled as strict C11 with POSIX asked for, as zantrix/frame_source.h wants it. */
#define _POSIX_C_SOURCE 200809L
#include "zantrix/frame_source.h"

int zx_sdk_frame_source_check(void) { return zx_monotonic_ns() > 0 && ZX_FRAME_RING_MIN_BUFFERS == 14; }
