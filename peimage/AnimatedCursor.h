#pragma once

#include <cstdint>
#include <string>

// An animated cursor or icon (.ani): a RIFF "ACON" form holding an "anih" header, a LIST "fram" of
// "icon" frames (each a .ico or .cur file), and optional "rate" and "seq " tables of one value per
// step.

// Raises EPEException naming `fileName` and the first fault: a chunk past its form or the file, no
// anih, a frame count the LIST does not hold, a rate or seq table of another length than the
// steps, a step naming a missing frame, a frame that is not a whole .ico or .cur file.
void CheckAnimatedCursor(const uint8_t* bytes, uint64_t size, const std::string& fileName);
