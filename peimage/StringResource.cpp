/*
 * Edits single strings inside the blocks of sixteen that a module's resources hold. A change looks
 * up the block, decodes it, replaces one slot, then encodes the whole block and stores it under
 * the same name and language. Decoding and encoding both come before the module is touched, so a
 * failure in either leaves it as it was.
 */
#include "peimage/StringResource.h"

#include <algorithm>

#include "peimage/LoaderLanguage.h"
#include "peimage/ResourceEdit.h"

TResourceDetails* FindStringBlock(const TPEResourceModule& module, uint16_t id, std::optional<int32_t> language) {
  const ResourceKey name = ResourceKey::OfText(StringBlockName(id));
  return ChooseLanguage(
      LanguagesOf(module, [&](const TResourceDetails& e) { return HasType(e, kStringType) && HasName(e, name); }),
      language);
}

StringBlock ReadStringBlock(const TResourceDetails& entry) {
  try {
    return StringBlock::Read(entry.DataStream->MemoryBlock(), entry.DataStream->GetSize());
  } catch (const EPEException& e) {
    throw EPEException("RT_STRING " + entry.NameText + " of language " + std::to_string(entry.Language) + ": " +
                       e.Message);
  }
}

void SetStringResource(TPEResourceModule& module, uint16_t id, const std::u16string& text,
                       std::optional<int32_t> language) {
  TResourceDetails* existing = FindStringBlock(module, id, language);
  // An existing block keeps its own language, taken from the entry below, so the edit replaces
  // that entry instead of adding a second one.
  if (!existing && !language) language = 1033;
  StringBlock block;
  if (existing) {
    block = ReadStringBlock(*existing);
    language = existing->Language;
  }
  // ID 100 is slot 4 of the block named 7.
  block.Strings[StringSlot(id)] = text;
  // Sixteen empty strings hold nothing LoadString could give: the block goes.
  if (std::all_of(block.Strings.begin(), block.Strings.end(), [](const std::u16string& s) { return s.empty(); }) &&
      block.Trailer.empty()) {
    if (existing) RemoveResource(module, kStringType, ResourceKey::OfText(StringBlockName(id)), *language);
    return;
  }
  std::vector<uint8_t> bytes = block.Write();
  EnsureResourceSection(module);
  SetResource(module, kStringType, ResourceKey::OfText(StringBlockName(id)), *language, bytes.data(), static_cast<uint32_t>(bytes.size()));
}
