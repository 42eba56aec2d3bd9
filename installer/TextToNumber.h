#pragma once

#include <string>

// The host platform's text-to-number reading: digits build the whole part, the first "." starts the
// fraction and a second one ends the reading, "E"/"e" scales by the whole number behind it, a
// leading "-" negates, and every other character is skipped. The empty text gives 0.
double TextToNumber(const std::string& text);
