/*
 * Supplies the bytes of a FILE argument, up to kMaxResourceSectionSize, and compresses data.
 * InputBytes uses a file mapping where it can and otherwise falls back on ReadInput, which copies
 * the input and names it in errors. Its data_ and size_ describe whichever of mapping_ and copy_
 * is in use, and hold until Release.
 */
#include "tools/peres/Input.h"

#include <zlib.h>

#include "peimage/ResourceTree.h"
#include "platform/Exception.h"
#include "platform/FileMapping.h"
#include "platform/FileReplace.h"
#include "platform/WholeFile.h"

std::vector<uint8_t> ReadInput(const std::string& path) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : path;
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  WholeReadResult result = standardInput ? ReadWholeStandardInput(kMaxResourceSectionSize, bytes, size)
                                         : ReadWholeFile(path, kMaxResourceSectionSize, bytes, size);
  switch (result) {
    case WholeReadResult::Done:
      return bytes;
    case WholeReadResult::CannotOpen:
      throw AboutFile(name, Exception("cannot open" + (standardInput ? std::string() : WhyNotReadable(path))));
    case WholeReadResult::CannotRead:
      throw AboutFile(name, Exception("cannot read"));
    case WholeReadResult::TooLarge:
      break;
  }
  const std::string limit = std::to_string(kMaxResourceSectionSize);
  throw AboutFile(name, Exception("it holds " + (size > 0 ? std::to_string(size) : "more than " + limit) +
                                  " bytes: a resource can hold at most " + limit));
}

InputBytes::InputBytes(const std::string& path) {
  if (path != "-") mapping_ = MapFileForReading(path);
  // A mapping over the limit is dropped as well: ReadInput then raises the error that states the
  // limit.
  if (mapping_ && mapping_->Size() <= kMaxResourceSectionSize) {
    data_ = mapping_->Bytes();
    size_ = mapping_->Size();
    return;
  }
  mapping_.reset();
  copy_ = ReadInput(path);
  data_ = copy_.data();
  size_ = copy_.size();
}

void InputBytes::Release() {
  mapping_.reset();
  // Assigning a new vector gives the memory back, where clear() would keep the capacity.
  copy_ = std::vector<uint8_t>();
  data_ = nullptr;
  size_ = 0;
}

// Empty input still gives a complete stream of 8 bytes: header, an empty block and the checksum.
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Exception("zlib cannot start compressing");
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())));
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw Exception("zlib could not compress the data");
  return out;
}
