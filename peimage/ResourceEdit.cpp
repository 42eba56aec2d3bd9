#include "peimage/ResourceEdit.h"

#include <algorithm>
#include <cstring>

#include "peimage/ResourceNames.h"
#include "peimage/ResourceTree.h"
#include "platform/TextCodec.h"

int CompareDirectoryKeys(const std::string& a, const std::string& b, bool namesAsUtf8) {
  bool idA = IsCanonicalNumber(a), idB = IsCanonicalNumber(b);
  if (idA != idB) return idA ? 1 : -1;
  if (idA) {
    long long x = std::stoll(a), y = std::stoll(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // A text that is not UTF-8 is refused when written; until then it sorts by its bytes.
  std::u16string wa, wb;
  if (!StoredNameOf(a, namesAsUtf8, wa) || !StoredNameOf(b, namesAsUtf8, wb)) {
    int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
  }
  int order = wa.compare(wb);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int32_t LoaderOrderPosition(const TPEResourceModule& module, const std::string& type, const std::string& name,
                            int32_t language) {
  const auto& entries = module.Entries;
  const bool utf8 = module.Options.NamesAsUtf8;
  int32_t count = static_cast<int32_t>(entries.size());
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
  int32_t at = place([&](const TResourceDetails& e) { return e.TypeText == type && e.NameText == name; },
                     [&](const TResourceDetails& e) { return uint32_t(e.Language) < uint32_t(language); });
  if (at >= 0) return at;
  at = place([&](const TResourceDetails& e) { return e.TypeText == type; },
             [&](const TResourceDetails& e) { return CompareDirectoryKeys(e.NameText, name, utf8) < 0; });
  if (at >= 0) return at;
  at = place([](const TResourceDetails&) { return true; },
             [&](const TResourceDetails& e) { return CompareDirectoryKeys(e.TypeText, type, utf8) < 0; });
  return at < 0 ? 0 : at;
}

namespace {

int32_t FindExact(const TPEResourceModule& module, const std::string& type, const std::string& name,
                  int32_t language) {
  for (size_t i = 0; i < module.Entries.size(); ++i) {
    const auto& e = *module.Entries[i];
    if (e.TypeText == type && e.NameText == name && e.Language == language) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

bool SetResource(TPEResourceModule& module, const std::string& type, const std::string& name, int32_t language,
                 const uint8_t* bytes, uint32_t size) {
  int32_t index = FindExact(module, type, name, language);
  if (index >= 0) {
    MemoryStream& data = *module.Entries[index]->DataStream;
    data.SetSize(0);
    data.WriteBytes(bytes, size);
    module.Modified = true;
    return false;
  }
  int32_t at = LoaderOrderPosition(module, type, name, language);
  module.InsertEntry(at, CreateEntry(&module, language, name, type, static_cast<int32_t>(size), bytes));
  module.Modified = true;
  return true;
}

bool RemoveResource(TPEResourceModule& module, const std::string& type, const std::string& name, int32_t language) {
  int32_t index = FindExact(module, type, name, language);
  if (index < 0) return false;
  module.DeleteEntry(index);  // the entry handed back is freed here
  return true;
}

TImageSection& EnsureResourceSection(TPEResourceModule& module) {
  if (!module.HoldsImage()) throw EPEException("The module holds no image");
  if (module.DataDirectoryCount() < 3)
    throw EPEException("The image has " + std::to_string(module.DataDirectoryCount()) +
                       " data directories, too few for a resource table");
  if (TImageSection* existing = module.ResourceSection()) return *existing;
  if (module.DataDirectoryAt(2).VirtualAddress() != 0)
    throw EPEException("The image's resource tree does not start at its section's start: Windows reads it there, "
                       "but this writer rebuilds only a tree that starts its section");

  // The new record takes 40 bytes of the gap after the section table; they must be unused.
  const auto& gap = module.TableGap;
  if (gap.size() < sizeof(ImageSectionHeader) ||
      std::any_of(gap.begin(), gap.begin() + sizeof(ImageSectionHeader), [](uint8_t b) { return b != 0; }))
    throw EPEException("The section table has no room for a resource section before the first section's data");
  uint32_t sectionAlignment = module.OptionalU32(OptionalField::SectionAlignment);
  if (sectionAlignment == 0) throw EPEException("The image's SectionAlignment is 0");

  ImageSectionHeader header{};
  std::memcpy(header.Name, ".rsrc", 5);
  header.Characteristics = SectionFlag::InitializedData | SectionFlag::Read;
  // Without a section there is no raw end for the overlay to follow.
  if (module.Sections.empty()) throw EPEException("The image has no sections to put a resource section after");
  const ImageSectionHeader& last = module.Sections.back()->Header;
  uint64_t extent = std::max(last.VirtualSize, last.SizeOfRawData);
  uint64_t virtualAddress =
      (uint64_t(last.VirtualAddress) + extent + sectionAlignment - 1) / sectionAlignment * sectionAlignment;
  uint64_t rawEnd = uint64_t(last.PointerToRawData) + last.SizeOfRawData;
  if (virtualAddress > 0xFFFFFFFFull || rawEnd > 0xFFFFFFFFull)
    throw EPEException("The image has no address space left for a resource section");
  // It has no file bytes yet: the layout gives it its place, right where the overlay began.
  header.VirtualAddress = static_cast<uint32_t>(virtualAddress);
  header.PointerToRawData = static_cast<uint32_t>(rawEnd);

  module.TableGap.erase(module.TableGap.begin(), module.TableGap.begin() + sizeof(ImageSectionHeader));
  module.Sections.push_back(std::make_unique<TImageSection>(&module, nullptr, header));
  module.DataDirectoryAt(2).SetVirtualAddress(header.VirtualAddress);
  module.DataDirectoryAt(2).SetSize(0);
  return *module.Sections.back();
}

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
