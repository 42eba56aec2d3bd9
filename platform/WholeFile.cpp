/*
 * Reads an input into memory up to a limit. Both entry points clear the size, obtain an input and
 * share one read loop; a named file is closed whatever the result, standard input is left open.
 */
#include "platform/WholeFile.h"

#include <algorithm>

#include "platform/detail/WholeInput.h"

namespace {

WholeReadResult ReadToEnd(intptr_t input, uint64_t limit, std::vector<uint8_t>& bytes, uint64_t& size) {
  bool known = false;
  if (WholeReadResult result = SizeOfWholeInput(input, known, size); result != WholeReadResult::Done) return result;
  size_t room = 1 << 16;
  if (known) {
    if (size > limit) return WholeReadResult::TooLarge;
    room = static_cast<size_t>(size) + 1;  // one more byte shows the end without growing
  }
  bytes.resize(room);
  uint64_t total = 0;
  for (;;) {
    // Doubles the full buffer, but to no more than one byte past the limit: that byte is enough to
    // tell an input that is too large.
    if (total == bytes.size()) bytes.resize(static_cast<size_t>(std::min<uint64_t>(2 * total, limit + 1)));
    const int64_t n = ReadWholeInput(input, bytes.data() + total, static_cast<size_t>(bytes.size() - total));
    if (n < 0) return WholeReadResult::CannotRead;
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    // Checked even when the size was known, since a file can grow while it is read.
    if (total > limit) return WholeReadResult::TooLarge;
  }
  // Drops the unused room, so that the vector's size is the number of bytes read.
  bytes.resize(static_cast<size_t>(total));
  return WholeReadResult::Done;
}

}  // namespace

WholeReadResult ReadWholeFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, uint64_t& size) {
  size = 0;
  const intptr_t input = OpenWholeInput(path);
  if (input == -1) return WholeReadResult::CannotOpen;
  WholeReadResult result = ReadToEnd(input, limit, bytes, size);
  CloseWholeInput(input);
  return result;
}

WholeReadResult ReadWholeStandardInput(uint64_t limit, std::vector<uint8_t>& bytes, uint64_t& size) {
  size = 0;
  const intptr_t input = StandardWholeInput();
  if (input == -1) return WholeReadResult::CannotOpen;
  return ReadToEnd(input, limit, bytes, size);
}
