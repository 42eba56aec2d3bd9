#include "tools/peres/ListJson.h"

#include <nlohmann/json.hpp>

#include "peimage/ResourceTree.h"
#include "tools/peres/Crc32.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Output.h"

namespace {

using Json = nlohmann::ordered_json;  // the fields in the documented order

// Identifiers as numbers, text names as strings: the encoder's rule for which is which.
Json Key(const std::string& text) {
  if (IsCanonicalNumber(text)) return std::stoul(text);
  return text;
}

Json Resources(TPEResourceModule& module) {
  Json resources = Json::array();
  char crc[9];
  for (const auto& entry : module.Entries) {
    uint32_t size = entry->DataStream->GetSize();
    std::snprintf(crc, sizeof crc, "%08x", size > 0 ? Crc32(entry->DataStream->MemoryBlock(), size) : 0u);
    resources.push_back(Json{{"type", Key(entry->TypeText)},
                             {"name", Key(entry->NameText)},
                             {"language", entry->Language},
                             {"size", size},
                             {"codepage", entry->CodePage},
                             {"crc32", crc}});
  }
  return resources;
}

}  // namespace

int ListAsJson(const std::vector<std::string>& images) {
  int result = 0;
  WriteOutput("", "[\n", 2);
  for (size_t i = 0; i < images.size(); ++i) {
    Json image{{"image", images[i]}};
    try {
      auto module = ReadImage(images[i]);
      image["resources"] = Resources(*module);
    } catch (const std::exception& e) {
      image["error"] = e.what();
      result = Fail(e.what());
    }
    // A path or message that is not UTF-8 must not cost the whole document. Each image ends its
    // line, so that an error message between them stays on a line of its own.
    std::string text = image.dump(-1, ' ', false, Json::error_handler_t::replace) + (i + 1 < images.size() ? ",\n" : "\n");
    WriteOutput("", text.data(), text.size());
  }
  WriteOutput("", "]\n", 2);
  return result;
}
