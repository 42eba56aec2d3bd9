#pragma once

#include <cstddef>
#include <string>

// The backend's side of TemporaryFiles.h: the termination handlers, and each file's path in the
// form the system removes it by, kept in a fixed slot that a handler can read.
constexpr size_t kTemporaryPathBytes = 8192;

// Idempotent: the first call installs the handlers.
void InstallTerminationHandlers();

// `path` in the system's form (Win32: UTF-16), its terminator included, as bytes; empty when the
// backend cannot keep it (too long for kTemporaryPathBytes, or not a path the system names).
std::string TemporaryPathBytes(const std::string& path);

// Removes the file of a path kept as TemporaryPathBytes gave it. Async-signal-safe.
void RemoveTemporaryPath(const unsigned char* kept) noexcept;
