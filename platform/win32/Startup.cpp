#include "platform/Startup.h"

#include <windows.h>

void RestrictDllSearchToSystemDirectory() {
  // Looked up rather than imported: systems before Windows 8 (without KB2533623) lack it.
  using SetDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return;
  auto setDirectories =
      reinterpret_cast<SetDirectoriesFunction>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDirectories) setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
