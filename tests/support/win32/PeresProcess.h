#pragma once

// For Windows API tests of peres's edits: runs peres.exe on copies of test images and starts the
// edited programs, in the test run's Wine prefix.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace peres_test {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A path in a temporary folder of this test program's own.
inline std::string TempPath(const std::string& name) {
  auto folder = std::filesystem::temp_directory_path() / ("peres-api-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

// A fresh copy of `from` in that folder, named `name`.
inline std::string CopyToTemp(const std::string& from, const std::string& name) {
  std::string to = TempPath(name);
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

struct Finished {
  DWORD ExitCode = 0xFFFFFFFF;
  std::string Output;  // stdout and stderr
};

// Runs a console program with these arguments, each quoted, and waits up to a minute.
inline Finished RunProgram(const std::string& program, const std::vector<std::string>& args) {
  std::string command = "\"" + program + "\"";
  for (const auto& a : args) command += " \"" + a + "\"";
  std::string outputPath = TempPath("output.txt");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION info{};
  Finished finished;
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
    WaitForSingleObject(info.hProcess, 60000);
    GetExitCodeProcess(info.hProcess, &finished.ExitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  CloseHandle(output);
  Bytes text = ReadFile(outputPath);
  finished.Output.assign(text.begin(), text.end());
  return finished;
}

inline Finished RunPeres(const std::vector<std::string>& args) { return RunProgram(PERES_EXE, args); }

// A resource's bytes as the Windows loader finds them; empty when it finds none.
inline Bytes FoundResource(HMODULE image, const char* type, const char* name, WORD language) {
  HRSRC found = FindResourceExA(image, type, name, language);
  if (found == nullptr) return {};
  const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(image, found)));
  return Bytes(bytes, bytes + SizeofResource(image, found));
}

}  // namespace peres_test
