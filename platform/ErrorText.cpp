/*
 * Turns a caught exception into a class name and message, and formats these with module and offset
 * into the text shown to the user.
 */
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "platform/ErrorDisplay.h"
#include "platform/Exception.h"

std::string FormatErrorText(const std::string& className, const std::string& modulePath, uint32_t offset,
                            const std::string& message) {
  char text[kErrorTextBuffer];
  int length = std::snprintf(text, sizeof text, "Exception %s in module %s at %08X.\n%s%s", className.c_str(),
                             modulePath.c_str(), static_cast<unsigned>(offset), message.c_str(), "");
  if (length < 0) return {};
  // snprintf returns the length the whole text would have had, so a text of 1500 characters is cut
  // to 1023.
  return std::string(text, static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1);
}

namespace {

std::string CurrentExceptionTypeName() {
  // Gives a type only while an exception is being handled, so call this from within a catch block.
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "unknown";
  int status = 0;
  // The demangled name is allocated with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                       &std::free);
  return status == 0 && readable ? readable.get() : type->name();
}

}  // namespace

ErrorDescription DescribeException(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const Exception& raised) {
    return {raised.ClassName(), raised.Message};
  } catch (...) {
    return {CurrentExceptionTypeName(), ""};
  }
  return {"unknown", ""};
}
