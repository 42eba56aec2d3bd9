#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/WholeFile.h"

// The backend's side of WholeFile.h: an input is a descriptor (Win32: a handle), -1 for none.
intptr_t OpenWholeInput(const std::string& path);
intptr_t StandardWholeInput();
void CloseWholeInput(intptr_t input);

// Done, with `known` and `size` set when the input has a size before reading (a regular file); else
// why it cannot be read whole (a folder cannot be opened as an input).
WholeReadResult SizeOfWholeInput(intptr_t input, bool& known, uint64_t& size);

// Up to `room` bytes into `into`: how many were read, 0 at the input's end, -1 when it fails.
int64_t ReadWholeInput(intptr_t input, uint8_t* into, size_t room);
