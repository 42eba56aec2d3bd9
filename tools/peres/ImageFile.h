#pragma once

#include <memory>
#include <string>

#include "peimage/unitPEFile.h"

// Reads an image file as the installer does; raises the reader's exceptions.
std::unique_ptr<TPEResourceModule> ReadImage(const std::string& path);

// Prints "peres: <message>" on stderr and gives exit code 1.
int Fail(const std::string& message);

// Writes bytes to standard output, or to the file when a path is given (emptied first).
void WriteOutput(const std::string& path, const void* bytes, std::size_t count);

// A decimal language identifier such as "1046" or "-1"; UsageError otherwise.
int32_t ParseLanguage(const std::string& text);
