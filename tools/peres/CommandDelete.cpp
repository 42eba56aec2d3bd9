// peres delete IMAGE TYPE NAME LANGUAGE [-o OUT]: removes one resource.
#include "peimage/ResourceEdit.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/ImageWrite.h"

int RunDelete(const Args& args) {
  WriteArgs w = ParseWriteArgs(args, false);
  if (w.Positional.size() != 4) throw UsageError("delete takes IMAGE TYPE NAME LANGUAGE");
  const std::string& image = w.Positional[0];
  int32_t language = ParseLanguage(w.Positional[3]);
  auto module = ReadImage(image);
  if (!RemoveResource(*module, w.Positional[1], w.Positional[2], language))
    return Fail("no resource " + w.Positional[1] + " " + w.Positional[2] + " " + w.Positional[3] + " in \"" +
                image + "\"");
  WriteImageReplacing(*module, w.Output.empty() ? image : w.Output, w.StripSignature);
  return 0;
}
