#pragma once

#include <cstddef>
#include <string>

class TResourceDetails;

// How a module's key texts hold the UTF-16 names of the resource tree: in the ANSI code page (the
// installer's reading) or, with TPEModuleOptions::NamesAsUtf8, as UTF-8 that keeps every name
// exactly (platform/Wtf8.h).

// The key text of a stored name. In the ANSI code page the text is cut at its first NUL and a
// character the code page lacks becomes its default character; `exact` says whether the text
// still gives the stored name back.
std::string NameTextOf(const char16_t* units, std::size_t count, bool asUtf8, bool& exact);

// The stored form of a key text; false when a UTF-8 key text is not UTF-8.
bool StoredNameOf(const std::string& text, bool asUtf8, std::u16string& units);

// Raises EPEException naming the entry when its keys cannot be written back as the names they
// stand for: names decoded inexactly (two such names may have become one key, and writing would
// merge them), or a UTF-8 key text that is not UTF-8.
void CheckKeysWritable(const TResourceDetails& entry, bool asUtf8);
