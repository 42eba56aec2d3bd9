#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The whole of a FILE argument; "-" is standard input, read to its end. Raises Exception naming
// the file when it cannot be read.
std::vector<uint8_t> ReadInput(const std::string& path);

// The zlib format at the best level with a 32 KiB window: the header 0x78 0xDA.
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& bytes);
