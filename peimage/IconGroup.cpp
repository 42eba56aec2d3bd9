/*
 * Converts an icon or cursor group record between its raw bytes and a list of entries. Reading
 * checks the header first, because the count in it sets the size the whole record must have, and
 * copies entries out only once that size matches. Writing lays the header and the entries back to
 * back.
 */
#include "peimage/IconGroup.h"

#include <cstring>

#include "peimage/ImageBytes.h"

std::vector<IconGroupEntry> ReadIconGroup(const uint8_t* bytes, uint64_t size, const std::string& what,
                                          uint16_t type) {
  ImageBytes record(bytes, size, what.c_str());
  auto header = record.Read<IconDirectoryHeader>(0, "GRPICONDIR");
  const char* kind = type == kCursorType ? "cursor" : "icon";
  if (header.Reserved != 0 || header.Type != type)
    throw EPEException(what + " is not " + (type == kCursorType ? "a cursor" : "an icon") +
                       " group: its header says reserved " + std::to_string(header.Reserved) + ", type " +
                       std::to_string(header.Type));
  // Every writer sizes the record exactly; a .ico file stored as the group is longer.
  uint64_t expected = sizeof header + uint64_t(header.Count) * sizeof(IconGroupEntry);
  // In the standard layout three pictures need 6 + 3 * 14 = 48 bytes; a longer record is refused
  // as a shorter one is. A count of 0 passes with the header alone and gives an empty list.
  if (size != expected)
    throw EPEException(what + " is " + std::to_string(size) + " bytes, but a group of " + std::to_string(header.Count) +
                       " " + kind + "s is " + std::to_string(expected));
  std::vector<IconGroupEntry> entries(header.Count);
  for (uint32_t i = 0; i < header.Count; ++i)
    entries[i] = record.Read<IconGroupEntry>(sizeof header + uint64_t(i) * sizeof(IconGroupEntry), "GRPICONDIRENTRY");
  return entries;
}

std::vector<uint8_t> WriteIconGroup(const std::vector<IconGroupEntry>& entries) {
  IconDirectoryHeader header{0, kIconType, static_cast<uint16_t>(entries.size())};
  std::vector<uint8_t> record(sizeof header + entries.size() * sizeof(IconGroupEntry));
  std::memcpy(record.data(), &header, sizeof header);
  // An empty vector's data() may be null, which memcpy must not be given even for a length of 0.
  if (!entries.empty())
    std::memcpy(record.data() + sizeof header, entries.data(), entries.size() * sizeof(IconGroupEntry));
  return record;
}
