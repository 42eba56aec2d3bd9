/*
 * Serves the commands that write an image: it parses their words, loads and compresses data,
 * prints warnings and puts the finished image in place of the target. WriteImageReplacing deals
 * with the signature in the module first, then writes a temporary file, and touches the target
 * last.
 */
#include "tools/peres/ImageWrite.h"

#include <zlib.h>

#include <cstdio>

#include "peimage/CertificateTable.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceTree.h"
#include "platform/FileReplace.h"

WriteArgs ParseWriteArgs(const Args& args, bool zlibAllowed) {
  WriteArgs result;
  const auto& words = args.Words;
  for (size_t i = 0; i < words.size(); ++i) {
    // A repeated -o replaces the earlier name. The ++i below consumes the file name, so it is not
    // read again as a positional word.
    if (words[i] == "-o") {
      if (i + 1 >= words.size() || words[i + 1].empty()) throw UsageError("-o needs a file name");
      result.Output = words[++i];
    } else if (words[i] == "--zlib" && zlibAllowed) {
      result.Zlib = true;
    } else if (words[i] == "--strip-signature") {
      // "-5" and a lone "-" pass as positional words, while "-x" is refused; --zlib also ends here
      // when the command does not allow it.
      result.StripSignature = true;
    } else if (words[i].size() > 1 && words[i][0] == '-' && (words[i][1] < '0' || words[i][1] > '9')) {
      throw UsageError("unknown option \"" + words[i] + "\"");
    } else {
      result.Positional.push_back(words[i]);
    }
  }
  return result;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  auto stream = OpenFileForReading(path);
  uint32_t size = stream->GetSize();
  if (size == kInvalidFileSize) throw Exception("Cannot open \"" + path + "\"");
  MemoryStream copy;
  // A short copy counts as a failure, so a caller never gets part of a file.
  if (CopyFromStream(copy, *stream, size) != size) throw Exception("Cannot read \"" + path + "\"");
  const uint8_t* block = copy.MemoryBlock();
  return std::vector<uint8_t>(block, block + size);
}

std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Exception("zlib cannot start compressing");
  // deflateBound gives the worst-case size, so one deflate call with Z_FINISH has room to end the
  // stream.
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())));
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Checked after deflateEnd, so that zlib's state is freed on failure too.
  if (status != Z_STREAM_END) throw Exception("zlib could not compress the data");
  return out;
}

void Warn(const std::string& message) {
  // Flushed first, so that earlier output comes before the warning when both streams go to one
  // place.
  std::fflush(stdout);
  std::fprintf(stderr, "peres: warning: %s\n", message.c_str());
}

void WarnAboutName(const std::string& name) {
  if (!IsCanonicalNumber(name) && HasLowerCase(name))
    Warn("the name \"" + name + "\" has lower-case letters: the Windows API upper-cases the names it is asked " +
         "for and so cannot find it by name");
}

void WriteImageReplacing(TPEResourceModule& module, const std::string& target, bool stripSignature) {
  if (stripSignature)
    RemoveCertificateTable(module);
  else if (IsSigned(module))
    Warn("the image is signed: its signature no longer matches, and the image must be signed again "
         "(--strip-signature removes it)");
  // "a.exe" is written as "a.exe.peres-new" in the same directory, so the final move stays within
  // one file system.
  std::string finished = target + ".peres-new";
  try {
    module.WriteToFile(finished);
  } catch (...) {
    RemoveFileIfPresent(finished);
    throw;
  }
  if (!ReplaceFileWith(finished, target)) {
    RemoveFileIfPresent(finished);
    throw Exception("Cannot replace \"" + target + "\" with the written image");
  }
}
