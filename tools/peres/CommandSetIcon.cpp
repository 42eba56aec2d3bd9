// peres set-icon IMAGE FILE [--sizes N,...] [--png-from N] [--group NAME] [--language L]
// [--strip-signature] [-o OUT]: a .ico or a PNG file as the image's icon group.
#include "tools/peres/CommandLine.h"
#include "tools/peres/GroupOptions.h"
#include "tools/peres/EditList.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Keys.h"

namespace {

// Turns the words of set-icon into one icon edit and hands it to RunEdit together with the image
// and the output target. The definition function binds the options to a shared argument block,
// which the parser fills after that function has returned. The returned callback holds the block
// by shared_ptr, so the bound references stay valid. It reads the fields after parsing, when
// group, language and sizes take their final form.
struct SetIconArguments {
  std::string image, file;
  GroupOptions choice;
  std::vector<uint32_t> sizes;
  uint32_t pngFrom = kLargestIconSide;
  EditTarget target;
  CLI::Option* sizesOption = nullptr;
};

int RunSetIcon(const SetIconArguments& a) {
  const std::optional<ResourceKey> group = a.choice.Group();
  const std::optional<int32_t> language = a.choice.Language();
  // Stays empty without --sizes, so that MakeIconEdit can tell a missing list from a typed one.
  std::optional<std::vector<uint32_t>> sizes;
  if (a.sizesOption->count() > 0) sizes = a.sizes;
  IconEdit edit = MakeIconEdit(a.file, group, language, sizes, a.pngFrom);
  return RunEdit(a.image, a.target, std::move(edit));
}

}  // namespace

CommandDefinition DefineSetIcon(CLI::App& peres) {
  auto a = std::make_shared<SetIconArguments>();
  CLI::App* c =
      peres.add_subcommand("set-icon", "makes FILE (a .ico file, or a PNG of up to 4096x4096) the image's icon");
  c->add_option("IMAGE", a->image, "the image to edit")->required();
  c->add_option("FILE", a->file, "a .ico file (all its pictures) or a .png file; - reads standard input")->required();
  // The delimiter splits a word before the check, so 16,32,48 becomes three sizes, each held to
  // 1..kLargestIconSide. The pointer is kept because RunSetIcon asks it for the count.
  a->sizesOption = c->add_option("--sizes", a->sizes,
                                 "the sizes to store, e.g. 16,32,48,256; those FILE lacks are scaled from its largest "
                                 "picture (default for a PNG: 16,20,24,32,40,48,64,256 up to its own size; for a "
                                 ".ico: its own pictures)")
                       ->delimiter(',')
                       ->check(CLI::Range(1u, kLargestIconSide))
                       ->type_name("N,...");
  c->add_option("--png-from", a->pngFrom, "pictures made of this size and larger are PNG, smaller ones 32-bit DIB "
                                          "(default 256)")
      ->check(CLI::Range(1u, kLargestIconSide))
      ->type_name("N");
  AddGroupOptions(*c, a->choice, "the icon group to replace (default: the first one, or 1 when there is none)",
                  "language (default: the replaced group's, else 1033)");
  AddEditTarget(*c, a->target);
  return {c, [a] { return RunSetIcon(*a); }};
}
