#pragma once

#include <windows.h>

#include <memory>

#include "platform/ByteStream.h"

// A file stream (ByteStream.h) over a handle opened elsewhere; the stream closes it.
std::unique_ptr<ByteStream> StreamOverHandle(HANDLE handle);
