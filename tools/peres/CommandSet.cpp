// peres set IMAGE TYPE NAME LANGUAGE FILE [--zlib] [-o OUT]: adds a resource or replaces its bytes.
#include "peimage/ResourceEdit.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/ImageWrite.h"

int RunSet(const Args& args) {
  WriteArgs w = ParseWriteArgs(args, true);
  if (w.Positional.size() != 5) throw UsageError("set takes IMAGE TYPE NAME LANGUAGE FILE");
  const std::string& image = w.Positional[0];
  const std::string& type = w.Positional[1];
  const std::string& name = w.Positional[2];
  int32_t language = ParseLanguage(w.Positional[3]);
  if (type.empty() || name.empty()) throw UsageError("TYPE and NAME must not be empty");

  std::vector<uint8_t> bytes = ReadWholeFile(w.Positional[4]);
  if (w.Zlib) bytes = ZlibCompress(bytes);
  auto module = ReadImage(image);
  EnsureResourceSection(*module);
  WarnAboutName(type);
  WarnAboutName(name);
  SetResource(*module, type, name, language, bytes.data(), static_cast<uint32_t>(bytes.size()));
  WriteImageReplacing(*module, w.Output.empty() ? image : w.Output, w.StripSignature);
  return 0;
}
