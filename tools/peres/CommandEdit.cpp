// peres edit IMAGE [-o OUT] [--strip-signature] [--keep-layout] [--dry-run] [--from FILE.json|-] [--new
// [--machine M]] EDIT...: several edits of one image, in the order given (a definition file's
// first), under one lock and with one write; nothing is written when one fails.
#include "tools/peres/CommandLine.h"
#include "tools/peres/EditDefinitionFile.h"
#include "tools/peres/EditList.h"
#include "tools/peres/EditWords.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/NewImage.h"

namespace {

// Collects several edits of one image and applies them in a single run. Parsing appends each EDIT
// option to `words` as it is met; RunEdit puts the edits of the definition file in front, has
// EditsOf turn the words into edits and gives them to RunEdits. The starting image is the one
// named, or with --new a DLL made in memory. Since later edits may depend on earlier ones, the
// order of `words` must be kept all the way through.
struct EditArguments {
  std::string image;
  EditTarget target;
  std::vector<EditWords> words;
  std::string from, machine = "x64";
  bool made = false;
  CLI::Option* machineOption = nullptr;
};

int RunEdit(const EditArguments& a) {
  // `machine` has a default and so is never empty; only the option's count shows whether the user
  // typed it.
  if (a.machineOption->count() > 0 && !a.made) throw UsageError("--machine is the machine of a --new DLL");
  std::vector<EditWords> words;
  // The file's words go in first and the typed ones are appended, so an edit on the command line
  // is applied after those of the file.
  if (!a.from.empty()) words = EditWordsFromDefinition(a.from);
  words.insert(words.end(), a.words.begin(), a.words.end());
  // --new with no edits is allowed and passes an empty list on with the new DLL.
  if (words.empty() && !a.made) throw UsageError("an EDIT or --from is needed");
  // The null pointer tells RunEdits that no image was made here; a DLL is built only when --new
  // was given.
  return RunEdits(a.image, a.target, EditsOf(words), true, a.made ? NewResourceOnlyDll(a.machine) : nullptr);
}

// One EDIT option as data: its name, how many values each occurrence takes, and the two texts for
// the help. DefineEdit registers all of them in the same way.
struct EditOption {
  const char* Name;
  int Fewest, Most;
  const char* Values;
  const char* Description;
};

// Fewest and Most differ only for --delete, where leaving out keys widens the match: one value is
// a type, two add a name, three a language. The names reach EditsOf as written here, dashes
// included, so a new row also needs an edit that it understands.
const EditOption kEditOptions[] = {
    {"--set", 4, 4, "TYPE NAME LANGUAGE FILE", "adds FILE as a resource or replaces that resource's bytes, as set does"},
    {"--delete", 1, 3, "TYPE [NAME [LANGUAGE]]", "removes a resource, or every match of fewer keys, as delete does"},
    {"--import", 1, 1, "IN.res", "adds or replaces every resource of a .res file, as import does"},
    {"--icon", 1, 1, "FILE", "makes FILE (.ico or .png) the icon, as set-icon does"},
    {"--group", 1, 1, "NAME", "the icon group the --icon just before replaces"},
    {"--file-version", 1, 1, "A.B.C.D", "sets the file version, as set-version does"},
    {"--product-version", 1, 1, "A.B.C.D", "sets the product version, as set-version does"},
    {"--version-string", 1, 1, "KEY=VALUE", "sets a version string, as set-version --string does"},
    {"--remove-version-string", 1, 1, "KEY", "removes a version string, as set-version --remove-string does"},
    {"--manifest", 1, 1, "FILE", "replaces or adds the manifest, as set-manifest does"},
    {"--execution-level", 1, 1, "LEVEL", "sets the manifest's requestedExecutionLevel, as set-manifest does"},
    {"--string", 1, 1, "ID=TEXT", "sets string ID of the string tables, as set-string does"},
    {"--language", 1, 1, "L", "the language of the edits after it (icon, version, manifest, string)"},
};

}  // namespace

CommandDefinition DefineEdit(CLI::App& peres) {
  auto a = std::make_shared<EditArguments>();
  CLI::App* c = peres.add_subcommand("edit", "makes several edits (EDIT options, in order) in one write");
  c->add_option("IMAGE", a->image, "the image to edit; with --new, the DLL to write")->required();
  AddEditTarget(*c, a->target);
  c->add_option("--from", a->from,
                "the edits of a JSON definition file (- reads standard input), before the EDIT options")
      ->type_name("FILE.json");
  c->add_flag("--new", a->made, "edits a new resource-only DLL (as new makes it) instead of reading IMAGE");
  // The parser refuses other machine names, so RunEdit passes on one of these three.
  a->machineOption = c->add_option("--machine", a->machine,
                                   "the machine of the --new DLL: i386 (PE32), x64 or arm64 (PE32+); default x64")
                         ->check(CLI::IsMember({"i386", "x64", "arm64"}))
                         ->type_name("MACHINE");
  // `--icon a.ico --group MAIN --icon b.ico` must leave three items in `words` in just that order,
  // because --group applies to the icon before it and --language to the edits after it. Gathering
  // the values option by option would put both icons together and lose that.
  for (const EditOption& option : kEditOptions) {
    // A copy of the name is captured by each callback, together with a share in the arguments, so
    // both are still there when parsing runs.
    const std::string name = option.Name;
    // Run as each occurrence is parsed, so that the edits keep the order they were typed in.
    c->add_option_function<std::vector<std::string>>(
         name, [a, name](const std::vector<std::string>& values) { a->words.push_back({name, values}); },
         option.Description)
        ->expected(option.Fewest, option.Most)
        ->type_name(option.Values)
        ->trigger_on_parse();
  }
  return {c, [a] { return RunEdit(*a); }};
}
