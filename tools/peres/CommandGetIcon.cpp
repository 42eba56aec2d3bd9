// peres get-icon IMAGE [--group NAME] [-o FILE.ico]: an icon group and its pictures as a .ico file.
#include "peimage/IconFile.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/IconGroupChoice.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

struct GetIconArguments {
  std::string image, group, output, language;
  CLI::Option* groupOption = nullptr;
  CLI::Option* languageOption = nullptr;
};

int RunGetIcon(const GetIconArguments& a) {
  std::optional<ResourceKey> group;
  if (a.groupOption->count() > 0) group = NameKey(a.group);
  RefuseImageAsOutput(a.image, a.output);
  std::optional<int32_t> language;
  if (a.languageOption->count()) language = LanguageKey(a.language);
  auto module = ReadImage(a.image);
  IconGroupKey key = IconGroupToRead(*module, group, language, a.image);
  std::vector<uint8_t> file = WriteIconFile(IconGroupPictures(*module, key));
  WriteOutput(a.output, file.data(), file.size());
  return 0;
}

}  // namespace

CommandDefinition DefineGetIcon(CLI::App& peres) {
  auto a = std::make_shared<GetIconArguments>();
  CLI::App* c = peres.add_subcommand("get-icon", "an icon group with its pictures as a .ico file");
  c->add_option("IMAGE", a->image, "the image to read")->required();
  a->groupOption = c->add_option("--group", a->group, "the icon group (default: the first one)")->type_name("NAME");
  a->languageOption =
      c->add_option("--language", a->language, "the group's language L (default: the one Windows reads)")
          ->type_name("L");
  AddOutputOption(*c, a->output, "writes to FILE.ico instead of standard output (- is standard output)")
      ->type_name("FILE.ico");
  return {c, [a] { return RunGetIcon(*a); }};
}
