// peres extract IMAGE TYPE NAME LANGUAGE [-o FILE] [--inflate]: one resource's bytes;
// peres extract IMAGE --all -d DIR: every resource as a file.
#include <memory>
#include <string>

#include "inflate/InflateStream.h"
#include "peimage/ResourceEdit.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ExtractAll.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

// Writes one resource's bytes, optionally inflated, or hands the whole image to ExtractAll. The
// parser accepts any mix of keys and options, and RunExtract sorts out the two forms before it
// touches the image. For a single resource it finds the entry, then writes either an inflated copy
// or the bytes directly from the mapped file. CheckImageFile is called around those steps because
// the data is a view of a file that could change meanwhile.
struct ExtractArguments {
  std::string image;
  TypedKey key;
  std::string output, folder;
  bool inflate = false, all = false;
};

// The resource `what` of `image`, inflated.
std::string Inflated(MemoryStream& data, const std::string& image, const std::string& what) {
  // The inflater reads on from the stream's position, so it is set to the start of the resource
  // first.
  data.SetPosition(0);
  auto inflate = CreateInflateStream(data);
  if (!inflate) throw AboutFile(image, Exception("zlib cannot start inflating " + what));
  std::string out;
  char piece[1 << 16];
  for (;;) {
    uint32_t got = inflate->ReadBytes(piece, sizeof piece);
    // The error value is tested before the append, which would otherwise take it for a count of
    // bytes.
    if (got == kStreamError) throw AboutFile(image, Exception("damaged zlib data in " + what));
    if (got == 0) break;
    out.append(piece, got);
  }
  // A read also gives 0 when the input runs out, so the end of the output alone does not prove the
  // data complete; the zlib stream must have reached its own end mark.
  if (!inflate->ReachedStreamEnd()) throw AboutFile(image, Exception("truncated zlib data in " + what));
  return out;
}

int RunExtract(const ExtractArguments& a) {
  // One key word is enough to conflict with --all, which takes every resource.
  const bool keyed = !a.key.Type.empty() || !a.key.Name.empty() || !a.key.Language.empty();
  if (a.all) {
    if (keyed || !a.output.empty() || a.inflate) throw UsageError("--all takes no TYPE NAME LANGUAGE, -o or --inflate");
    if (a.folder.empty()) throw UsageError("--all needs -d DIR");
    return ExtractAll(a.image, a.folder);
  }
  if (!a.folder.empty()) throw UsageError("-d goes with --all");
  // The parser leaves the three keys optional for the sake of --all, so this form has to ask for
  // them itself.
  if (a.key.Type.empty() || a.key.Name.empty() || a.key.Language.empty())
    throw UsageError("TYPE, NAME and LANGUAGE are needed (or --all -d DIR)");
  EntryKey key = ParseKey(a.key);
  // Comes before the read and well before the write, so an output that names the image is refused
  // while the image is untouched.
  RefuseImageAsOutput(a.image, a.output);
  auto module = ReadImage(a.image);
  TResourceDetails* entry = FindResourceEntry(*module, key.Type, key.Name, key.Language);
  std::string what = key.Text();
  if (entry == nullptr) return Fail(a.image + ": no resource " + what);
  if (a.inflate) {
    // The inflated bytes are a copy of their own, so one check after inflating covers all that was
    // read from the mapped file; the write no longer depends on it.
    std::string bytes = Inflated(*entry->DataStream, a.image, "resource " + what);
    module->CheckImageFile();
    WriteOutput(a.output, bytes.data(), bytes.size());
  } else {
    // The write itself reads the bytes from the mapped file: checked before and after.
    module->CheckImageFile();
    WriteOutput(a.output, entry->DataStream->Data(), entry->DataStream->GetSize());
    module->CheckImageFile();
  }
  return 0;
}

}  // namespace

CommandDefinition DefineExtract(CLI::App& peres) {
  auto a = std::make_shared<ExtractArguments>();
  CLI::App* c = peres.add_subcommand("extract", "a resource's bytes (language 0 as fallback) to FILE or standard output");
  c->add_option("IMAGE", a->image, "the image to read")->required();
  AddKeyArguments(*c, a->key);
  // Lifts the requirement on the key words, so that `extract IMAGE --all -d DIR` parses without
  // them.
  for (const char* key : {"TYPE", "NAME", "LANGUAGE"}) c->get_option(key)->required(false);
  AddOutputOption(*c, a->output, "writes to FILE instead of standard output (- is standard output)")->type_name("FILE");
  c->add_flag("--inflate", a->inflate, "inflates zlib data first");
  c->add_flag("--all", a->all,
              "every resource instead, to DIR/TYPE/NAME/LANGUAGE.EXT (standard types by name): icon groups as .ico, "
              "cursor groups as .cur, bitmaps as .bmp (file header restored), manifests as .manifest, string blocks "
              "as .txt (ID TAB TEXT lines, escaped as in strings), the rest as .bin; DIR/index.tsv holds the list "
              "--crc32 lines, each with its file's path; a DIR that exists and is not empty is refused");
  c->add_option("-d", a->folder, "the folder --all writes to")->type_name("DIR");
  return {c, [a] { return RunExtract(*a); }};
}
