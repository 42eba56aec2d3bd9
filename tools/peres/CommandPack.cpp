// peres pack STUB MANIFEST [--strip-signature] -o OUT: stores every file of the manifest as an installer payload.
#include <utility>

#include "peimage/ResourceEdit.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Input.h"

namespace {

// The payload convention: RT_RCDATA, Portuguese (Brazil), zlib data.
const char* const kPayloadType = "10";
constexpr int32_t kPayloadLanguage = 1046;

bool IsAbsolute(const std::string& path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

// A relative FILE is taken from the manifest's directory.
std::string Resolve(const std::string& manifest, const std::string& file) {
  if (IsAbsolute(file)) return file;
  size_t slash = manifest.find_last_of("/\\");
  return slash == std::string::npos ? file : manifest.substr(0, slash + 1) + file;
}

std::vector<std::pair<std::string, std::string>> ReadManifest(const std::string& path) {
  std::vector<uint8_t> bytes = ReadInput(path);
  std::string text(bytes.begin(), bytes.end());
  std::vector<std::pair<std::string, std::string>> rows;
  size_t start = 0;
  for (int line = 1; start < text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(start, end - start);
    start = end + 1;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.empty() || row[0] == '#') continue;
    size_t tab = row.find('\t');
    if (tab == 0 || tab == std::string::npos || tab + 1 == row.size())
      throw AboutFile(path, Exception("line " + std::to_string(line) + ": NAME<TAB>FILE expected"));
    rows.emplace_back(row.substr(0, tab), Resolve(path, row.substr(tab + 1)));
  }
  return rows;
}


struct PackArguments {
  std::string stub, manifest;
  EditTarget target;
};

int RunPack(const PackArguments& a) {
  // Every file is read before anything is written: a missing one leaves no output behind.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> payloads;
  for (auto& [name, file] : ReadManifest(a.manifest)) payloads.emplace_back(name, ZlibCompress(ReadInput(file)));
  ImageEdit edit(a.stub, a.target);
  EnsureResourceSection(edit.Module());
  for (auto& [name, bytes] : payloads) {
    // The installer finds its payloads by text alone, which reads a number as an identifier.
    ResourceKey key = ResourceKey::OfText(name);
    WarnAboutName(a.stub, key);
    SetResource(edit.Module(), kPayloadType, key, kPayloadLanguage, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // The stub is the installer's own image, in the layout the image library writes: packed by that
  // writer, the installer reads and writes back byte for byte.
  return edit.Commit(ImageEdit::Layout::Relaid);
}

}  // namespace

CommandDefinition DefinePack(CLI::App& peres) {
  auto a = std::make_shared<PackArguments>();
  CLI::App* c = peres.add_subcommand(
      "pack", "stores each FILE of the NAME<TAB>FILE lines of MANIFEST as RT_RCDATA, language 1046, zlib-compressed");
  c->add_option("STUB", a->stub, "the installer without payloads")->required();
  c->add_option("MANIFEST", a->manifest, "NAME<TAB>FILE lines; relative FILEs are taken from its folder")->required();
  AddEditTarget(*c, a->target, "the packed installer")->required();
  return {c, [a] { return RunPack(*a); }};
}
