// peres import IMAGE IN.res [-o OUT]: adds or replaces every resource of a .res file, in one write;
// icon and cursor groups come whole, beside the image's own.
#include "tools/peres/CommandLine.h"
#include "tools/peres/EditList.h"
#include "tools/peres/ImageEdit.h"

namespace {

struct ImportArguments {
  std::string image, resFile;
  EditTarget target;
};

int RunImport(const ImportArguments& a) {
  ImportEdit edit = MakeImportEdit(a.resFile);
  return RunEdit(a.image, a.target, std::move(edit));
}

}  // namespace

CommandDefinition DefineImport(CLI::App& peres) {
  auto a = std::make_shared<ImportArguments>();
  CLI::App* c = peres.add_subcommand("import", "adds every resource of a Win32 .res file to IMAGE, or replaces it; "
                                               "icon and cursor groups keep their own pictures");
  c->add_option("IMAGE", a->image, "the image to edit")->required();
  c->add_option("IN.res", a->resFile, "the .res file (as windres or rc.exe write it); - reads standard input")
      ->required();
  AddEditTarget(*c, a->target);
  return {c, [a] { return RunImport(*a); }};
}
