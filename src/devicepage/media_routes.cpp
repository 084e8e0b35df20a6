/*
 * Keeps the links between media outputs and filter inputs in two mirrored tables and clips counts
 * that modules report. Clear comes first, Connect then adds to both sides in step, and the
 * ValuesFor forms read the filter side to turn one value per output into one per input.
 */
#include "devicepage/media_routes.h"

#include <cstring>

namespace zantrix::devicepage {

void MediaConnections::Clear() {
  std::memset(routes, 0, sizeof routes);
  std::memset(inputs, 0, sizeof inputs);
  for (bool& b : inOrder) b = true;
}

bool MediaConnections::Connect(int32_t j, int32_t f) {
  if (j < 0 || j >= kMaxMedia || f < 0 || f >= kMaxFilters) return false;
  MediaRoute& route = routes[j];
  FilterInputs& in = inputs[f];
  if (route.count >= 16 || in.count >= 16) return false;
  route.filterIndex[route.count] = static_cast<uint8_t>(f);
  route.inputIndex[route.count] = static_cast<uint8_t>(in.count);
  in.mediaIndex[in.count] = static_cast<uint8_t>(j);
  // Uses in.count before it is raised, as the number of the new input. Outputs 0 and 1 keep the
  // flag; outputs 0 and 2 drop it at input 1, and it stays false until Clear.
  inOrder[f] = inOrder[f] && j == in.count;
  ++route.count;
  ++in.count;
  return true;
}

int32_t MediaConnections::ValuesFor(int32_t f, const int32_t* perMedia, int32_t (&out)[16]) const {
  if (f < 0 || f >= kMaxFilters) return 0;
  const FilterInputs& in = inputs[f];
  // A null perMedia still gives the full count, with zeros.
  for (int32_t k = 0; k < in.count; ++k) out[k] = perMedia ? perMedia[in.mediaIndex[k]] : 0;
  return in.count;
}

int32_t MediaConnections::ValuesFor(int32_t f, const int32_t* perMedia, int32_t (&out)[16],
                                    const int32_t** values) const {
  if (f >= 0 && f < kMaxFilters && inOrder[f] && perMedia) {
    *values = perMedia;
    return inputs[f].count;
  }
  *values = out;
  return ValuesFor(f, perMedia, out);
}

int32_t ClipInfoCount(int32_t count) {
  if (count < 0) return 0;
  return count > zx::kMaxInputMediaInfos ? zx::kMaxInputMediaInfos : count;
}

bool FormatAccepted(int32_t format, const int32_t* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (values[i] == format) return true;
  return false;
}

int32_t ClipMediaCount(int32_t count) {
  if (count < 0) return 0;
  return count > kMaxMedia ? kMaxMedia : count;
}

}  // namespace zantrix::devicepage
