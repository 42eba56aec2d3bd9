#pragma once

#include <cstddef>
#include <exception>
#include <string>

// Prints "peres: <message>" on stderr and gives exit code 1.
int Fail(const std::string& message);
// Prints "peres: FILE: <message>" (tools/peres/ErrorMessage.h) and gives exit code 1.
int Fail(const std::exception& error);

// Prints "peres: FILE: warning: <message>" on stderr.
void Warn(const std::string& file, const std::string& message);

// Prints "peres: <message>" on stderr: what was done, not a failure.
void Note(const std::string& message);

// Where a write to `path` (not standard output) goes: an existing device, FIFO or socket (NUL,
// CON) by its own name, written directly; else the file through its links, replaced whole or not
// at all (platform/FileReplace.h). Raises Exception naming the path when it is a folder or a
// read-only file.
std::string OutputTarget(const std::string& path);

// Writes bytes to standard output (path empty or "-") or to OutputTarget(path), holding the
// target's lock (platform/FileLock.h) while it is replaced; raises Exception naming the target and
// the system's reason when any byte is not written, the file left as it was.
void WriteOutput(const std::string& path, const void* bytes, std::size_t count);

// For the commands that read IMAGE and write something else: raises Exception when OUT is IMAGE's
// own file under any name, before anything is written.
void RefuseImageAsOutput(const std::string& image, const std::string& output);

// Raises Exception naming `path` when `file` (the path with its links resolved) exists and is
// read-only: it is never replaced.
void RefuseReadOnly(const std::string& path, const std::string& file);

// Flushes standard output; raises Exception when what was written did not all arrive.
void FinishStandardOutput();

// A text on one line of output: backslash, tab, line feed and carriage return escaped as \\, \t,
// \n and \r, so that a value cannot forge another line or field.
std::string EscapedText(const std::string& text);
