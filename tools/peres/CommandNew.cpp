// peres new -o OUT.dll [--machine i386|x64|arm64]: a resource-only DLL with no resources yet,
// for satellite and MUI resource DLLs; the edit commands fill it.
#include "tools/peres/CommandLine.h"
#include "tools/peres/EditList.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/NewImage.h"

namespace {

struct NewArguments {
  EditTarget target;
  std::string machine = "x64";
};

int RunNew(const NewArguments& a) { return RunEdits(a.target.Output, a.target, {}, false, NewResourceOnlyDll(a.machine)); }

}  // namespace

CommandDefinition DefineNew(CLI::App& peres) {
  auto a = std::make_shared<NewArguments>();
  CLI::App* c = peres.add_subcommand("new", "writes a new resource-only DLL: no code, no imports, no resources yet");
  AddOutputOption(*c, a->target.Output, "the DLL to write; - writes standard output")->type_name("OUT.dll")->required();
  c->add_option("--machine", a->machine, "the DLL's machine: i386 (PE32), x64 or arm64 (PE32+); default x64")
      ->check(CLI::IsMember({"i386", "x64", "arm64"}))
      ->type_name("MACHINE");
  return {c, [a] { return RunNew(*a); }};
}
