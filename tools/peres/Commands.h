#pragma once

#include <stdexcept>
#include <string>
#include <vector>

class TPEResourceModule;

// The words after the command name.
struct Args {
  std::vector<std::string> Words;
};

// Bad usage: main prints "peres: <message>" and the command's usage and exits with 2.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Each command gives the exit code: 0 done, 1 failed (after printing "peres: <message>").
int RunList(const Args& args);
int RunExtract(const Args& args);
int RunInfo(const Args& args);
int RunSet(const Args& args);
int RunDelete(const Args& args);
int RunPack(const Args& args);

// Lines that other files add to `peres info` after the sections, in main.cpp's table.
using InfoExtra = void (*)(const std::string& path, TPEResourceModule& module, std::string& out);
const std::vector<InfoExtra>& InfoExtras();
// The stored and the computed checksum.
void AppendChecksums(const std::string& path, TPEResourceModule& module, std::string& out);
// The certificate table's place and records.
void AppendCertificateTable(const std::string& path, TPEResourceModule& module, std::string& out);
