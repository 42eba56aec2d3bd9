#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peimage/unitPEFile.h"
#include "tools/peres/Commands.h"

// The words of a write command: positional arguments, -o OUT and flags.
struct WriteArgs {
  std::vector<std::string> Positional;
  std::string Output;
  bool Zlib = false;
  bool StripSignature = false;
};
// `zlibAllowed` says whether --zlib belongs to the command; UsageError on anything unknown.
WriteArgs ParseWriteArgs(const Args& args, bool zlibAllowed);

// The whole file; raises Exception when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// The zlib format at the best level with a 32 KiB window: the header 0x78 0xDA.
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& bytes);

// Prints "peres: warning: <message>" on stderr.
void Warn(const std::string& message);

// Warns when a type or name key has lower-case letters, which the Windows API cannot find.
void WarnAboutName(const std::string& name);

// Writes the module into a new file beside the target and moves it over the target once it is
// complete. A signed image loses its certificate table when `stripSignature` says so, and gets a
// warning otherwise. On failure the target is untouched.
void WriteImageReplacing(TPEResourceModule& module, const std::string& target, bool stripSignature);
