// The cheapest program that does what identification cannot avoid, written without the
// program's own code: pugixml's parse of the model file, one read of each device's uevent
// and a read of the revision of each device whose ids name a known chip (known here from
// the generator, so no look-up in the file is counted).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

namespace zantrix::bench {

// Returns the number of revisions read; -1 when the file or the folder could not be read.
// known holds vendor << 16 | device of the known chips.
int IdentificationFloor(const std::string& modelFile, const std::string& devicesFolder,
                        const std::unordered_set<uint32_t>& known);

}  // namespace zantrix::bench
