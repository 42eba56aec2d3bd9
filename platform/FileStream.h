#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ByteStream.h"

// The size of a file stream whose file could not be opened.
constexpr uint32_t kInvalidFileSize = kStreamError;

// Read access, other readers allowed, the file must exist.
std::unique_ptr<ByteStream> OpenFileForReading(const std::string& path);
// Write access, no sharing, created when missing, opened without emptying; every write ends the
// file where the write ended.
std::unique_ptr<ByteStream> OpenFileForWriting(const std::string& path);
// Read and write access, no sharing, created when missing and emptied.
std::unique_ptr<ByteStream> OpenFileForUpdate(const std::string& path);
