// peres strings IMAGE [--language L] [--json]: every string of the string tables, in ID order.
#include <algorithm>

#include "peimage/ResourceKey.h"
#include "peimage/StringResource.h"
#include "peimage/Utf8Text.h"
#include "platform/Exception.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/JsonOutput.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

// Lists the strings of the string tables by ID and then language, as tab-separated lines or as
// JSON. StringBlocks selects and sorts the entries; AllStrings decodes them and merges blocks that
// cover the same IDs in different languages. A block that cannot be read does not stop the walk:
// its message travels back through `failure`, which callers test after the strings are collected.
struct StringsArguments {
  std::string image, language;
  CLI::Option* languageOption = nullptr;
  bool json = false;
};

// The blocks LoadString can reach (an identifier name of 1..4096), by block then language.
std::vector<const TResourceDetails*> StringBlocks(const TPEResourceModule& module, std::optional<int32_t> language) {
  // 6 is RT_STRING, the resource type of string tables.
  const ResourceKey type = ResourceKey::Id(6);
  std::vector<const TResourceDetails*> blocks;
  for (int32_t i = 0; i < module.EntryCount(); ++i) {
    const TResourceDetails* entry = module.EntryAt(i);
    ResourceKey name = NameKeyOf(*entry);
    // Block 1 holds IDs 0..15 and block 4096 holds 65520..65535, the last that fit 16 bits. IsId
    // is tested before IdValue() because a name may also be text.
    if (HasType(*entry, type) && name.IsId && name.IdValue() >= 1 && name.IdValue() <= 4096 &&
        (!language || entry->Language == *language))
      blocks.push_back(entry);
  }
  // AllStrings relies on this order: blocks of one ID range must be neighbours, or they would be
  // flushed apart and their IDs come out of order.
  std::stable_sort(blocks.begin(), blocks.end(), [](const TResourceDetails* x, const TResourceDetails* y) {
    uint32_t bx = NameKeyOf(*x).IdValue(), by = NameKeyOf(*y).IdValue();
    return bx != by ? bx < by : x->Language < y->Language;
  });
  return blocks;
}

struct FoundString {
  uint32_t Id;
  int32_t Language;
  std::u16string Text;
};

// Every string, in ID then language order. A malformed block leaves its strings out and is named
// in `failure`, the first such.
std::vector<FoundString> AllStrings(const TPEResourceModule& module, std::optional<int32_t> language,
                                    std::string& failure) {
  std::vector<FoundString> found;
  // The blocks of one ID range are read together, to give their strings in ID order.
  std::vector<std::pair<const TResourceDetails*, StringBlock>> read;
  // Slots run in the outer loop and blocks in the inner one, so languages alternate within an ID.
  // Block 7 in 1031 and 1033 gives 96 in 1031, 96 in 1033, then 97 in 1031. The ID is (7 - 1) * 16
  // + slot.
  auto flush = [&] {
    for (unsigned slot = 0; slot < kStringsPerBlock; ++slot)
      for (const auto& [entry, block] : read)
        if (!block.Strings[slot].empty())
          found.push_back({(NameKeyOf(*entry).IdValue() - 1) * kStringsPerBlock + slot, entry->Language,
                           block.Strings[slot]});
    read.clear();
  };
  for (const TResourceDetails* entry : StringBlocks(module, language)) {
    // A new block number means the collected range is complete.
    if (!read.empty() && NameKeyOf(*read.front().first).IdValue() != NameKeyOf(*entry).IdValue()) flush();
    try {
      // When decoding throws, nothing is added to `read`, and the other languages of the range
      // still appear.
      read.emplace_back(entry, ReadStringBlock(*entry));
    } catch (const std::exception& e) {
      if (failure.empty()) failure = e.what();
    }
  }
  // The last range has no successor to trigger its flush. With nothing read this adds nothing.
  flush();
  return found;
}

std::optional<int32_t> LanguageAsked(const StringsArguments& a) {
  if (a.languageOption->count()) return LanguageKey(a.language);
  return std::nullopt;
}

int RunStrings(const StringsArguments& a) {
  std::optional<int32_t> language = LanguageAsked(a);
  std::string failure;
  if (a.json)
    return WriteJson([&] {
      auto module = ReadImage(a.image);
      Json strings = Json::array();
      for (const FoundString& s : AllStrings(*module, language, failure))
        strings.push_back({{"id", s.Id}, {"language", s.Language}, {"text", Utf16ToUtf8(s.Text)}});
      // In JSON one malformed block fails the whole document; the plain form below prints the
      // readable strings first.
      if (!failure.empty()) throw AboutFile(a.image, Exception(failure));
      return Json{{"image", a.image}, {"strings", strings}};
    });
  auto module = ReadImage(a.image);
  std::string out;
  for (const FoundString& s : AllStrings(*module, language, failure))
    out += std::to_string(s.Id) + "\t" + std::to_string(s.Language) + "\t" + EscapedText(Utf16ToUtf8(s.Text)) + "\n";
  WriteOutput("", out.data(), out.size());
  // An image without strings prints nothing and succeeds, so that scripts can run over many.
  if (!failure.empty()) return Fail(AboutFile(a.image, Exception(failure)));
  return 0;
}

}  // namespace

CommandDefinition DefineStrings(CLI::App& peres) {
  auto a = std::make_shared<StringsArguments>();
  CLI::App* c = peres.add_subcommand(
      "strings", "prints every string of the string tables as ID LANGUAGE TEXT, tab-separated, in ID order, then "
                 "language order (backslash, tab, line feed and carriage return escaped as in C)");
  c->add_option("IMAGE", a->image, "the image to read")->required();
  a->languageOption =
      c->add_option("--language", a->language, "only the strings of language L (default: every language)")
          ->type_name("L");
  c->add_flag("--json", a->json,
              "one JSON document instead: {\"image\", \"strings\": [{\"id\", \"language\", \"text\"}]}; an error "
              "as {\"error\"}");
  return {c, [a] { return RunStrings(*a); }};
}
