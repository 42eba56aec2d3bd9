#pragma once

#include <windows.h>

#include <string>

// The UTF-16 form of a path as platform/FileNames.h says; empty when the text cannot be one.
std::wstring WidePath(const std::string& path);

// CreateFile with a path in the program's chosen form: CreateFileA for ANSI paths, CreateFileW
// for UTF-8 ones.
HANDLE CreateFileFor(const std::string& path, DWORD access, DWORD share, DWORD creation, DWORD flags);

// The path back from its UTF-16 form (as the system gives it); empty when an ANSI path cannot
// hold it exactly.
std::string NarrowPath(const std::wstring& wide);

// ": <the system's message for the error>", for the messages that name a file.
std::string SystemReason(DWORD error);

// Which file a path names: its volume and file index.
struct FileIdentity {
  DWORD Volume = 0, High = 0, Low = 0;
  bool operator==(const FileIdentity&) const = default;
};
// False when nothing can be opened there.
bool IdentityOf(const std::string& path, FileIdentity& identity);
