#include "installer/TextToNumber.h"

#include <cmath>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The whole number from `at` on: an optional sign, then digits up to the first non-digit.
int ExponentAt(const std::string& text, std::string::size_type at) {
  // Far beyond any double's range already: a longer run of digits changes nothing.
  constexpr int kLimit = 100000;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  int value = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at)
    if (value < kLimit) value = value * 10 + (text[at] - '0');
  return negative ? -value : value;
}

}  // namespace

double TextToNumber(const std::string& text) {
  double result = 0;
  double place = 1;
  bool negative = false;
  bool inFraction = false;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 0 && c == '-') {
      negative = true;
    } else if (IsDigit(c)) {
      if (inFraction) {
        place *= 0.1;
        result += (c - '0') * place;
      } else {
        result = result * 10 + (c - '0');
      }
    } else if (c == '.') {
      if (inFraction) break;
      inFraction = true;
    } else if (c == 'E' || c == 'e') {
      // Zero stays zero however large the power (0 times infinity would give no number at all).
      if (result != 0) result *= std::pow(10.0, ExponentAt(text, i + 1));
      break;
    }
  }
  return negative ? -result : result;
}
