/*
 * Reads and writes text values under HKEY_LOCAL_MACHINE. Keys leave here as RegistryKey values and
 * are turned back into an HKEY at each use, with RegistryKey::None standing for a key that could
 * not be opened. Reading and writing check for None and report an empty string or false, so a
 * caller may pass on the result of a failed open. A key that was opened stays open until it is
 * given to Close.
 */
#include "platform/Registry.h"

#include <windows.h>

#include <vector>

namespace {

HKEY ToHandle(RegistryKey key) { return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(key)); }
RegistryKey FromHandle(HKEY handle) { return static_cast<RegistryKey>(reinterpret_cast<std::uintptr_t>(handle)); }

RegistryKey Open(const std::string& path, REGSAM access) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &handle) != ERROR_SUCCESS) return RegistryKey::None;
  return FromHandle(handle);
}

class Win32Registry final : public Registry {
public:
  RegistryKey OpenForReading(const std::string& path) override { return Open(path, KEY_READ); }

  RegistryKey CreateOrOpen(const std::string& path) override {
    HKEY handle = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &handle, &disposition) != ERROR_SUCCESS)
      return RegistryKey::None;
    return FromHandle(handle);
  }

  RegistryKey OpenForWriting(const std::string& path) override { return Open(path, KEY_ALL_ACCESS); }

  std::string ReadText(RegistryKey key, const std::string& valueName) override {
    if (key == RegistryKey::None) return {};
    DWORD type = 0;
    DWORD size = 0;
    // Without a data buffer this call reports only the type and the size in bytes. A value that is
    // missing or not REG_SZ reads as empty text.
    if (RegQueryValueExA(ToHandle(key), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      return {};
    // The value may change between the two calls: ask again with the new size until it fits.
    std::vector<char> data;
    for (;;) {
      data.assign(size, '\0');
      DWORD got = size;
      // got goes in as the room in the buffer and comes back as the bytes stored, or as the size
      // needed on ERROR_MORE_DATA.
      LONG status = RegQueryValueExA(ToHandle(key), valueName.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(data.data()), &got);
      if (status == ERROR_MORE_DATA) {
        size = got;
        continue;
      }
      if (status != ERROR_SUCCESS || type != REG_SZ) return {};
      // A stored value need not end with its NUL: take only the bytes that came back.
      std::string text(data.data(), got);
      // Ends the text at its first NUL: the three bytes 'a', 'b', NUL give "ab". With no NUL, find
      // returns npos and the whole text is kept.
      return text.substr(0, text.find('\0'));
    }
  }

  bool WriteText(RegistryKey key, const std::string& valueName, const std::string& text) override {
    if (key == RegistryKey::None) return false;
    // The size of a REG_SZ value includes its NUL, so "25" is stored as 3 bytes.
    return RegSetValueExA(ToHandle(key), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
  }

  void Close(RegistryKey key) override {
    if (key != RegistryKey::None) RegCloseKey(ToHandle(key));
  }
};

}  // namespace

std::unique_ptr<Registry> CreateSystemRegistry() { return std::make_unique<Win32Registry>(); }
