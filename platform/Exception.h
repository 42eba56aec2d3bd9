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

  int Code;
  int ErrorValue;
  std::string Message;
};
