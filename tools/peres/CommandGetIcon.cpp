// peres get-icon IMAGE [--group NAME] [-o FILE.ico]: an icon group and its pictures as a .ico file;
// --png SIZE: one picture as a PNG file; --list [--json]: the group's entries instead.
#include "peimage/IconFile.h"
#include "peimage/IconPixels.h"
#include "peimage/IconGroup.h"
#include "peimage/ResourceKey.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/GroupOptions.h"
#include "tools/peres/IconGroupChoice.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/JsonOutput.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

// Reads one icon group and writes it as a .ico file, writes one of its pictures as a PNG, or lists
// the entries of its record. Each form starts from IconGroupToRead, which settles the group and
// language from the options. The listing is built once as JSON by GroupListing, and ListGroup
// either prints that document or turns it into tab-separated lines, so the two outputs show the
// same values. RunGetIcon chooses the form.
struct GetIconArguments {
  std::string image, output;
  GroupOptions choice;
  uint32_t pngSize = 0;
  // Tells whether --png was given, so the 0 in `pngSize` is never taken for a size.
  CLI::Option* pngOption = nullptr;
  bool list = false, json = false;
};

// Finds the group's own entry, type 14, by name and exact language; any fallback between languages
// was settled when the key was chosen. The reference points into `module`, which must stay alive
// while it is used.
const TResourceDetails& GroupEntry(const TPEResourceModule& module, const IconGroupKey& key) {
  for (int32_t i = 0; i < module.EntryCount(); ++i) {
    const TResourceDetails& entry = *module.EntryAt(i);
    if (HasType(entry, ResourceKey::Id(14)) && HasName(entry, key.Name) && entry.Language == key.Language) return entry;
  }
  // Reached only when the key does not match an entry of this module; a key that IconGroupToRead
  // chose from the same module is expected to match.
  throw EPEException("the image has no icon group " + key.Name.Text);
}

// The group's entries as its record holds them.
Json GroupListing(const GetIconArguments& a) {
  const std::optional<ResourceKey> group = a.choice.Group();
  const std::optional<int32_t> language = a.choice.Language();
  auto module = ReadImage(a.image);
  IconGroupKey key = IconGroupToRead(*module, group, language, a.image);
  const TResourceDetails& entry = GroupEntry(*module, key);
  Json entries = Json::array();
  // The values come from the group's record and not from the pictures, so a record that disagrees
  // with its pictures is shown as it stands. The record gives each side one byte, in which a side
  // of 256 pixels is stored as 0; SideOf turns the byte into the side.
  for (const IconGroupEntry& e : ReadIconGroup(entry.DataStream->Data(), entry.DataStream->GetSize(), a.image + ": the icon group"))
    // Copies: the record's fields are packed, unaligned for a reference.
    entries.push_back({{"id", uint32_t{e.Id}}, {"width", SideOf(e.Fields.Width)}, {"height", SideOf(e.Fields.Height)},
                       {"colorCount", uint32_t{e.Fields.ColorCount}}, {"planes", uint32_t{e.Fields.Planes}},
                       {"bitCount", uint32_t{e.Fields.BitCount}}, {"bytesInRes", uint32_t{e.Fields.BytesInRes}}});
  return Json{{"image", a.image},
              {"group", KeyJson(key.Name)},
              {"language", key.Language},
              {"entries", entries}};
}

int ListGroup(const GetIconArguments& a) {
  // The listing is built inside the callback, so that WriteJson is already in charge when reading
  // the image throws and can give the error as JSON.
  if (a.json) return WriteJson([&] { return GroupListing(a); });
  std::string out;
  const Json listing = GroupListing(a);
  for (const Json& e : listing["entries"]) {
    // This order is the column order promised in the help. An entry with id 1, 32 by 32 pixels, no
    // color count, 1 plane, 32 bits and 4264 bytes prints as 1, 32, 32, 0, 1, 32, 4264. The size
    // is added apart because a newline follows it instead of a tab.
    for (const char* field : {"id", "width", "height", "colorCount", "planes", "bitCount"})
      out += std::to_string(e[field].get<uint32_t>()) + "\t";
    out += std::to_string(e["bytesInRes"].get<uint32_t>()) + "\n";
  }
  WriteOutput("", out.data(), out.size());
  return 0;
}

int RunGetIcon(const GetIconArguments& a) {
  // The listing is a form of its own, so it is settled before the checks that concern writing an
  // icon file.
  if (a.list) return ListGroup(a);
  if (a.json) throw UsageError("--json goes with --list");
  const std::optional<ResourceKey> group = a.choice.Group();
  RefuseImageAsOutput(a.image, a.output);
  const std::optional<int32_t> language = a.choice.Language();
  auto module = ReadImage(a.image);
  IconGroupKey key = IconGroupToRead(*module, group, language, a.image);
  // The pictures are gathered for both forms: --png then picks the one of the asked size, while
  // the .ico file takes them all.
  std::vector<IconPicture> pictures = IconGroupPictures(*module, key);
  std::vector<uint8_t> file =
      a.pngOption->count() > 0
          ? IconPictureAsPng(PictureOfSize(pictures, a.pngSize, a.image + ": the icon group"), a.image)
          : WriteIconFile(pictures);
  // Both forms are complete in memory by now, so a missing size or an unreadable picture ends the
  // command before any output is written.
  WriteOutput(a.output, file.data(), file.size());
  return 0;
}

}  // namespace

CommandDefinition DefineGetIcon(CLI::App& peres) {
  auto a = std::make_shared<GetIconArguments>();
  CLI::App* c = peres.add_subcommand("get-icon", "an icon group with its pictures as a .ico file");
  c->add_option("IMAGE", a->image, "the image to read")->required();
  AddGroupOptions(*c, a->choice, "the icon group (default: the first one)",
                  "the group's language L (default: the one Windows reads)");
  // The range is checked while parsing, so 0 or a side above the largest an icon can have is
  // refused before the image is read.
  a->pngOption = c->add_option("--png", a->pngSize, "writes the group's picture of SIZE pixels as a PNG file")
                     ->check(CLI::Range(1u, kLargestIconSide))
                     ->type_name("SIZE");
  AddOutputOption(*c, a->output,
                  "writes to FILE (.ico, or .png with --png) instead of standard output (- is standard output)")
      ->type_name("FILE");
  c->add_flag("--list", a->list,
              "prints the group's entries instead, one line each: ID WIDTH HEIGHT COLORCOUNT PLANES BITCOUNT BYTES, "
              "tab-separated, as the group's record gives them");
  c->add_flag("--json", a->json,
              "with --list, one JSON document: {\"image\", \"group\", \"language\", \"entries\": [{\"id\", "
              "\"width\", \"height\", \"colorCount\", \"planes\", \"bitCount\", \"bytesInRes\"}]}; an error as "
              "{\"error\"}");
  return {c, [a] { return RunGetIcon(*a); }};
}
