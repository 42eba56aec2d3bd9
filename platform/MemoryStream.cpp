#include "platform/MemoryStream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

std::unique_ptr<MemoryStream> CreateMemoryStream() { return std::make_unique<MemoryStream>(); }

void MemoryStream::Reserve(uint32_t capacity) {
  if (viewed_) return Own(capacity);
  if (capacity <= capacity_) return;
  void* grown = std::realloc(block_, capacity);
  if (grown == nullptr) throw std::bad_alloc();
  block_ = static_cast<uint8_t*>(grown);
  capacity_ = capacity;
}

// The block grows geometrically so that many small writes do not each reallocate.
void MemoryStream::GrowCapacity(uint32_t size) {
  if (viewed_) return Own(size);
  if (size <= capacity_) return;
  uint64_t wanted = std::max<uint64_t>(size, uint64_t(capacity_) + capacity_ / 2);
  Reserve(static_cast<uint32_t>(std::min<uint64_t>(wanted, 0xFFFFFFFFu)));
}

// The one place where a view becomes a copy: a block of its own, of at least `capacity` bytes.
void MemoryStream::Own(uint32_t capacity) {
  if (!viewed_) return;
  uint32_t length = std::max({capacity, size_, 1u});
  auto* copy = static_cast<uint8_t*>(std::malloc(length));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, block_, size_);
  block_ = copy;
  capacity_ = length;
  viewed_.reset();
}

void MemoryStream::View(const uint8_t* bytes, uint32_t size, std::shared_ptr<const void> keeper) {
  Close();
  if (size == 0) return;
  block_ = const_cast<uint8_t*>(bytes);  // never written: every write owns a copy first
  size_ = position_ = size;
  viewed_ = std::move(keeper);
}

// Grows the content to `size` bytes, zero-filled.
void MemoryStream::Grow(uint32_t size) {
  if (size <= size_) return;
  GrowCapacity(size);
  std::memset(block_ + size_, 0, size - size_);
  size_ = size;
}

uint32_t MemoryStream::SeekTo(int32_t offset, SeekOrigin origin) {
  int64_t base = origin == FromCurrent ? position_ : origin == FromEnd ? size_ : 0;
  int64_t target = base + offset;
  // Refused as a file refuses it: wrapping round would grow the block to gigabytes.
  if (target < 0 || target > 0xFFFFFFFF) return kStreamError;
  Grow(static_cast<uint32_t>(target));
  position_ = target;
  return position_;
}

void MemoryStream::SetSize(uint32_t size) {
  if (size > size_) {
    Grow(size);
  } else {
    size_ = size;
  }
  position_ = std::min(position_, size_);
}

uint32_t MemoryStream::ReadBytes(void* buffer, uint32_t count) {
  if (position_ >= size_) return 0;
  uint32_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, block_ + position_, n);
  position_ += n;
  return n;
}

uint32_t MemoryStream::WriteBytes(const void* buffer, uint32_t count) {
  if (count == 0) return 0;
  uint64_t end = uint64_t(position_) + count;
  if (end > 0xFFFFFFFFu) count = 0xFFFFFFFFu - position_;
  if (count == 0) return 0;
  uint32_t start = position_;
  // The bytes may lie in the view itself, which must outlive the copy.
  const std::shared_ptr<const void> keep = viewed_;
  if (viewed_) Own(std::max(size_, start + count));
  // The bytes may come from this very block, which growing can move: keep them as an offset.
  const auto address = reinterpret_cast<uintptr_t>(buffer);
  const auto base = reinterpret_cast<uintptr_t>(block_);
  const bool fromSelf = block_ != nullptr && address >= base && address < base + capacity_;
  const uintptr_t at = address - base;
  GrowCapacity(start + count);
  const void* from = fromSelf ? static_cast<const void*>(block_ + at) : buffer;
  // The position never lies beyond the end, so the write covers every new byte: no zero fill.
  std::memmove(block_ + start, from, count);
  position_ = start + count;
  size_ = std::max(size_, position_);
  return count;
}

void MemoryStream::Close() {
  if (viewed_)
    viewed_.reset();
  else
    std::free(block_);
  block_ = nullptr;
  capacity_ = size_ = position_ = 0;
}

uint32_t MemoryStream::FillFrom(ByteStream& source, uint32_t count) {
  if (viewed_) Own(size_);
  // Reads straight into the block; what the source says it holds is reserved at once, so that a
  // whole file arrives in one read.
  uint32_t size = source.GetSize();
  uint32_t at = source.GetPosition();
  // A source that cannot tell its size (a file that did not open) gives the error count.
  uint32_t expected = size != kStreamError && at < size ? std::min(count, size - at) : 0;
  uint32_t total = 0;
  while (total < count) {
    uint32_t want = total < expected ? expected - total : std::min(count - total, 1u << 16);
    if (uint64_t(position_) + want > 0xFFFFFFFFu) want = 0xFFFFFFFFu - position_;
    if (want == 0) break;
    uint32_t needed = position_ + want;
    if (needed > capacity_) {
      uint64_t grown = total < expected ? needed : std::max<uint64_t>(needed, uint64_t(capacity_) * 3 / 2);
      Reserve(static_cast<uint32_t>(std::min<uint64_t>(grown, 0xFFFFFFFFu)));
    }
    uint32_t got = source.ReadBytes(block_ + position_, want);
    if (got == 0 || got > want) break;  // more than asked is the error count
    position_ += got;
    size_ = std::max(size_, position_);
    total += got;
    if (got < want) break;
  }
  return total;
}

uint32_t CopyFromStream(ByteStream& destination, ByteStream& source, uint32_t count) {
  if (auto* memory = dynamic_cast<MemoryStream*>(&source)) {
    uint32_t position = memory->GetPosition();
    uint32_t size = memory->GetSize();
    uint32_t n = position < size ? std::min(count, size - position) : 0;
    if (n == 0) return 0;
    uint32_t written = destination.WriteBytes(memory->Data() + position, n);
    memory->SetPosition(position + n);
    return written == kStreamError ? 0 : written;
  }

  if (auto* memory = dynamic_cast<MemoryStream*>(&destination)) return memory->FillFrom(source, count);

  constexpr uint32_t kPiece = 1u << 20;
  auto piece = std::make_unique<uint8_t[]>(std::min(count, kPiece) + 1);
  uint32_t total = 0;
  while (total < count) {
    uint32_t want = std::min(count - total, kPiece);
    uint32_t got = source.ReadBytes(piece.get(), want);
    if (got == 0 || got == kStreamError) break;
    uint32_t put = destination.WriteBytes(piece.get(), got);
    if (put == kStreamError) break;
    total += put;
    if (put < got || got < want) break;
  }
  return total;
}
