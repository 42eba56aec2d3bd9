#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Registry.h"

// An in-memory HKEY_LOCAL_MACHINE. Key paths compare as Windows compares them: case-insensitively,
// a trailing backslash ignored. It can be told to refuse an open, a create or a value write, and it
// logs every operation so that tests can check their order.
class MemoryRegistry final : public Registry {
public:
  static constexpr uint32_t kRegSz = 1;
  static constexpr uint32_t kRegExpandSz = 2;

  struct Value {
    uint32_t Type;
    std::string Data;  // as stored: a REG_SZ value written through the API ends with its NUL
  };

  void AddKey(const std::string& path);
  // Adds the key when missing; stores `text` with its terminating NUL.
  void SetText(const std::string& path, const std::string& valueName, const std::string& text,
               uint32_t type = kRegSz);
  void SetRaw(const std::string& path, const std::string& valueName, uint32_t type, std::string data);
  void RefuseOpen(const std::string& path) { refusedOpens_.insert(Normal(path)); }
  void RefuseCreate(const std::string& path) { refusedCreates_.insert(Normal(path)); }
  void RefuseWrite(const std::string& path, const std::string& valueName);

  bool HasKey(const std::string& path) const { return keys_.count(Normal(path)) != 0; }
  std::optional<Value> ValueOf(const std::string& path, const std::string& valueName) const;
  std::size_t KeyCount() const { return keys_.size(); }
  std::size_t OpenKeyCount() const { return open_.size(); }
  const std::vector<std::string>& Log() const { return log_; }

  RegistryKey OpenForReading(const std::string& path) override;
  RegistryKey CreateOrOpen(const std::string& path) override;
  RegistryKey OpenForWriting(const std::string& path) override;
  std::string ReadText(RegistryKey key, const std::string& valueName) override;
  bool WriteText(RegistryKey key, const std::string& valueName, const std::string& text) override;
  void Close(RegistryKey key) override;

private:
  struct OpenKeyState {
    std::string Path;
    bool Writable;
  };
  static std::string Normal(const std::string& path);
  RegistryKey Open(const std::string& path, bool writable, const char* operation);
  RegistryKey NewHandle(const std::string& normalPath, bool writable);

  std::map<std::string, std::map<std::string, Value>> keys_;
  std::set<std::string> refusedOpens_, refusedCreates_, refusedWrites_;
  std::map<std::uintptr_t, OpenKeyState> open_;
  std::uintptr_t nextHandle_ = 0x100;
  std::vector<std::string> log_;
};
