#pragma once

#include <memory>

#include "platform/ByteStream.h"

// A file stream (ByteStream.h) over a descriptor opened elsewhere; the stream closes it.
std::unique_ptr<ByteStream> StreamOverDescriptor(int fd);
