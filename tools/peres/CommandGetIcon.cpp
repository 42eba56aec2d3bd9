// peres get-icon IMAGE [--group NAME] [--png SIZE] [-o FILE]: an icon group and its pictures as a
// .ico file, or one of its pictures as a PNG file.
#include "peimage/IconFile.h"
#include "peimage/IconPixels.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/IconGroupChoice.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

struct GetIconArguments {
  std::string image, group, output, language;
  uint32_t pngSize = 0;
  CLI::Option* groupOption = nullptr;
  CLI::Option* pngOption = nullptr;
  CLI::Option* languageOption = nullptr;
};

std::vector<uint8_t> PictureAsPng(const std::vector<IconPicture>& pictures, uint32_t side, const std::string& image) {
  return IconPictureAsPng(PictureOfSize(pictures, side, image + ": the icon group"), image);
}

int RunGetIcon(const GetIconArguments& a) {
  std::optional<ResourceKey> group;
  if (a.groupOption->count() > 0) group = NameKey(a.group);
  RefuseImageAsOutput(a.image, a.output);
  std::optional<int32_t> language;
  if (a.languageOption->count()) language = LanguageKey(a.language);
  auto module = ReadImage(a.image);
  IconGroupKey key = IconGroupToRead(*module, group, language, a.image);
  std::vector<IconPicture> pictures = IconGroupPictures(*module, key);
  std::vector<uint8_t> file =
      a.pngOption->count() > 0 ? PictureAsPng(pictures, a.pngSize, a.image) : WriteIconFile(pictures);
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
  a->pngOption = c->add_option("--png", a->pngSize, "writes the group's picture of SIZE pixels as a PNG file")
                     ->check(CLI::Range(1u, kLargestIconSide))
                     ->type_name("SIZE");
  AddOutputOption(*c, a->output, "writes to FILE (.ico, or .png with --png) instead of standard output (- is standard output)")
      ->type_name("FILE");
  return {c, [a] { return RunGetIcon(*a); }};
}
