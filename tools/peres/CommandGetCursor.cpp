// peres get-cursor IMAGE [--group NAME] [--language L] [-o FILE.cur]: a cursor group and its
// pictures, hotspots included, as a .cur file.
#include "peimage/CursorGroup.h"
#include "peimage/IconFile.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/GroupOptions.h"
#include "tools/peres/IconGroupChoice.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

// Reads one cursor group and writes it with its pictures as a .cur file. The group and language
// options are interpreted first, then IconGroupToRead settles which group of the image is meant,
// and the pictures of that group are gathered into one file in memory.
struct GetCursorArguments {
  std::string image, output;
  GroupOptions choice;
};

int RunGetCursor(const GetCursorArguments& a) {
  // An empty value means that the option was not given and leaves the choice to IconGroupToRead.
  const std::optional<ResourceKey> group = a.choice.Group();
  RefuseImageAsOutput(a.image, a.output);
  const std::optional<int32_t> language = a.choice.Language();
  auto module = ReadImage(a.image);
  IconGroupKey key = IconGroupToRead(*module, group, language, a.image, kCursorGroups);
  // The type passed here marks the file as cursors; the .ico and .cur formats share one layout,
  // but a cursor's entries carry hotspots where an icon's carry planes and bit count.
  std::vector<uint8_t> file = WriteIconFile(CursorGroupFilePictures(*module, key), kCursorType);
  // The output is written only after the whole file is built, so a group that cannot be read
  // produces no partial file.
  WriteOutput(a.output, file.data(), file.size());
  return 0;
}

}  // namespace

CommandDefinition DefineGetCursor(CLI::App& peres) {
  auto a = std::make_shared<GetCursorArguments>();
  CLI::App* c = peres.add_subcommand("get-cursor", "a cursor group with its pictures as a .cur file");
  c->add_option("IMAGE", a->image, "the image to read")->required();
  AddGroupOptions(*c, a->choice, "the cursor group (default: the first one)",
                  "the group's language L (default: the one Windows reads)");
  AddOutputOption(*c, a->output, "writes the .cur file to FILE instead of standard output (- is standard output)")
      ->type_name("FILE");
  return {c, [a] { return RunGetCursor(*a); }};
}
