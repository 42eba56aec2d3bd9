#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ByteStream.h"
#include "platform/FileReplace.h"

// The backend's side of ReplacementFile (FileReplace.cpp): the steps it takes on the system. A file
// is a descriptor (Win32: a handle), kNoFile for none; an error is errno (Win32: GetLastError()).
constexpr intptr_t kNoFile = -1;
using SystemError = uint32_t;

SystemError LastSystemError();
// ": <the system's reason>"
std::string ErrorReason(SystemError error);
std::string LastErrorReason();
// What the system says of a folder where a file was wanted.
SystemError FolderError();
std::string FolderOf(const std::string& path);

// A device opened for writing as a shell's redirection opens it.
intptr_t OpenDeviceForWriting(const std::string& path);
// Writes every byte; false, with why in `error`, when it cannot.
bool WriteAllBytes(intptr_t file, const uint8_t* bytes, size_t size, SystemError& error);
// False, the error left for LastErrorReason, when closing reports a failed write.
bool CloseDevice(intptr_t file);

uint32_t ProcessNumber();
// A new file readable and writable by this process only, created exclusively: never through an
// existing name or link. NameTaken tells the failure of a name that exists.
intptr_t CreateNewFile(const std::string& path);
bool NameTaken(SystemError error);
// Once the new file exists, before a byte is written: what a target that was not there would get
// (POSIX: the mode the umask allows), or what must be known of the target now (Win32: its other
// names, which the replacement changes).
void PrepareNewFile(intptr_t file, const std::string& target, PathKind targetKind, uint32_t& otherNames);
intptr_t DuplicateFile(intptr_t file);
// A file stream over a file of DuplicateFile, closing it.
std::unique_ptr<ByteStream> StreamOverFile(intptr_t file);
void CloseFile(intptr_t file) noexcept;
void RemoveNewFile(const std::string& path) noexcept;

// After the writes, before the new file is closed (POSIX: owner, mode and extended attributes of
// the target, and its other names).
void CarryOverWhileOpen(intptr_t file, const std::string& target, uint32_t& otherNames);
// Flushes the new file to the disk and closes it; 0, or why it cannot.
SystemError FlushAndClose(intptr_t file);
// After the new file is closed, before it moves (Win32: the target's attributes).
void CarryOverBeforeMove(const std::string& path, const std::string& target);
// Moves the new file over the target in one step; false, the error left for LastSystemError, when it cannot.
bool MoveOverTarget(const std::string& path, const std::string& target);
// True, after a pause, when a move that failed with `error` is worth trying again (Win32: a reader
// holds the target for a moment).
bool WaitToMoveAgain(SystemError error, const std::string& target, int attempt);
// Flushes the target's folder, where the move is written; raises Exception when it cannot.
void FlushFolderOf(const std::string& target);
