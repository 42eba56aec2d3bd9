/*
 * Parses the values of the version options and applies the collected changes to the image's
 * version resource. The argument parsers raise UsageError that quotes the option and the typed
 * text.
 */
#include "peimage/Utf8Text.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/EditList.h"

VersionNumber VersionArgument(const std::string& typed, const char* option) {
  VersionNumber number;
  if (!ParseVersionNumber(typed, number))
    throw UsageError(std::string("bad ") + option + " \"" + typed +
                     "\": one to four numbers from 0 to 65535 separated by dots are expected");
  return number;
}

std::pair<std::u16string, std::u16string> VersionStringArgument(const std::string& typed, const char* option) {
  std::size_t equals = typed.find('=');
  // Only the first "=" splits, so "A=B=C" gives key "A" and value "B=C". An empty key is refused,
  // but "A=" is accepted with an empty value.
  if (equals == std::string::npos || equals == 0)
    throw UsageError(std::string("bad ") + option + " \"" + typed + "\": KEY=VALUE is expected");
  std::string key = typed.substr(0, equals);
  // A tab or line break would break the output of peres version, one line per string.
  if (key.find_first_of("\t\r\n") != std::string::npos)
    throw UsageError(std::string("bad ") + option + " \"" + typed + "\": a KEY cannot hold a tab or a line break");
  // Named strings keep the c_str() pointers valid during the conversions below.
  const std::string keyName = std::string("the ") + option + " KEY", valueName = std::string("the ") + option + " VALUE";
  return {Utf8ToUtf16(key, keyName.c_str()), Utf8ToUtf16(typed.substr(equals + 1), valueName.c_str())};
}

void ApplyVersion(ImageEdit& edit, const VersionEdit& e) { EditVersionResource(edit.Module(), e.Changes); }
