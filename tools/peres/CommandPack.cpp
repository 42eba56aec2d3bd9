// peres pack STUB MANIFEST -o OUT: stores every file of the manifest as an installer payload.
#include <utility>

#include "peimage/ResourceEdit.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/ImageWrite.h"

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
  std::vector<uint8_t> bytes = ReadWholeFile(path);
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
      throw Exception("\"" + path + "\" line " + std::to_string(line) + ": NAME<TAB>FILE expected");
    rows.emplace_back(row.substr(0, tab), Resolve(path, row.substr(tab + 1)));
  }
  return rows;
}

}  // namespace

int RunPack(const Args& args) {
  WriteArgs w = ParseWriteArgs(args, false);
  if (w.Positional.size() != 2) throw UsageError("pack takes STUB MANIFEST");
  if (w.Output.empty()) throw UsageError("pack needs -o OUT");

  // Every file is read before anything is written: a missing one leaves no output behind.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> payloads;
  for (auto& [name, file] : ReadManifest(w.Positional[1])) payloads.emplace_back(name, ZlibCompress(ReadWholeFile(file)));
  auto module = ReadImage(w.Positional[0]);
  EnsureResourceSection(*module);
  for (auto& [name, bytes] : payloads) {
    WarnAboutName(name);
    SetResource(*module, kPayloadType, name, kPayloadLanguage, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  WriteImageReplacing(*module, w.Output, w.StripSignature);
  return 0;
}
