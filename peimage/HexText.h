#pragma once

#include <cstdint>
#include <string>

// Offsets, addresses and sizes in messages: "0x1A2B", capital digits, no leading zeros.
std::string Hex(uint64_t value);
// The same in small digits ("0x1a2b"), as the difference listing writes them.
std::string LowerHex(uint64_t value);
