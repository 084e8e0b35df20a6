// How many pages the main window holds: the Home page first, then one per card manager
// that gets one. The window keeps its pages in arrays of this size; the inspector tells
// which card managers a start would leave without a page.
#pragma once

namespace zantrix::extensions {

inline constexpr int kMaxPages = 8;
// The pages a card manager may have: all but the Home page.
inline constexpr int kMaxDevicePages = kMaxPages - 1;

}  // namespace zantrix::extensions
