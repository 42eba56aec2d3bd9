// peres export IMAGE -o OUT.res: every resource as a Win32 .res file.
#include "peimage/ResFileModule.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Output.h"

namespace {

struct ExportArguments {
  std::string image, output;
};

int RunExport(const ExportArguments& a) {
  RefuseImageAsOutput(a.image, a.output);
  auto module = ReadImage(a.image);
  std::vector<uint8_t> bytes;
  try {
    bytes = WriteResFile(ResFileEntriesOf(*module));
  } catch (EPEException& e) {
    e.About(a.image);
    throw;
  }
  module->CheckImageFile();  // the bytes copied were the file's
  module.reset();            // nothing views the image while the .res file is written
  WriteOutput(a.output, bytes.data(), bytes.size());
  return 0;
}

}  // namespace

CommandDefinition DefineExport(CLI::App& peres) {
  auto a = std::make_shared<ExportArguments>();
  CLI::App* c = peres.add_subcommand("export", "every resource of IMAGE as a Win32 .res file, as windres writes it");
  c->add_option("IMAGE", a->image, "the image to read")->required();
  AddOutputOption(*c, a->output, "the .res file to write (- is standard output)")->type_name("OUT.res")->required();
  return {c, [a] { return RunExport(*a); }};
}
