// Which filter inputs each media output of the card manager feeds, seen from both sides:
// if output j feeds input k of filter f, routes[j] holds (f, k) and inputs[f].mediaIndex[k]
// is j.
#pragma once

#include <cstdint>

#include "zantrix/card_manager.h"
#include "zantrix/filter.h"

namespace zantrix::devicepage {

inline constexpr int kMaxFilters = 16;
inline constexpr int kMaxMedia = zx::kMaxMediaOutputs;  // 16

struct MediaRoute {
  int32_t count;
  uint8_t filterIndex[16];
  uint8_t inputIndex[16];
};
static_assert(sizeof(MediaRoute) == 36);

struct FilterInputs {
  int32_t count;
  uint8_t mediaIndex[16];
};
static_assert(sizeof(FilterInputs) == 20);

struct MediaConnections {
  MediaRoute routes[kMaxMedia];
  FilterInputs inputs[kMaxFilters];
  // Filter f's input k is output k for every k: its values are perMedia as it stands.
  bool inOrder[kMaxFilters];

  void Clear();
  // Connects output j to the next input of filter f. False (nothing changes) when either
  // index is out of range or either side is full.
  bool Connect(int32_t j, int32_t f);
  // The values filter f gets from perMedia: entry k is perMedia[inputs[f].mediaIndex[k]].
  // Returns the count written to out (16 entries).
  int32_t ValuesFor(int32_t f, const int32_t* perMedia, int32_t (&out)[16]) const;
  // The same without a copy where the inputs are in output order: *values points into
  // perMedia then, else into out.
  int32_t ValuesFor(int32_t f, const int32_t* perMedia, int32_t (&out)[16], const int32_t** values) const;
};

// The answer of a filter module's GetInputMediaInfos, clipped to what the host lent: a count
// below 0 is none, one above 32 is 32.
int32_t ClipInfoCount(int32_t count);
// Whether format is among the first count values.
bool FormatAccepted(int32_t format, const int32_t* values, int32_t count);
// A card manager's media count, clipped to the host's 16 entries; below 0 is none.
int32_t ClipMediaCount(int32_t count);

}  // namespace zantrix::devicepage
