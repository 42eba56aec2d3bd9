/*
 * Translates a JSON definition into a list of options with their values, in the form the command
 * line would give them. The function walks the known top-level keys in a fixed order, not in the
 * document's, and appends one entry per option. Definition supplies the checks and the conversion
 * of values, and names the source in each refusal. The document's shape is checked here, while the
 * meaning of types, languages and versions is left as text. The first mistake found raises an
 * exception, so no partial list is returned.
 */
#include "tools/peres/EditDefinitionFile.h"

#include <nlohmann/json.hpp>

#include <initializer_list>

#include "tools/peres/Input.h"

namespace {

using Json = nlohmann::json;

// Keeps the name used in messages and the folder that relative files start from; the JSON itself
// is passed in by the caller.
class Definition {
public:
  explicit Definition(const std::string& path) : name_(path == "-" ? "standard input" : path) {
    // Files named in a definition read from standard input are relative to the working folder.
    if (path != "-") {
      // Either kind of slash ends the folder, and it is kept: "cfg/app.json" gives "cfg/". A bare
      // "app.json" leaves the folder empty, so files keep their paths.
      const size_t slash = path.find_last_of("/\\");
      if (slash != std::string::npos) folder_ = path.substr(0, slash + 1);
    }
  }

  // [[noreturn]] is what lets Word end in a call to this without a return value.
  [[noreturn]] void Refuse(const std::string& what) const { throw AboutFile(name_, Exception(what)); }

  // Refuses unknown keys, so that a misspelt one is reported and not silently skipped. An empty
  // `where` stands for the document itself.
  void OnlyKeys(const Json& object, const std::string& where, std::initializer_list<const char*> keys) const {
    if (!object.is_object()) Refuse((where.empty() ? std::string("the document") : where) + " is not an object");
    for (const auto& [key, value] : object.items()) {
      bool known = false;
      for (const char* k : keys) known |= key == k;
      if (!known) Refuse("unknown key \"" + key + "\"" + (where.empty() ? "" : " in " + where));
    }
  }

  // A key, language or text: a string as typed on the command line, or a number.
  std::string Word(const Json& value, const std::string& where) const {
    if (value.is_string()) return value.get<std::string>();
    // 1033 becomes "1033", the same as the string form. 1.5, true, null, lists and objects are
    // refused.
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    Refuse(where + " is neither a string nor a whole number");
  }

  std::string File(const Json& value, const std::string& where) const {
    std::string path = Word(value, where);
    // These paths stay as they are: standard input, an empty path, a leading slash and a drive
    // such as "C:". Others are joined, so "res/app.ico" in "cfg/app.json" becomes
    // "cfg/res/app.ico". Joining an empty path would turn it into the folder's name.
    const bool absolute = path == "-" || path.empty() || path[0] == '/' || path[0] == '\\' ||
                          (path.size() > 1 && path[1] == ':');
    return absolute ? path : folder_ + path;
  }

  // Returns the very reference it was given, so the loops walk the parsed document without copying
  // it.
  const Json& List(const Json& value, const std::string& where) const {
    if (!value.is_array()) Refuse(where + " is not a list");
    return value;
  }

private:
  std::string name_, folder_;
};

}  // namespace

std::vector<EditWords> EditWordsFromDefinition(const std::string& path) {
  const Definition d(path);
  std::vector<uint8_t> bytes = ReadInput(path);
  // The last argument turns parse exceptions off; broken input then yields a discarded value,
  // which must be tested before any other use.
  Json root = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (root.is_discarded()) d.Refuse("not a JSON document");
  d.OnlyKeys(root, "", {"language", "import", "delete", "set", "icon", "manifest", "execution_level", "strings", "version"});
  std::vector<EditWords> words;
  auto add = [&](const char* option, std::vector<std::string> values) { words.push_back({option, std::move(values)}); };

  if (root.contains("language")) add("--language", {d.Word(root["language"], "\"language\"")});
  if (root.contains("import"))
    for (const Json& file : d.List(root["import"], "\"import\"")) add("--import", {d.File(file, "an \"import\" file")});
  if (root.contains("delete"))
    for (const Json& entry : d.List(root["delete"], "\"delete\"")) {
      d.OnlyKeys(entry, "a \"delete\" entry", {"type", "name", "language"});
      if (!entry.contains("type")) d.Refuse("a \"delete\" entry has no \"type\"");
      std::vector<std::string> keys{d.Word(entry["type"], "\"type\"")};
      if (entry.contains("name")) keys.push_back(d.Word(entry["name"], "\"name\""));
      if (entry.contains("language")) {
        // The values are told apart by position, as type, name, language. Without a name, the
        // language would land in the name's place.
        if (!entry.contains("name")) d.Refuse("a \"delete\" entry with a \"language\" needs a \"name\"");
        keys.push_back(d.Word(entry["language"], "\"language\""));
      }
      add("--delete", keys);
    }
  if (root.contains("set"))
    for (const Json& entry : d.List(root["set"], "\"set\"")) {
      d.OnlyKeys(entry, "a \"set\" entry", {"type", "name", "language", "file"});
      // All four keys must be present before they are read below, since operator[] on a const
      // object requires the key to exist.
      for (const char* key : {"type", "name", "language", "file"})
        if (!entry.contains(key)) d.Refuse(std::string("a \"set\" entry has no \"") + key + "\"");
      add("--set", {d.Word(entry["type"], "\"type\""), d.Word(entry["name"], "\"name\""),
                    d.Word(entry["language"], "\"language\""), d.File(entry["file"], "\"file\"")});
    }
  if (root.contains("icon")) {
    const Json& icon = root["icon"];
    // The icon is either a plain file or an object with a file and an optional group; the plain
    // form adds no --group.
    if (icon.is_object()) {
      d.OnlyKeys(icon, "\"icon\"", {"file", "group"});
      if (!icon.contains("file")) d.Refuse("\"icon\" has no \"file\"");
      add("--icon", {d.File(icon["file"], "the \"icon\" file")});
      if (icon.contains("group")) add("--group", {d.Word(icon["group"], "the \"icon\" group")});
    } else {
      add("--icon", {d.File(icon, "\"icon\"")});
    }
  }
  if (root.contains("manifest")) add("--manifest", {d.File(root["manifest"], "\"manifest\"")});
  if (root.contains("execution_level")) add("--execution-level", {d.Word(root["execution_level"], "\"execution_level\"")});
  if (root.contains("strings")) {
    const Json& strings = root["strings"];
    if (!strings.is_object()) d.Refuse("\"strings\" is not an object");
    // {"100": "Hello"} becomes --string 100=Hello. Members come sorted by key as text, so "10"
    // precedes "9".
    for (const auto& [id, text] : strings.items())
      add("--string", {id + "=" + d.Word(text, "string \"" + id + "\"")});
  }
  if (root.contains("version")) {
    const Json& version = root["version"];
    d.OnlyKeys(version, "\"version\"", {"language", "file", "product", "strings"});
    if (version.contains("language")) add("--language", {d.Word(version["language"], "the \"version\" language")});
    if (version.contains("file")) add("--file-version", {d.Word(version["file"], "the \"version\" file version")});
    if (version.contains("product"))
      add("--product-version", {d.Word(version["product"], "the \"version\" product version")});
    if (version.contains("strings")) {
      const Json& strings = version["strings"];
      if (!strings.is_object()) d.Refuse("the \"version\" strings are not an object");
      for (const auto& [key, value] : strings.items()) {
        // null asks for removal, whereas an empty string gives "KEY=", a version string with an
        // empty value.
        if (value.is_null())
          add("--remove-version-string", {key});
        else
          add("--version-string", {key + "=" + d.Word(value, "the version string \"" + key + "\"")});
      }
    }
  }
  // An empty object passes the checks and gives an empty list.
  return words;
}
