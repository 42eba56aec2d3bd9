/*
 * Turns an exception into the text peres prints, lowering an ordinary initial capital and putting
 * the file in front when the exception is an Exception that names one other than the caller's
 * context. ErrorText passes an empty context, so a named file is kept.
 */
#include "tools/peres/ErrorMessage.h"

#include "platform/Exception.h"

namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

std::string LowerInitial(const std::string& text) {
  if (text.empty() || !IsUpper(text[0])) return text;
  size_t end = 1;
  while (end < text.size() && IsLower(text[end])) ++end;
  // A capital, a digit or an underscore inside the word makes it a name ("PE32", "RT_ICON", "MZ").
  const char next = end < text.size() ? text[end] : ' ';
  // "PE32" stops at its second capital and is kept; "Invalid key" stops at the space and becomes
  // "invalid key".
  if (IsUpper(next) || (next >= '0' && next <= '9') || next == '_') return text;
  // The pronoun "I" keeps its capital, while "A file" becomes "a file".
  if (end == 1 && text[0] == 'I') return text;
  std::string lowered = text;
  lowered[0] = static_cast<char>(text[0] - 'A' + 'a');
  return lowered;
}

std::string ErrorTextWithin(const std::exception& error, const std::string& within) {
  const auto* raised = dynamic_cast<const Exception*>(&error);
  const std::string text = LowerInitial(error.what());
  if (raised == nullptr || raised->File.empty() || raised->File == within) return text;
  return raised->File + ": " + text;
}

std::string ErrorText(const std::exception& error) { return ErrorTextWithin(error, std::string()); }
