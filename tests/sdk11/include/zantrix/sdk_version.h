// The version of these headers, (major << 16) | minor. A module may keep the value it was
// built with, in its information record's spare room or in a version note of its own, so that
// its author can tell later which SDK it was built against.
#pragma once

#define ZX_SDK_VERSION_MAJOR 1
#define ZX_SDK_VERSION_MINOR 1  // 1.1: the media convention (zantrix/media.h)
#define ZX_SDK_VERSION ((ZX_SDK_VERSION_MAJOR << 16) | ZX_SDK_VERSION_MINOR)
