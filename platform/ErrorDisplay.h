#pragma once

#include <cstdint>
#include <exception>
#include <string>

// The top-level error display: what the user sees of a failure that ends the program.

constexpr size_t kErrorTextBuffer = 1024;  // the terminating NUL included

// "Exception <class> in module <path> at <offset>." and the message on a second line, cut to fit
// the buffer.
std::string FormatErrorText(const std::string& className, const std::string& modulePath, uint32_t offset,
                            const std::string& message);

struct ErrorDescription {
  std::string ClassName;
  std::string Message;  // empty for an object that is not an Exception
};
ErrorDescription DescribeException(std::exception_ptr error);

// Shows the error in a task-modal message box with no owner and the system's default title; gives
// the exit code the program ends with (1).
int ShowTopLevelError(std::exception_ptr error);
// Operating-system faults that reach the top level are shown the same way, then the process ends
// with exit code 1.
void InstallFaultDisplay();
