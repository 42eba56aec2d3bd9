/*
 * Finds an application manifest among a module's resources, and reads, checks or changes its
 * requested execution level. Edits are made on the text itself: ReadXmlElements supplies the
 * elements with their byte offsets, and only the affected range is replaced or inserted, so the
 * rest of the document stays byte for byte. WithExecutionLevel follows kLevelPath down from the
 * root and either rewrites the level attribute or has AddBelow insert the elements that are
 * absent. The functions take and return strings; storing the result is left to the caller.
 */
#include "peimage/ManifestEdit.h"

#include <array>

#include "peimage/LoaderLanguage.h"
#include "peimage/ResourceEdit.h"
#include "peimage/XmlElements.h"

namespace {

constexpr char kAsmV2[] = "urn:schemas-microsoft-com:asm.v2";
constexpr char kAsmV3[] = "urn:schemas-microsoft-com:asm.v3";
constexpr uint16_t kImageFileDll = 0x2000;

// The path down from the assembly root; trustInfo and below are asm.v3 (asm.v2 in older files).
const std::array<const char*, 4> kLevelPath = {"trustInfo", "security", "requestedPrivileges",
                                               "requestedExecutionLevel"};

const std::string kWhat = "the manifest";
const std::string kAssemblyV1 = "urn:schemas-microsoft-com:asm.v1";

// Recognises either byte order mark, or an opening angle bracket paired with a zero byte in either
// order, which is how UTF-16 without a mark begins. Text shorter than two bytes counts as not
// UTF-16.
bool IsUtf16(const std::string& text) {
  return text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF') ||
                              (text[0] == '<' && text[1] == '\0') || (text[0] == '\0' && text[1] == '<'));
}

// Returns the first match, or -1. The search starts just after the parent, so it relies on the
// list holding parents before their children. Elements of the right name in another namespace,
// asm.v1 included, are passed over.
int ChildOf(const std::vector<XmlElement>& elements, int parent, const char* localName) {
  for (size_t i = static_cast<size_t>(parent) + 1; i < elements.size(); ++i)
    if (elements[i].Parent == parent && elements[i].LocalName == localName &&
        (elements[i].Namespace == kAsmV3 || elements[i].Namespace == kAsmV2))
      return static_cast<int>(i);
  return -1;
}

// Keeps the colon, so the result can be put straight before a local name: an element v3:security
// gives "v3:", an unprefixed one gives an empty string.
std::string PrefixOf(const XmlElement& element) {
  size_t colon = element.QualifiedName.find(':');
  return colon == std::string::npos ? "" : element.QualifiedName.substr(0, colon + 1);
}

std::string LevelElement(const std::string& prefix, const std::string& level) {
  return "<" + prefix + "requestedExecutionLevel level=\"" + level + "\" uiAccess=\"false\"/>";
}

// The elements of kLevelPath from `depth` down, opening and closing tags apart, with one
// indentation step per level when `newline` is given and none otherwise.
std::string MissingElements(size_t depth, const std::string& prefix, const std::string& level,
                            const std::string& indent, const std::string& step, const std::string& newline) {
  // For depth 2 with an indent and a step of two spaces each, requestedPrivileges opens and closes
  // at four spaces and requestedExecutionLevel stands between them at six.
  std::string opening, closing, inner = indent;
  for (size_t d = depth; d < kLevelPath.size(); ++d) {
    inner += step;
    if (d + 1 == kLevelPath.size()) {
      opening += inner + LevelElement(prefix, level) + newline;
      break;
    }
    // A new trustInfo declares asm.v3 as its default namespace for itself and what it holds.
    std::string name = d == 0 ? std::string(kLevelPath[d]) : prefix + kLevelPath[d];
    opening += inner + "<" + name + (d == 0 ? std::string(" xmlns=\"") + kAsmV3 + "\"" : "") + ">" + newline;
    // Prepended, so that the innermost element closes first.
    closing = inner + "</" + name + ">" + newline + closing;
  }
  return opening + closing;
}

std::string LeadingSpaceOfLine(const std::string& text, size_t at, size_t& lineStart) {
  size_t begin = at;
  while (begin > 0 && (text[begin - 1] == ' ' || text[begin - 1] == '\t')) --begin;
  lineStart = begin;
  return text.substr(begin, at - begin);
}

// Adds the missing elements as the last children of `parent`, laid out like the document when the
// parent's end tag stands on a line of its own.
std::string AddBelow(const std::string& manifest, const std::vector<XmlElement>& elements, int parent, size_t depth,
                     const std::string& level) {
  const XmlElement& element = elements[parent];
  // New elements below an existing one reuse its prefix, which keeps them in its namespace. At
  // depth 0 the parent is the assembly root, whose prefix would be wrong for asm.v3 elements.
  std::string prefix = depth == 0 ? "" : PrefixOf(element);
  std::string result = manifest;
  if (element.Empty) {
    // <x .../> becomes <x ...>...</x>.
    std::string content = MissingElements(depth, prefix, level, "", "", "");
    content.insert(0, 1, '>');
    content += "</" + element.QualifiedName + ">";
    // StartTagEnd lies just past the closing bracket, so the two characters replaced are the slash
    // and that bracket. The new content begins with a bracket of its own, because the start tag
    // now has to stay open for children.
    return result.replace(element.StartTagEnd - 2, 2, content);
  }
  size_t lineStart = 0;
  std::string indent = LeadingSpaceOfLine(manifest, element.EndTagBegin, lineStart);
  // The end tag shares its line with other text, so the elements go in directly before it without
  // any whitespace.
  if (lineStart == 0 || manifest[lineStart - 1] != '\n')
    return result.insert(element.EndTagBegin, MissingElements(depth, prefix, level, "", "", ""));
  std::string newline = lineStart >= 2 && manifest[lineStart - 2] == '\r' ? "\r\n" : "\n";
  std::string step = "  ";
  // The indentation step is taken from the parent's first child, if that child starts its own line
  // and is indented deeper than the end tag. An end tag at one tab and a child at two give a step
  // of one tab; otherwise two spaces are used.
  for (size_t i = static_cast<size_t>(parent) + 1; i < elements.size(); ++i) {
    if (elements[i].Parent != parent) continue;
    size_t childLine = 0;
    std::string childIndent = LeadingSpaceOfLine(manifest, elements[i].StartTagBegin, childLine);
    if (childLine > 0 && manifest[childLine - 1] == '\n' && childIndent.size() > indent.size() &&
        childIndent.compare(0, indent.size(), indent) == 0)
      step = childIndent.substr(indent.size());
    break;
  }
  // Inserting at the start of the line, not at the tag, leaves the end tag's own indentation in
  // place after the new lines.
  return result.insert(lineStart, MissingElements(depth, prefix, level, indent, step, newline));
}

}  // namespace

const std::vector<std::string>& ExecutionLevels() {
  static const std::vector<std::string> levels = {"asInvoker", "highestAvailable", "requireAdministrator"};
  return levels;
}

bool IsExecutionLevel(const std::string& level) {
  for (const std::string& known : ExecutionLevels())
    if (level == known) return true;
  return false;
}

// The name is settled first and the language second, so a language found only under another
// manifest name gives null. Name "1" goes before all others; the rest rank by directory order.
TResourceDetails* FindManifest(const TPEResourceModule& module, std::optional<int32_t> language) {
  TResourceDetails* first = nullptr;
  for (const auto& entry : module.Entries) {
    if (!HasType(*entry, kManifestTypeKey)) continue;
    if (first == nullptr) {
      first = entry.get();
      continue;
    }
    bool ownFirst = HasName(*first, "1"), own = HasName(*entry, "1");
    int order = own != ownFirst ? (own ? -1 : 1)
                                : CompareDirectoryKeys(NameKeyOf(*entry), NameKeyOf(*first), module.Options.NamesAsUtf8);
    if (order < 0) first = entry.get();
  }
  if (first == nullptr) return nullptr;
  const ResourceKey name = NameKeyOf(*first);
  return ChooseLanguage(
      LanguagesOf(module, [&](const TResourceDetails& e) { return HasType(e, kManifestTypeKey) && HasName(e, name); }),
      language);
}

// Characteristics of 0x2102 include the DLL bit and give "2"; 0x0102 gives "1".
std::string NewManifestName(const TPEModule& module) {
  return (module.FileHeader.Characteristics & kImageFileDll) != 0 ? "2" : "1";
}

std::string WithExecutionLevel(const std::string& manifest, const std::string& level) {
  // The level is later written into the XML without escaping, so only the known names may pass.
  if (!IsExecutionLevel(level)) throw EPEException("\"" + level + "\" is not an execution level");
  if (IsUtf16(manifest))
    throw EPEException("The manifest is UTF-16 text: its execution level can be set in UTF-8 manifests only");
  std::vector<XmlElement> elements = ReadXmlElements(manifest, kWhat);
  if (elements[0].LocalName != "assembly")
    throw EPEException("The manifest's root element is <" + elements[0].QualifiedName + ">, not <assembly>");

  // After the loop, at is the deepest element found and depth the number of steps taken. With
  // trustInfo and security present but no requestedPrivileges, depth is 2 and at is the security
  // element.
  int at = 0;
  size_t depth = 0;
  for (; depth < kLevelPath.size(); ++depth) {
    int child = ChildOf(elements, at, kLevelPath[depth]);
    if (child < 0) break;
    at = child;
  }
  if (depth < kLevelPath.size()) return AddBelow(manifest, elements, at, depth, level);

  // Only the text between the quotes changes, so uiAccess and the other attributes keep their
  // values.
  std::string result = manifest;
  for (const auto& attribute : elements[at].Attributes)
    if (attribute.Name == "level")
      return result.replace(attribute.ValueBegin, attribute.ValueEnd - attribute.ValueBegin, level);
  // No level attribute exists, so one is inserted right after the element's name, ahead of any
  // others.
  return result.insert(elements[at].NameEnd, " level=\"" + level + "\"");
}

// Gives an empty string for UTF-16 text, malformed XML or a missing element or attribute, without
// raising the parser's EPEException. The value comes back as written, even if IsExecutionLevel
// would reject it.
std::string ExecutionLevelOf(const std::string& manifest) {
  if (IsUtf16(manifest)) return {};
  try {
    std::vector<XmlElement> elements = ReadXmlElements(manifest, kWhat);
    int at = 0;
    for (const char* step : kLevelPath)
      if ((at = ChildOf(elements, at, step)) < 0) return {};
    for (const auto& attribute : elements[at].Attributes)
      if (attribute.Name == "level") return manifest.substr(attribute.ValueBegin, attribute.ValueEnd - attribute.ValueBegin);
  } catch (const EPEException&) {
  }
  return {};
}

std::string MinimalManifest(const std::string& level) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<assembly xmlns=\"" + kAssemblyV1 + "\" manifestVersion=\"1.0\">\n" +
         MissingElements(0, "", level, "", "  ", "\n") + "</assembly>\n";
}

// An empty result means that no problem was found, or that the text is UTF-16 and was not
// examined. A parser error is returned as the problem's text.
std::string ManifestProblem(const std::string& manifest) {
  if (IsUtf16(manifest)) return {};
  try {
    std::vector<XmlElement> elements = ReadXmlElements(manifest, kWhat);
    if (elements[0].LocalName != "assembly")
      return "its root element is <" + elements[0].QualifiedName + ">, not <assembly>";
    if (elements[0].Namespace != kAssemblyV1)
      return "its root element <" + elements[0].QualifiedName + "> is not in the namespace " + kAssemblyV1;
  } catch (const EPEException& e) {
    return e.what();
  }
  return {};
}
