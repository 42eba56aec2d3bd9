// peres set-version IMAGE [--file-version A.B.C.D] [--product-version A.B.C.D] [--string KEY=VALUE]...
// [--remove-string KEY]...
// [--language L] [--strip-signature] [-o OUT]: edits the version resource in one write.
#include "peimage/Utf8Text.h"
#include "peimage/VersionResource.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/EditList.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Keys.h"

namespace {

// Gathers the options of set-version into one VersionChanges and hands it to RunEdit, so several
// changes share a single edit. Options are told apart from their defaults by the count of the
// stored option pointers, and the repeatable ones by their lists. Conversion happens when the
// callback runs, after the parser has filled the shared argument block.
struct SetVersionArguments {
  std::string image, fileVersion, productVersion, language;
  EditTarget target;
  std::vector<std::string> strings, removed;
  CLI::Option *fileVersionOption = nullptr, *productVersionOption = nullptr, *languageOption = nullptr;
};

int RunSetVersion(const SetVersionArguments& a) {
  VersionChanges changes;
  if (a.fileVersionOption->count()) changes.FileVersion = VersionArgument(a.fileVersion, "--file-version");
  if (a.productVersionOption->count()) changes.ProductVersion = VersionArgument(a.productVersion, "--product-version");
  if (a.languageOption->count()) changes.Language = LanguageKey(a.language);
  // Strings keep the order in which they were typed. A key given to both --string and
  // --remove-string lands in both lists; nothing here settles between them.
  for (const std::string& typed : a.strings) changes.Strings.push_back(VersionStringArgument(typed, "--string"));
  for (const std::string& key : a.removed) changes.RemovedStrings.push_back(Utf8ToUtf16(key, "the --remove-string KEY"));
  // A language alone is no change: "set-version app.exe --language 1033" ends here as bad usage,
  // before RunEdit is called.
  if (!changes.FileVersion && !changes.ProductVersion && changes.Strings.empty() && changes.RemovedStrings.empty())
    throw UsageError("nothing to set: --file-version, --product-version, --string or --remove-string is needed");
  return RunEdit(a.image, a.target, VersionEdit{std::move(changes)});
}

}  // namespace

CommandDefinition DefineSetVersion(CLI::App& peres) {
  auto a = std::make_shared<SetVersionArguments>();
  CLI::App* c = peres.add_subcommand(
      "set-version", "sets versions and strings of the version resource (made when there is none), keeping the rest");
  c->add_option("IMAGE", a->image, "the image to edit")->required();
  a->fileVersionOption = c->add_option("--file-version", a->fileVersion, "the file version, also its FileVersion string")
                             ->type_name("A.B.C.D");
  a->productVersionOption =
      c->add_option("--product-version", a->productVersion, "the product version, also its ProductVersion string")
          ->type_name("A.B.C.D");
  // A vector option would otherwise take the words after it too. With one word per --string, the
  // image in "--string A=B app.exe" remains the IMAGE argument.
  c->add_option("--string", a->strings, "sets the string KEY (UTF-8) to VALUE; may be repeated")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  c->add_option("--remove-string", a->removed, "removes the string KEY; may be repeated")
      ->type_name("KEY")
      ->allow_extra_args(false);
  a->languageOption = c->add_option("--language", a->language, "the version resource and string table of language L")
                          ->type_name("L");
  AddEditTarget(*c, a->target);
  return {c, [a] { return RunSetVersion(*a); }};
}
