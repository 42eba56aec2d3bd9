#pragma once

#include <memory>

#include "platform/ByteStream.h"

// A file stream (ByteStream.h) over a new file that is flushed once complete (a replacement file);
// the stream closes the descriptor, and has the system write what it was given as it goes.
std::unique_ptr<ByteStream> StreamOverDescriptor(int fd);
