#pragma once

#include <cstddef>
#include <string>

// Prints "peres: <message>" on stderr and gives exit code 1.
int Fail(const std::string& message);

// Prints "peres: warning: <message>" on stderr.
void Warn(const std::string& message);

// Writes bytes to standard output (path empty or "-") or to the file, which is replaced whole or
// not at all (platform/FileReplace.h; through a link, the file it points to); raises Exception
// naming the target when any byte is not written, the file left as it was.
void WriteOutput(const std::string& path, const void* bytes, std::size_t count);

// Raises Exception naming `path` when `file` (the path with its links resolved) exists and is
// read-only: it is never replaced.
void RefuseReadOnly(const std::string& path, const std::string& file);

// Flushes standard output; raises Exception when what was written did not all arrive.
void FinishStandardOutput();

// A text on one line of output: backslash, tab, line feed and carriage return escaped as \\, \t,
// \n and \r, so that a value cannot forge another line or field.
std::string EscapedText(const std::string& text);
