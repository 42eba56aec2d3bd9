#pragma once

#include <exception>
#include <string>

// How peres words a failure: "FILE: what went wrong" (or "what went wrong" when no file is
// involved), lower case after the colon. The library keeps its own capitalised texts; they are
// lowered here, where they are shown.

// `text` with its first word lower-cased when it is an ordinary capitalised word ("Invalid" ->
// "invalid"); an acronym or a word in capitals ("DOS", "PE32", "RT_ICON") stays as it is.
std::string LowerInitial(const std::string& text);

// The error's text as peres shows it after "peres: ": its file (Exception::File) first, when it
// names one.
std::string ErrorText(const std::exception& error);

// As ErrorText, but without the file when it is `within`: for a message that goes on to name the
// context it arose in, under that file.
std::string ErrorTextWithin(const std::exception& error, const std::string& within);
