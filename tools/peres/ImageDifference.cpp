/*
 * Records the parts of an image that an edit may change and words the differences between two such
 * records as tab-separated lines. SnapshotOf copies plain values and keeps a CRC-32 in place of
 * each resource's bytes, so a snapshot stays valid after its module is edited or released.
 * DifferenceLines pairs entries by type, name and language, header fields by name and sections by
 * position. Removed and changed entries come first in the old image's order, then the added ones
 * in the new image's, then fields, sections and the closing "moves" line.
 */
#include "tools/peres/ImageDifference.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "peimage/HexText.h"
#include "tools/peres/Crc32.h"
#include "tools/peres/Keys.h"

namespace {

// A section name that fills its whole field has no terminating zero, so the length is bounded by
// the field's size.
std::string SectionName(const ImageSectionHeader& h) { return std::string(h.Name, strnlen(h.Name, sizeof h.Name)); }

// The data directories an edit may change: the resource table and the certificate table.
void AddDirectory(ImageSnapshot& s, TPEModule& module, int32_t index, const char* address, const char* size) {
  // An image may declare fewer directories than the format allows; one it lacks adds no fields.
  if (index >= module.DataDirectoryCount()) return;
  DataDirectoryEntry entry = module.DataDirectoryAt(index);
  s.Fields.emplace_back(address, entry.VirtualAddress());
  s.Fields.emplace_back(size, entry.Size());
}

}  // namespace

ImageSnapshot SnapshotOf(TPEResourceModule& module) {
  ImageSnapshot s;
  for (int32_t i = 0; i < module.EntryCount(); ++i) {
    TResourceDetails& e = *module.EntryAt(i);
    const uint32_t size = e.DataStream->GetSize();
    s.Entries.push_back({EntryKeyText(e, true), EntryKeyText(e, false), e.Language, size, e.CodePage,
                         size > 0 ? Crc32(e.DataStream->Data(), size) : 0u});
  }
  // Without an image there are no headers to read, so Fields stays empty and the entries are still
  // recorded.
  if (module.HoldsImage()) {
    s.Fields.emplace_back("NumberOfSections", module.FileHeader.NumberOfSections);
    // The first element spells out std::pair so that the list's element type can be deduced; the
    // braces after it follow that type.
    for (auto [name, offset] : {std::pair{"SizeOfInitializedData", OptionalField::SizeOfInitializedData},
                                {"SizeOfImage", OptionalField::SizeOfImage},
                                {"SizeOfHeaders", OptionalField::SizeOfHeaders},
                                {"CheckSum", OptionalField::CheckSum}})
      s.Fields.emplace_back(name, module.OptionalU32(offset));
    AddDirectory(s, module, 2, "ResourceTableAddress", "ResourceTableSize");
    AddDirectory(s, module, 4, "CertificateTableOffset", "CertificateTableSize");
  }
  for (const auto& section : module.Sections) s.Sections.push_back(section->Header);
  s.OverlayOffset = module.OverlayOffset();
  s.OverlaySize = module.Overlay.size();
  return s;
}

std::string DifferenceLines(const ImageSnapshot& before, const ImageSnapshot& after) {
  using Key = std::tuple<std::string, std::string, int32_t>;
  // The pointers lead into the two snapshots' own vectors, which do not change while the maps are
  // in use.
  std::map<Key, const ImageSnapshot::Entry*> old, now;
  for (const auto& e : before.Entries) old[{e.Type, e.Name, e.Language}] = &e;
  for (const auto& e : after.Entries) now[{e.Type, e.Name, e.Language}] = &e;
  std::string out;
  auto line = [&](char sign, const ImageSnapshot::Entry& e, uint32_t oldSize, uint32_t newSize) {
    out += std::string(1, sign) + "\t" + e.Type + "\t" + e.Name + "\t" + std::to_string(e.Language) + "\t" +
           std::to_string(oldSize) + " -> " + std::to_string(newSize) + "\t" + std::to_string(e.CodePage) + "\t";
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", e.Crc32);
    out += crc;
    out += '\n';
  };
  for (const auto& e : before.Entries) {
    // The language is part of the key, so an entry moved from 1033 to 1031 shows as one "-" and
    // one "+" line, not as a change.
    auto found = now.find({e.Type, e.Name, e.Language});
    if (found == now.end()) {
      line('-', e, e.Size, 0);
      continue;
    }
    const ImageSnapshot::Entry& n = *found->second;
    // The bytes themselves were not kept: equal size, CRC-32 and code page count as unchanged.
    if (n.Size != e.Size || n.Crc32 != e.Crc32 || n.CodePage != e.CodePage) line('~', n, e.Size, n.Size);
  }
  for (const auto& e : after.Entries)
    if (old.find({e.Type, e.Name, e.Language}) == old.end()) line('+', e, 0, e.Size);

  // Names are compared as text, since equal literals need not share an address. A field that only
  // one snapshot has prints nothing.
  for (const auto& [name, value] : after.Fields)
    for (const auto& [oldName, oldValue] : before.Fields)
      if (std::strcmp(name, oldName) == 0 && value != oldValue)
        out += std::string("header\t") + name + "\t" + LowerHex(oldValue) + " -> " + LowerHex(value) + "\n";

  std::string moved;
  for (size_t i = 0; i < after.Sections.size(); ++i) {
    const ImageSectionHeader& n = after.Sections[i];
    const std::string name = SectionName(n);
    // Sections pair up by index, so those past the old count are new and have no old values to
    // compare with.
    if (i >= before.Sections.size()) {
      out += "section\t" + name + "\tadded\t" + LowerHex(n.VirtualAddress) + "\n";
      continue;
    }
    const ImageSectionHeader& o = before.Sections[i];
    const std::pair<const char*, std::pair<uint32_t, uint32_t>> fields[] = {
        {"VirtualSize", {o.VirtualSize, n.VirtualSize}},
        {"VirtualAddress", {o.VirtualAddress, n.VirtualAddress}},
        {"SizeOfRawData", {o.SizeOfRawData, n.SizeOfRawData}},
        {"PointerToRawData", {o.PointerToRawData, n.PointerToRawData}}};
    for (const auto& [field, values] : fields)
      if (values.first != values.second)
        out += "section\t" + name + "\t" + field + "\t" + LowerHex(values.first) + " -> " + LowerHex(values.second) + "\n";
    // A section that had no raw data has no bytes in the file to move: its PointerToRawData going
    // from 0x400 to 0x600 prints a field line above but is not named as moved. A new virtual
    // address counts either way.
    if (o.VirtualAddress != n.VirtualAddress || (o.PointerToRawData != n.PointerToRawData && o.SizeOfRawData != 0))
      moved += (moved.empty() ? "" : ", ") + ("section " + name);
  }
  // The offsets are unsigned, so they are subtracted as signed numbers: from 0x5000 to 0x4E00
  // gives "overlay by -512 bytes".
  if (before.OverlaySize > 0 && after.OverlayOffset != before.OverlayOffset)
    moved += (moved.empty() ? "" : ", ") + std::string("overlay by ") +
             std::to_string(static_cast<int64_t>(after.OverlayOffset) - static_cast<int64_t>(before.OverlayOffset)) +
             " bytes";
  // Printed even when nothing differs, so the result is not empty.
  out += "moves\t" + (moved.empty() ? std::string("nothing") : moved) + "\n";
  return out;
}
