/*
 * Arguments come from the process's UTF-16 command line as WTF-8, so that characters outside the
 * ANSI code page survive; argv is used only when the split fails.
 */
#include "platform/CommandLine.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/Wtf8.h"

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    std::u16string units(reinterpret_cast<const char16_t*>(wide[i]));
    arguments.push_back(Utf16ToWtf8(units));
  }
  LocalFree(wide);
  return arguments;
}
