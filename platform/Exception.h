#pragma once

#include <exception>
#include <string>

// The one error type of the system. Every error it raises carries code 34; the numeric error value
// is for input/output errors and stays 0 otherwise.
class Exception : public std::exception {
public:
  static constexpr int kCode = 34;

  explicit Exception(std::string message, int errorValue = 0)
      : Code(kCode), ErrorValue(errorValue), Message(std::move(message)) {}

  const char* what() const noexcept override { return Message.c_str(); }
  // The class name shown by the top-level error display.
  virtual const char* ClassName() const noexcept { return "Exception"; }

  // Names the file the error is about, unless the error already names one (a nearer one).
  Exception& About(const std::string& file) {
    if (File.empty()) File = file;
    return *this;
  }

  int Code;
  int ErrorValue;
  std::string Message;
  // The file the error is about, when there is one; a display names it, the message does not.
  std::string File;
};

// `error` about `file`, keeping its class: throw AboutFile(path, EPEException("Invalid DOS signature")).
template <typename Error>
Error AboutFile(const std::string& file, Error error) {
  error.About(file);
  return error;
}
