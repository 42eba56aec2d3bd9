#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "peimage/ResourceKey.h"

// The fields of every --json document in the manual's order.
using Json = nlohmann::ordered_json;

// A type or name key: an identifier as a number, a text name as a string (as `list --json` writes
// them, by hand there).
Json KeyJson(const ResourceKey& key);

// The document as one line of UTF-8 text; bytes that are not UTF-8 (a path, a name) become U+FFFD
// rather than costing the whole document.
std::string JsonText(const Json& document);

// Writes the document `build` gives on standard output and gives 0. When it raises, the document is
// {"error": MESSAGE} instead, the message also goes to stderr as "peres: MESSAGE", and the exit code
// is 1; bad usage (UsageError) is not caught, so that it exits 2 as for every command.
int WriteJson(const std::function<Json()>& build);
