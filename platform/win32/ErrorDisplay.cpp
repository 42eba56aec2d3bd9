/*
 * Errors that would end the program are shown in a message box with their class, module and
 * offset. C++ exceptions come in through ShowTopLevelError, which returns exit code 1 to its
 * caller; system faults reach ShowFault through the unhandled exception filter, which ends the
 * process itself. Both build their text with LocateAddress and FormatErrorText.
 */
#include "platform/ErrorDisplay.h"

#include <windows.h>

namespace {

struct ModuleLocation {
  std::string Path;
  uint32_t Offset = 0;
};

ModuleLocation LocateAddress(const void* address) {
  ModuleLocation location;
  HMODULE module = nullptr;
  // The reference count stays as it was, so there is no handle to free. An address in no module,
  // such as a jump through a null pointer, leaves the path empty and the offset 0.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<const char*>(address), &module))
    return location;
  char path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  location.Path.assign(path, length);
  // A module handle is the module's load address: 0x00401234 in a module at 0x00400000 gives
  // 0x1234.
  location.Offset =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module));
  return location;
}

void ShowErrorBox(const std::string& text) {
  // A quit message still queued would close the box before anyone could read it.
  MSG quit;
  while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  MessageBoxA(nullptr, text.c_str(), nullptr, MB_ICONERROR | MB_OK | MB_TASKMODAL);
}

struct FaultName {
  DWORD Code;
  const char* ClassName;
  const char* Message;
};

constexpr FaultName kFaultNames[] = {
    {EXCEPTION_ACCESS_VIOLATION, "EAccessViolation", "Access violation"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "EDivByZero", "Division by zero"},
    {EXCEPTION_INT_OVERFLOW, "EIntOverflow", "Arithmetic overflow"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "EZeroDivide", "Floating point division by zero"},
    {EXCEPTION_STACK_OVERFLOW, "EStackOverflow", "Stack overflow"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "EPrivilege", "Illegal instruction"},
    {EXCEPTION_PRIV_INSTRUCTION, "EPrivilege", "Privileged instruction"},
};

LONG WINAPI ShowFault(EXCEPTION_POINTERS* fault) {
  const EXCEPTION_RECORD& record = *fault->ExceptionRecord;
  std::string className = "EExternalException";
  char message[128];
  // Stays for codes missing from the table: 0xE0000001 reads "External exception E0000001".
  std::snprintf(message, sizeof message, "External exception %08lX", record.ExceptionCode);
  for (const FaultName& name : kFaultNames) {
    if (name.Code != record.ExceptionCode) continue;
    className = name.ClassName;
    std::snprintf(message, sizeof message, "%s at address %08X", name.Message,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(record.ExceptionAddress)));
  }
  ModuleLocation location = LocateAddress(record.ExceptionAddress);
  ShowErrorBox(FormatErrorText(className, location.Path, location.Offset, message));
  ExitProcess(1);
}

}  // namespace

int ShowTopLevelError(std::exception_ptr error) {
  ErrorDescription description = DescribeException(error);
  // An exception_ptr does not tell where the throw happened, so this function's own address stands
  // in and names the module.
  ModuleLocation location = LocateAddress(reinterpret_cast<const void*>(&ShowTopLevelError));
  ShowErrorBox(FormatErrorText(description.ClassName, location.Path, location.Offset, description.Message));
  return 1;
}

void InstallFaultDisplay() { SetUnhandledExceptionFilter(ShowFault); }
