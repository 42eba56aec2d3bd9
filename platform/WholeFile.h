#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reading an input whole, to its end, whatever its kind (a regular file, a pipe, a terminal) and
// size: sizes are 64-bit, and more than `limit` bytes are refused, a regular file before a byte of
// it is read.
enum class WholeReadResult { Done, CannotOpen, CannotRead, TooLarge };

// `size` gives the input's size when it is known before reading (a regular file), else 0.
WholeReadResult ReadWholeFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, uint64_t& size);
WholeReadResult ReadWholeStandardInput(uint64_t limit, std::vector<uint8_t>& bytes, uint64_t& size);
