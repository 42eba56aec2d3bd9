#pragma once

#include <cstdint>
#include <memory>
#include <string>

// An open key under HKEY_LOCAL_MACHINE. Only the backend that gave it knows what it stands for.
enum class RegistryKey : std::uintptr_t { None = 0 };

// The registry operations of the installation procedure; every path lies under HKEY_LOCAL_MACHINE.
// An operation that cannot be done gives RegistryKey::None (opening) or false (writing).
class Registry {
public:
  virtual ~Registry() = default;

  // An existing key, KEY_READ.
  virtual RegistryKey OpenForReading(const std::string& path) = 0;
  // The key, created with its missing parents when absent: non-volatile, default security, KEY_ALL_ACCESS.
  virtual RegistryKey CreateOrOpen(const std::string& path) = 0;
  // An existing key with full access; never creates it.
  virtual RegistryKey OpenForWriting(const std::string& path) = 0;
  // The text up to the first NUL of a REG_SZ value; the empty text for a missing value, any other
  // type (REG_EXPAND_SZ included) or no key.
  virtual std::string ReadText(RegistryKey key, const std::string& valueName) = 0;
  // Stores a REG_SZ value whose length counts the terminating NUL.
  virtual bool WriteText(RegistryKey key, const std::string& valueName, const std::string& text) = 0;
  virtual void Close(RegistryKey key) = 0;
};

// The operating system's registry (Win32 backend only).
std::unique_ptr<Registry> CreateSystemRegistry();
