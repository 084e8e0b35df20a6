// Pins the size and layout of every record that crosses the module boundary. A change that
// breaks one of these breaks every extension built so far.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zantrix/component.h"
#include "zantrix/extension_module.h"
#include "zantrix/logger.h"
#include "zantrix/platform.h"
#include "zantrix/unknown.h"

namespace zx::abi {

// The C++ types are declared apart from the C ones, so they are measured against the same numbers
// here; a field changed in one language alone fails on its own side.
static_assert(sizeof(HResult) == 4 && sizeof(ZxWindow) == 4);
static_assert(sizeof(Guid) == 16);
static_assert(sizeof(Rect) == 16);
static_assert(offsetof(Rect, left) == 0 && offsetof(Rect, top) == 4 && offsetof(Rect, right) == 8 &&
              offsetof(Rect, bottom) == 12);

static_assert(offsetof(ExtensionModule, kind) == 0);
static_assert(offsetof(ExtensionModule, name) == 4);
static_assert(offsetof(ExtensionModule, description) == 36);
static_assert(offsetof(ExtensionModule, path) == 164);
// The same offset as in the C record, so a module written in either language finds the handle in
// the same place.
static_assert(offsetof(ExtensionModule, module) == 424);
static_assert(sizeof(ExtensionModule) == (sizeof(void*) == 8 ? 432 : 428));

static_assert(sizeof(MediaDescriptor) == 8);
static_assert(offsetof(MediaDescriptor, mediaType) == 0 && offsetof(MediaDescriptor, format) == 4);
static_assert(sizeof(ModelSummary) == 8);
static_assert(offsetof(ModelSummary, DefModelID) == 0 &&
              offsetof(ModelSummary, CapAudioModelID) == 4);
static_assert(sizeof(ViewInfo) == 256);

static_assert(offsetof(LogRecord, value) == 0);
static_assert(offsetof(LogRecord, text1) == 20);
static_assert(offsetof(LogRecord, text2) == 148);
static_assert(sizeof(LogRecord) == 276);

}  // namespace zx::abi
