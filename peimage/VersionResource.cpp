#include "peimage/VersionResource.h"

#include <algorithm>

#include "peimage/LoaderLanguage.h"
#include "peimage/ResourceEdit.h"

namespace {

constexpr uint16_t kFileIsDll = 0x2000;  // IMAGE_FILE_DLL
constexpr uint16_t kDefaultLanguage = 1033, kUnicodeCodePage = 1200;

// The table named strings go to: that of the language given (a new one when there is none), else
// the first; a new one, named after the first translation (else the resource's language and
// Unicode), when there is none.
VersionBlock& TargetTable(VersionInfo& info, std::optional<int32_t> language, uint16_t resourceLanguage) {
  std::vector<VersionBlock*> tables = info.StringTables();
  for (VersionBlock* table : tables) {
    uint16_t tableLanguage = 0, codePage = 0;
    if (language && StringTableLanguage(*table, tableLanguage, codePage) && tableLanguage == *language) return *table;
  }
  if (language) {
    // The new table takes the code page of the others, and its Translation pair beside theirs.
    uint16_t tableLanguage = 0, codePage = kUnicodeCodePage;
    if (!tables.empty()) StringTableLanguage(*tables.front(), tableLanguage, codePage);
    const uint32_t pair = uint32_t(codePage) << 16 | static_cast<uint16_t>(*language);
    std::vector<uint32_t> translations = info.Translations();
    if (std::find(translations.begin(), translations.end(), pair) == translations.end())
      info.AddTranslation(static_cast<uint16_t>(*language), codePage);
    return info.AddStringTable(static_cast<uint16_t>(*language), codePage);
  }
  if (!tables.empty()) return *tables.front();
  std::vector<uint32_t> translations = info.Translations();
  uint16_t newLanguage = translations.empty() ? resourceLanguage : static_cast<uint16_t>(translations.front());
  uint16_t codePage = translations.empty() ? kUnicodeCodePage : static_cast<uint16_t>(translations.front() >> 16);
  info.AddTranslation(newLanguage, codePage);
  return info.AddStringTable(newLanguage, codePage);
}

}  // namespace

TResourceDetails* FindVersionResource(const TPEResourceModule& module, std::optional<int32_t> language) {
  // GetFileVersionInfo asks for VS_VERSION_INFO, 1; another name serves an image without it.
  ResourceKey name = kVersionName;
  const TResourceDetails* first = nullptr;
  for (const auto& entry : module.Entries)
    if (HasType(*entry, kVersionType) && (first == nullptr || HasName(*entry, kVersionName))) first = entry.get();
  if (first == nullptr) return nullptr;
  if (!HasName(*first, kVersionName)) name = NameKeyOf(*first);
  return ChooseLanguage(
      LanguagesOf(module, [&](const TResourceDetails& e) { return HasType(e, kVersionType) && HasName(e, name); }),
      language);
}

void EditVersionResource(TPEResourceModule& module, const VersionChanges& changes) {
  uint32_t fileType = module.FileHeader.Characteristics & kFileIsDll ? kFileTypeDll : kFileTypeApp;
  // A language the resource lacks gets its string table inside the existing resource.
  TResourceDetails* entry = FindVersionResource(module, changes.Language);
  if (entry == nullptr) entry = FindVersionResource(module, std::nullopt);
  ResourceKey name = entry ? NameKeyOf(*entry) : ResourceKey(kVersionName);
  int32_t language = entry ? entry->Language : changes.Language.value_or(kDefaultLanguage);
  VersionInfo info = entry ? VersionInfo::Read(entry->DataStream->MemoryBlock(), entry->DataStream->GetSize())
                           : VersionInfo::Create(static_cast<uint16_t>(language), kUnicodeCodePage, fileType);

  std::vector<std::pair<std::u16string, std::u16string>> everyTable;
  if (changes.FileVersion || changes.ProductVersion) {
    FixedFileInfo fixed = info.HasFixed() ? info.Fixed() : NewFixedFileInfo(fileType);
    if (const auto& v = changes.FileVersion) {
      fixed.FileVersionMS = v->MS();
      fixed.FileVersionLS = v->LS();
      std::string text = v->Text();
      everyTable.emplace_back(u"FileVersion", std::u16string(text.begin(), text.end()));
    }
    if (const auto& v = changes.ProductVersion) {
      fixed.ProductVersionMS = v->MS();
      fixed.ProductVersionLS = v->LS();
      std::string text = v->Text();
      everyTable.emplace_back(u"ProductVersion", std::u16string(text.begin(), text.end()));
    }
    info.SetFixed(fixed);
  }
  if (!everyTable.empty() || !changes.Strings.empty() || !changes.RemovedStrings.empty()) {
    VersionBlock& target = TargetTable(info, changes.Language, static_cast<uint16_t>(language));
    for (const auto& [key, value] : everyTable) SetVersionString(target, key, value);
    // Other tables name the same file: their version strings follow where they have them.
    for (VersionBlock* table : info.StringTables()) {
      if (table == &target) continue;
      for (const auto& [key, value] : everyTable)
        if (FindVersionString(*table, key)) SetVersionString(*table, key, value);
    }
    for (const auto& [key, value] : changes.Strings) SetVersionString(target, key, value);
    for (const std::u16string& key : changes.RemovedStrings)
      std::erase_if(target.Children, [&](const VersionBlock& b) { return b.Verbatim.empty() && SameVersionKey(b.Key, key); });
  }

  std::vector<uint8_t> bytes = info.Write();
  EnsureResourceSection(module);
  SetResource(module, kVersionType, name, language, bytes.data(), static_cast<uint32_t>(bytes.size()));
}
