/*
 * Finds, adds, replaces and removes entries in a module's in-memory resource list, and gives an
 * image a section to hold them. FindResourceEntry first passes the caller's keys through
 * ResolveKeys, which turns them into the stored spelling; SetResource and RemoveResource match
 * keys exactly, so a caller wanting a case-blind match must resolve them beforehand. New entries
 * go in at LoaderOrderPosition, whose answer is right only while Entries is already in directory
 * order. The section's bytes are not touched by entry edits: they are rebuilt from Entries when
 * the layout is recomputed.
 */
#include "peimage/ResourceEdit.h"

#include <algorithm>
#include <cstring>

#include "peimage/ImageLayout.h"
#include "peimage/ResourceNames.h"
#include "peimage/ResourceTree.h"
#include "platform/LittleEndian.h"
#include "platform/TextCodec.h"

// Names sort before identifiers, and identifiers compare as numbers: 9 comes before 10, where a
// text comparison would put "10" first. An identifier key must hold decimal text, since std::stoll
// throws on anything else.
int CompareDirectoryKeys(const ResourceKey& a, const ResourceKey& b, bool namesAsUtf8) {
  if (a.IsId != b.IsId) return a.IsId ? 1 : -1;
  if (a.IsId) {
    long long x = std::stoll(a.Text), y = std::stoll(b.Text);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // A text that is not UTF-8 is refused when written; until then it sorts by its bytes.
  std::u16string wa, wb;
  // Only a UTF-8 text can fail to convert; if either one does, both are compared by bytes.
  if (!StoredNameOf(a.Text, namesAsUtf8, wa) || !StoredNameOf(b.Text, namesAsUtf8, wb)) {
    int order = a.Text.compare(b.Text);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
  }
  // The comparison goes by UTF-16 code unit and heeds case, so "B" (0x42) sorts before "a" (0x61).
  int order = wa.compare(wb);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

namespace {

// The stored key among `keys` that answers `asked`: exact first, then ignoring case.
template <typename KeyOfEntry, typename InScope>
ResourceKey Resolve(const TPEResourceModule& module, const ResourceKey& asked, KeyOfEntry keyOf, InScope inScope) {
  if (asked.IsId) return asked;
  const ResourceKey* other = nullptr;
  ResourceKey found;
  for (const auto& entry : module.Entries) {
    if (!inScope(*entry)) continue;
    ResourceKey stored = keyOf(*entry);
    // An exact match wins even after a match in another case was noted. With "Icon" then "ICON"
    // stored, asking for "ICON" gives "ICON", while "icon" gives "Icon", the first that matches.
    if (stored == asked) return asked;
    if (other == nullptr && KeyMatches(stored, asked, module.Options.NamesAsUtf8)) {
      found = std::move(stored);
      other = &found;
    }
  }
  return other ? found : asked;
}

}  // namespace

StoredKeys ResolveKeys(const TPEResourceModule& module, const ResourceKey& type, const ResourceKey& name) {
  StoredKeys keys;
  keys.Type = Resolve(module, type, TypeKeyOf, [](const TResourceDetails&) { return true; });
  // Names are searched under the resolved type, not the one asked for: HasType heeds case, so a
  // type spelled differently from the stored one would leave no entry in scope.
  keys.Name = Resolve(module, name, NameKeyOf, [&](const TResourceDetails& e) { return HasType(e, keys.Type); });
  return keys;
}

int32_t LoaderOrderPosition(const TPEResourceModule& module, const ResourceKey& type, const ResourceKey& name,
                            int32_t language) {
  const auto& entries = module.Entries;
  const bool utf8 = module.Options.NamesAsUtf8;
  int32_t count = static_cast<int32_t>(entries.size());
  // Gives the index of the first group member that does not sort before the new key, one past the
  // last member if all do, or -1 for an empty group. With languages 1031, 1033 and 1036 at indexes
  // 2 to 4, a new 1034 gets 4 and a new 1040 gets 5.
  auto place = [&](auto inGroup, auto after) {
    int32_t last = -1;
    for (int32_t i = 0; i < count; ++i) {
      if (!inGroup(*entries[i])) continue;
      if (!after(*entries[i])) return i;
      last = i;
    }
    return last < 0 ? -1 : last + 1;
  };
  // Within the same name, by language; within the same type, by name; else by type.
  int32_t at = place([&](const TResourceDetails& e) { return HasType(e, type) && HasName(e, name); },
                     [&](const TResourceDetails& e) { return uint32_t(e.Language) < uint32_t(language); });
  // Index 0 is a valid position, so only -1 means that the group is empty and the next wider one
  // must be tried.
  if (at >= 0) return at;
  at = place([&](const TResourceDetails& e) { return HasType(e, type); },
             [&](const TResourceDetails& e) { return CompareDirectoryKeys(NameKeyOf(e), name, utf8) < 0; });
  if (at >= 0) return at;
  at = place([](const TResourceDetails&) { return true; },
             [&](const TResourceDetails& e) { return CompareDirectoryKeys(TypeKeyOf(e), type, utf8) < 0; });
  // The last group takes in every entry, so -1 here means an empty list.
  return at < 0 ? 0 : at;
}

namespace {

// Matches form, text and language with no case folding; among duplicates the lowest index wins.
int32_t FindExact(const TPEResourceModule& module, const ResourceKey& type, const ResourceKey& name,
                  int32_t language) {
  for (size_t i = 0; i < module.Entries.size(); ++i) {
    const auto& e = *module.Entries[i];
    if (HasType(e, type) && HasName(e, name) && e.Language == language) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

TResourceDetails* FindResourceEntry(const TPEResourceModule& module, const ResourceKey& type, const ResourceKey& name,
                                    int32_t language) {
  StoredKeys stored = ResolveKeys(module, type, name);
  // With languages 1031 and 0 stored, asking for 1033 gives the entry in language 0; with 1031
  // alone it gives null.
  for (int32_t wanted : {language, 0}) {
    int32_t index = FindExact(module, stored.Type, stored.Name, wanted);
    // The module keeps ownership, so the pointer must not be used once the entry is deleted.
    if (index >= 0) return module.Entries[static_cast<size_t>(index)].get();
  }
  return nullptr;
}

// Counts matching entries, so an entry that belongs to the module counts itself and a result of 1
// means it is the last of its name.
size_t LanguageCount(const TPEResourceModule& module, const TResourceDetails& entry) {
  const ResourceKey type = TypeKeyOf(entry), name = NameKeyOf(entry);
  size_t count = 0;
  for (const auto& e : module.Entries) count += HasType(*e, type) && HasName(*e, name);
  return count;
}

void CheckNewKeys(const TPEResourceModule& module, const ResourceKey& type, const ResourceKey& name, int32_t language) {
  // FindResource cannot ask for identifier 0: MAKEINTRESOURCE(0) is a null pointer.
  if (((type.IsId && type.IdValue() == 0) || (name.IsId && name.IdValue() == 0)) &&
      FindExact(module, type, name, language) < 0)
    throw EPEException("Resource " + type.Text + "/" + name.Text + "/" + std::to_string(language) +
                       ": identifier 0 cannot be given to a new resource, which the Windows API could not ask for");
}

bool SetResource(TPEResourceModule& module, const ResourceKey& type, const ResourceKey& name, int32_t language,
                 const uint8_t* bytes, uint32_t size) {
  int32_t index = FindExact(module, type, name, language);
  if (index >= 0) {
    MemoryStream& data = *module.Entries[index]->DataStream;
    // Emptying the stream first keeps a shorter replacement from leaving a tail of old bytes. For
    // the same reason `bytes` must not point into this stream.
    data.SetSize(0);
    data.WriteBytes(bytes, size);
    module.Modified = true;
    return false;
  }
  // Refusal comes before anything is created or inserted, so the list is unchanged when this
  // throws.
  CheckNewKeys(module, type, name, language);
  int32_t at = LoaderOrderPosition(module, type, name, language);
  // CreateEntry takes the name before the type, the reverse of the order used by the functions
  // here.
  auto entry = CreateEntry(&module, language, name.Text, type.Text, static_cast<int32_t>(size), bytes);
  // CreateEntry receives the keys as bare text. SetKeys records which form each has, so that a
  // name "10" is not read back as identifier 10.
  SetKeys(*entry, type, name);
  module.InsertEntry(at, std::move(entry));
  module.Modified = true;
  return true;
}

bool RemoveResource(TPEResourceModule& module, const ResourceKey& type, const ResourceKey& name, int32_t language) {
  int32_t index = FindExact(module, type, name, language);
  if (index < 0) return false;
  module.DeleteEntry(index);  // the entry handed back is freed here
  return true;
}

// Every refusal comes before the first change to the gap, the section list or the directory, so a
// refused call leaves the module as it was. A module that already has a resource section gets that
// one back.
TImageSection& EnsureResourceSection(TPEResourceModule& module) {
  if (!module.HoldsImage()) throw EPEException("The module holds no image");
  if (module.DataDirectoryCount() < 3)
    throw EPEException("The image has " + std::to_string(module.DataDirectoryCount()) +
                       " data directories, too few for a resource table");
  if (TImageSection* existing = module.ResourceSection()) return *existing;
  // A tree inside a section, not at its start, has its section: the edit writer places the new tree
  // (the library's own writer refuses it).
  if (const uint32_t rva = module.DataDirectoryAt(2).VirtualAddress(); rva != 0)
    for (const auto& section : module.Sections)
      if (HoldsRva(section->Header, rva)) return *section;

  // The new record takes 40 bytes of the gap after the section table; they must be unused.
  const auto& gap = module.TableGap;
  // The size test must come first: it keeps begin() + 40 inside the gap.
  if (gap.size() < sizeof(ImageSectionHeader) ||
      std::any_of(gap.begin(), gap.begin() + sizeof(ImageSectionHeader), [](uint8_t b) { return b != 0; }))
    throw EPEException("The section table has no room for a resource section before the first section's data");
  uint32_t sectionAlignment = module.OptionalU32(OptionalField::SectionAlignment);
  if (sectionAlignment == 0) throw EPEException("The image's SectionAlignment is 0");

  ImageSectionHeader header{};
  // The header was zeroed, so the five characters are followed by the zero padding the eight-byte
  // name field needs.
  std::memcpy(header.Name, ".rsrc", 5);
  header.Characteristics = SectionFlag::InitializedData | SectionFlag::Read;
  // Without a section there is no raw end for the overlay to follow.
  if (module.Sections.empty()) throw EPEException("The image has no sections to put a resource section after");
  const ImageSectionHeader& last = module.Sections.back()->Header;
  // Either size may be the larger, and the new section must clear both. With VirtualAddress
  // 0x3000, VirtualSize 0x1234, SizeOfRawData 0x1400 and alignment 0x1000, the end is 0x4400 and
  // the new section starts at 0x5000.
  uint64_t extent = std::max(last.VirtualSize, last.SizeOfRawData);
  uint64_t virtualAddress = AlignUp(uint64_t(last.VirtualAddress) + extent, sectionAlignment);
  uint64_t rawEnd = uint64_t(last.PointerToRawData) + last.SizeOfRawData;
  // The sums are made in 64 bits so that one past the 32-bit range is caught here instead of
  // wrapping to a low address.
  if (virtualAddress > 0xFFFFFFFFull || rawEnd > 0xFFFFFFFFull)
    throw EPEException("The image has no address space left for a resource section");
  // It has no file bytes yet: the layout gives it its place, right where the overlay began.
  header.VirtualAddress = static_cast<uint32_t>(virtualAddress);
  header.PointerToRawData = static_cast<uint32_t>(rawEnd);

  // The table grows by one record and the gap shrinks by the same 40 bytes, so together they keep
  // their size.
  module.TableGap.erase(module.TableGap.begin(), module.TableGap.begin() + sizeof(ImageSectionHeader));
  module.Sections.push_back(std::make_unique<TImageSection>(&module, nullptr, header));
  module.DataDirectoryAt(2).SetVirtualAddress(header.VirtualAddress);
  // The size stays 0 until RecomputeLayout has measured the tree.
  module.DataDirectoryAt(2).SetSize(0);
  return *module.Sections.back();
}

// In UTF-8, a text has lower case when upper-casing changes it, and one that cannot be decoded
// gives false. In ANSI the bytes are tested directly; 0xF7 is left out because it is the division
// sign, in the midst of the letters.
bool HasLowerCase(const std::string& text, bool namesAsUtf8) {
  if (namesAsUtf8) {
    std::u16string units;
    return StoredNameOf(text, true, units) && UpperCaseWide(units) != units;
  }
  // Windows-1252: ASCII, the three pairs of 0x80..0x9F and the Latin-1 letters; the sharp s has no
  // capital and so is found as it is.
  for (unsigned char c : text)
    if ((c >= 'a' && c <= 'z') || c == 0x9A || c == 0x9C || c == 0x9E || (c >= 0xE0 && c != 0xF7)) return true;
  return false;
}
