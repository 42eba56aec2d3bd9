#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The bytes after an image's sections: a view of the mapped file they lie in, which it keeps
// mapped, or a block of its own. Overlays of installers run to hundreds of megabytes: a view
// costs nothing until a writer sends it, from file to file where the system can.
class OverlayBytes {
public:
  using value_type = uint8_t;
  using const_iterator = const uint8_t*;
  using iterator = const_iterator;

  OverlayBytes() = default;
  explicit OverlayBytes(std::vector<uint8_t> bytes) { *this = std::move(bytes); }
  // `bytes` stay readable while `keeper` lives and nobody writes them.
  OverlayBytes(const uint8_t* bytes, size_t size, std::shared_ptr<const void> keeper)
      : data_(size > 0 ? bytes : nullptr), size_(size), keeper_(std::move(keeper)), view_(size > 0) {}

  OverlayBytes& operator=(std::vector<uint8_t> bytes) {
    auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    size_ = owned->size();
    data_ = size_ > 0 ? owned->data() : nullptr;
    keeper_ = std::move(owned);
    view_ = false;
    return *this;
  }

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool IsView() const { return view_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }

  // Keeps the first `size` bytes (all when there are fewer).
  void Truncate(size_t size) {
    if (size < size_) size_ = size;
    if (size_ == 0) clear();
  }
  void clear() {
    data_ = nullptr;
    size_ = 0;
    keeper_.reset();
    view_ = false;
  }

  friend bool operator==(const OverlayBytes& a, const OverlayBytes& b) { return Same(a, b.data_, b.size_); }
  friend bool operator==(const OverlayBytes& a, const std::vector<uint8_t>& b) { return Same(a, b.data(), b.size()); }

private:
  static bool Same(const OverlayBytes& a, const uint8_t* bytes, size_t size) {
    return a.size_ == size && (size == 0 || std::memcmp(a.data_, bytes, size) == 0);
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::shared_ptr<const void> keeper_;
  bool view_ = false;
};
