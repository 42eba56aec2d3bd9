#pragma once

#include <cstddef>
#include <string>

// Prints "peres: <message>" on stderr and gives exit code 1.
int Fail(const std::string& message);

// Prints "peres: warning: <message>" on stderr.
void Warn(const std::string& message);

// Writes bytes to standard output (path empty or "-") or to the file, emptied first; raises
// Exception naming the target when any byte is not written.
void WriteOutput(const std::string& path, const void* bytes, std::size_t count);

// Flushes standard output; raises Exception when what was written did not all arrive.
void FinishStandardOutput();
