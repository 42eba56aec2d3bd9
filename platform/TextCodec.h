#pragma once

#include <cstddef>
#include <string>

// Text conversion between UTF-16 and the ANSI code page, and the locale's case-insensitive
// comparison. Win32: WideCharToMultiByte / MultiByteToWideChar with CP_ACP, CompareStringA.
// POSIX: Windows-1252, the installer's code page.

// Converts `count` UTF-16LE code units; a code unit the code page lacks becomes the default
// character. Keeps every character, whatever its length in bytes.
std::string WideToAnsi(const char16_t* units, std::size_t count);

// Converts ANSI text to UTF-16 code units.
std::u16string AnsiToWide(const std::string& text);

// Compares two texts ignoring case, in the user's locale: -1, 0 or 1.
int CompareTextIgnoreCase(const std::string& a, const std::string& b);

// The text with every letter that has a one-unit capital replaced by it, as the Windows resource
// loader upper-cases the names it is asked for. Win32: LCMapStringW, invariant locale; POSIX:
// towupper in the C.UTF-8 locale (ASCII and Latin-1 where that is missing).
std::u16string UpperCaseWide(const std::u16string& text);
