#include "tools/peres/ListJson.h"

#include <nlohmann/json.hpp>

#include "peimage/ResourceTree.h"
#include "tools/peres/Crc32.h"
#include "tools/peres/EntryDescription.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Output.h"

namespace {

using Json = nlohmann::ordered_json;  // the fields in the documented order

// A path, name or message that is not UTF-8 must not cost the whole document.
std::string Text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Identifiers as numbers, text names as strings.
Json Key(const ResourceKey& key) {
  if (key.IsId) return key.IdValue();
  return key.Text;
}

// The image's object. Its resources are written one by one through a single object, not built
// into a document of thousands of objects first: that costs more than reading the image.
std::string ImageObject(const std::string& path, TPEResourceModule& module, const ListFilter& filter, bool described) {
  std::string out = "{\"image\":" + Text(path) + ",\"resources\":[";
  out.reserve(out.size() + 96 * module.Entries.size());
  Json resource = {{"type", 0}, {"name", 0}, {"language", 0}, {"size", 0}, {"codepage", 0}, {"crc32", ""}};
  if (described) resource["description"] = "";
  char crc[9];
  bool first = true;
  for (size_t i = 0; i < module.Entries.size(); ++i) {
    const TResourceDetails& entry = *module.Entries[i];
    if (!filter.Passes(module, entry)) continue;
    uint32_t size = entry.DataStream->GetSize();
    std::snprintf(crc, sizeof crc, "%08x", size > 0 ? Crc32(entry.DataStream->Data(), size) : 0u);
    resource["type"] = Key(TypeKeyOf(entry));
    resource["name"] = Key(NameKeyOf(entry));
    resource["language"] = entry.Language;
    resource["size"] = size;
    resource["codepage"] = entry.CodePage;
    resource["crc32"] = crc;
    if (described) resource["description"] = EntryDescription(entry);
    if (!first) out += ',';
    first = false;
    out += Text(resource);
  }
  return out + "]}";
}

}  // namespace

int ListAsJson(const std::vector<std::string>& images, const ListFilter& filter, bool described) {
  int result = 0;
  WriteOutput("", "[\n", 2);
  for (size_t i = 0; i < images.size(); ++i) {
    std::string text;
    try {
      auto module = ReadImage(images[i]);
      text = ImageObject(images[i], *module, filter, described);
      module->CheckImageFile();  // the bytes just read were the file's
    } catch (const std::exception& e) {
      text = Text(Json{{"image", images[i]}, {"error", e.what()}});
      result = Fail(e.what());
    }
    // Each image ends its line, so that an error message between them stays on a line of its own.
    text += i + 1 < images.size() ? ",\n" : "\n";
    WriteOutput("", text.data(), text.size());
  }
  WriteOutput("", "]\n", 2);
  return result;
}
