#include "tools/peres/Input.h"

#include <zlib.h>

#include "platform/ByteStream.h"
#include "platform/Exception.h"

std::vector<uint8_t> ReadInput(const std::string& path) {
  auto stream = OpenFileForReading(path);
  uint32_t size = stream->GetSize();
  if (size == kInvalidFileSize) throw Exception("Cannot open \"" + path + "\"");
  MemoryStream copy;
  if (CopyFromStream(copy, *stream, size) != size) throw Exception("Cannot read \"" + path + "\"");
  const uint8_t* block = copy.MemoryBlock();
  return std::vector<uint8_t>(block, block + size);
}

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
