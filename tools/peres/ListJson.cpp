#include "tools/peres/ListJson.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "peimage/ResourceTree.h"
#include "tools/peres/Crc32.h"
#include "tools/peres/EntryDescription.h"
#include "tools/peres/ErrorMessage.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Output.h"

namespace {

using Json = nlohmann::ordered_json;  // the fields in the documented order

// A path, name or message that is not UTF-8 must not cost the whole document.
std::string Text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

template <typename Number>
void AppendNumber(std::string& out, Number value) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// KeyJson's form, written by hand.
void AppendKey(std::string& out, const ResourceKey& key) {
  if (key.IsId) out += key.Text;  // the identifier's decimal text
  else out += Text(key.Text);
}

// The image's object. Each resource's object is written by hand: numbers need no escaping, and a
// JSON value per field costs more than reading the image.
std::string ImageObject(const std::string& path, TPEResourceModule& module, const ListFilter& filter, bool described) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "{\"image\":" + Text(path) + ",\"resources\":[";
  out.reserve(out.size() + 112 * module.Entries.size());
  bool first = true;
  for (size_t i = 0; i < module.Entries.size(); ++i) {
    const TResourceDetails& entry = *module.Entries[i];
    if (!filter.Passes(module, entry)) continue;
    uint32_t size = entry.DataStream->GetSize();
    uint32_t crc = size > 0 ? Crc32(entry.DataStream->Data(), size) : 0u;
    out += first ? "{\"type\":" : ",{\"type\":";
    first = false;
    AppendKey(out, TypeKeyOf(entry));
    out += ",\"name\":";
    AppendKey(out, NameKeyOf(entry));
    out += ",\"language\":";
    AppendNumber(out, entry.Language);
    out += ",\"size\":";
    AppendNumber(out, size);
    out += ",\"codepage\":";
    AppendNumber(out, entry.CodePage);
    char hex[8];
    for (int d = 7; d >= 0; --d, crc >>= 4) hex[d] = kDigits[crc & 15];
    out += ",\"crc32\":\"";
    out.append(hex, 8);
    out += '"';
    if (described) out += ",\"description\":" + Text(EntryDescription(entry));
    out += '}';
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
      text = Text(Json{{"image", images[i]}, {"error", ErrorText(e)}});
      result = Fail(e);
    }
    // Each image ends its line, so that an error message between them stays on a line of its own.
    text += i + 1 < images.size() ? ",\n" : "\n";
    WriteOutput("", text.data(), text.size());
  }
  WriteOutput("", "]\n", 2);
  return result;
}
