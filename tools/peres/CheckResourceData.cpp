// `peres check` on what typed resources hold: icon and cursor groups, version information,
// manifests, string blocks and icon pictures, each read by the library's own reader.
#include <set>
#include <tuple>

#include "peimage/IconGroup.h"
#include "peimage/ManifestEdit.h"
#include "peimage/ResourceKey.h"
#include "peimage/PngDepth.h"
#include "peimage/StringTable.h"
#include "peimage/VersionInfo.h"
#include "tools/peres/CheckFindings.h"

namespace {

// Checks the content of typed resources and adds findings for data a reader rejects or that
// disagrees with the rest of the image. CheckResourceData walks the module's entries twice: it
// first gathers the numbers of the icon and cursor pictures, then sends each entry to the check
// for its numeric type, so a group can name pictures that lie before or after it. Where a library
// reader throws EPEException, the helper that called it turns the exception into a finding, and
// one malformed resource does not end the check of the others.
constexpr uint32_t kCursorTypeId = 1, kIconTypeId = 3, kStringTypeId = 6, kGroupCursorId = 12, kGroupIconId = 14,
                   kVersionTypeId = 16, kManifestTypeId = 24;

// A type named by text gives 0xFFFFFFFF. Numeric resource types are 16-bit, so this equals none of
// the constants above and the entry takes the default case.
uint32_t TypeId(const TResourceDetails& entry) {
  const ResourceKey type = TypeKeyOf(entry);
  return type.IsId ? type.IdValue() : 0xFFFFFFFFu;
}

void CheckGroup(const TResourceDetails& entry, bool cursors, const std::set<uint32_t>& pictures, FindingList& findings) {
  const std::string where = ResourceWhere(entry);
  std::vector<IconGroupEntry> members;
  try {
    members = ReadIconGroup(entry.DataStream->Data(), entry.DataStream->GetSize(), "the group",
                            cursors ? kCursorType : kIconType);
  } catch (const EPEException& e) {
    findings.Add("PE108", where, e.what());
    return;
  }
  // A group's record holds only picture numbers, so each is looked up among the names gathered
  // from the whole module. Languages are not compared: a picture held in one language is enough.
  for (const IconGroupEntry& member : members)
    if (!pictures.count(member.Id))
      findings.Add("PE108", where,
                   std::string("it names ") + (cursors ? "RT_CURSOR " : "RT_ICON ") + std::to_string(member.Id) +
                       ", which the image does not hold");
}

// "1.2.3.4", "1, 2, 3, 4" or "1.2.3.4 (build)": the number the text begins with; false when none.
bool LeadingVersion(const std::u16string& text, VersionNumber& number) {
  std::string digits;
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9') digits += static_cast<char>(c);
    else if (c == u'.' || c == u',') digits += '.';
    else if (c != u' ' || (!digits.empty() && digits.back() != '.')) break;
  }
  while (!digits.empty() && digits.back() == '.') digits.pop_back();
  return ParseVersionNumber(digits, number);
}

void CheckVersion(const TResourceDetails& entry, FindingList& findings) {
  VersionInfo info;
  try {
    info = VersionInfo::Read(entry.DataStream->Data(), entry.DataStream->GetSize());
  } catch (const EPEException& e) {
    findings.Add("PE109", ResourceWhere(entry), e.what());
    return;
  }
  // The strings are only judged against the fixed info, so without it there is nothing to compare.
  if (!info.HasFixed()) return;
  const FixedFileInfo fixed = info.Fixed();
  // Each word pair packs two 16-bit parts in a value, the high one first: MS 0x00010002 with LS
  // 0x00030004 is 1.2.3.4.
  const VersionNumber file = VersionNumber::FromWords(fixed.FileVersionMS, fixed.FileVersionLS);
  const VersionNumber product = VersionNumber::FromWords(fixed.ProductVersionMS, fixed.ProductVersionLS);
  for (VersionBlock* table : info.StringTables()) {
    for (auto [key, keyText, expected] : {std::tuple{u"FileVersion", "FileVersion", file},
                                          std::tuple{u"ProductVersion", "ProductVersion", product}}) {
      const VersionBlock* string = FindVersionString(*table, key);
      VersionNumber stated;
      // A missing string, or one that begins with no number, contradicts nothing and is passed
      // over.
      if (string == nullptr || !LeadingVersion(StringValue(*string), stated)) continue;
      // Both sides are compared in the form VersionNumber prints, so a string written "1, 2, 3, 4"
      // agrees with a fixed 1.2.3.4.
      if (stated.Text() != expected.Text())
        findings.Add("PE303", ResourceWhere(entry),
                     std::string("the ") + keyText + " string says " + stated.Text() + ", the fixed info " +
                         expected.Text());
    }
  }
}

void CheckStrings(const TResourceDetails& entry, FindingList& findings) {
  StringBlock block;
  try {
    block = StringBlock::Read(entry.DataStream->Data(), entry.DataStream->GetSize());
  } catch (const EPEException& e) {
    findings.Add("PE111", ResourceWhere(entry), e.what());
    return;
  }
  // Zero bytes pass as padding. The first other byte gives the block's one finding, whose count is
  // the whole trailer's, zeros included.
  for (uint8_t byte : block.Trailer)
    if (byte != 0) {
      findings.Add("PE111", ResourceWhere(entry),
                   std::to_string(block.Trailer.size()) + " bytes that are not padding follow the sixteenth string");
      return;
    }
}

}  // namespace

void CheckResourceData(const CheckedImage& image, FindingList& findings) {
  const TPEResourceModule& module = image.Module;
  std::set<uint32_t> icons, cursors;
  for (const auto& entry : module.Entries) {
    const ResourceKey name = NameKeyOf(*entry);
    // Groups refer to pictures by number, so a picture with a text name can satisfy no member and
    // is left out.
    if (!name.IsId) continue;
    if (TypeId(*entry) == kIconTypeId) icons.insert(name.IdValue());
    if (TypeId(*entry) == kCursorTypeId) cursors.insert(name.IdValue());
  }
  for (const auto& entry : module.Entries) {
    const uint8_t* bytes = entry->DataStream->Data();
    const uint32_t size = entry->DataStream->GetSize();
    // The content of such an entry is not judged, though its number was already counted as a held
    // picture in the first pass.
    if (entry->UnreachableSize > 0) continue;  // reported where the data lies
    switch (TypeId(*entry)) {
      case kGroupIconId: CheckGroup(*entry, false, icons, findings); break;
      case kGroupCursorId: CheckGroup(*entry, true, cursors, findings); break;
      case kVersionTypeId: CheckVersion(*entry, findings); break;
      case kStringTypeId: CheckStrings(*entry, findings); break;
      case kManifestTypeId:
        // An empty resource is passed as an empty string without building one from the data
        // pointer; a non-empty answer becomes the finding's message.
        if (std::string problem = ManifestProblem(size > 0 ? std::string(reinterpret_cast<const char*>(bytes), size) : "");
            !problem.empty())
          findings.Add("PE110", ResourceWhere(*entry), problem);
        break;
      case kIconTypeId:
        if (IsSixteenBitPng(bytes, size))
          findings.Add("PE302", ResourceWhere(*entry), "the picture is a PNG of 16 bits per channel");
        break;
      default: break;
    }
  }
}
