/*
 * Keeps keys in a map from normalised path to named values, and hands out numbered handles that
 * lead back to a path and a write permission. Opening logs the call, checks for refusals and then
 * records a handle; reads and writes look the handle up first, so they work only between an open
 * and its Close. Log lines carry the path as the caller spelled it, while lookups and refusals use
 * the normalised form. Value names, unlike paths, compare with exact case.
 */
#include "MemoryRegistry.h"

#include <algorithm>

std::string MemoryRegistry::Normal(const std::string& path) {
  std::string normal = path;
  while (!normal.empty() && normal.back() == '\\') normal.pop_back();
  // Folds ASCII letters only: "SOFTWARE\\Varelo\\" becomes "software\\varelo".
  std::transform(normal.begin(), normal.end(), normal.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return normal;
}

void MemoryRegistry::AddKey(const std::string& path) {
  // A key's parents exist with it, as in the real registry.
  std::string normal = Normal(path);
  // For a\b\c this adds a and then a\b; indexing creates a missing key and leaves the values of an
  // existing one alone.
  for (auto at = normal.find('\\'); at != std::string::npos; at = normal.find('\\', at + 1))
    keys_[normal.substr(0, at)];
  keys_[normal];
}

void MemoryRegistry::SetText(const std::string& path, const std::string& valueName, const std::string& text,
                             uint32_t type) {
  SetRaw(path, valueName, type, text + '\0');
}

void MemoryRegistry::SetRaw(const std::string& path, const std::string& valueName, uint32_t type, std::string data) {
  AddKey(path);
  keys_[Normal(path)][valueName] = Value{type, std::move(data)};
}

void MemoryRegistry::RefuseWrite(const std::string& path, const std::string& valueName) {
  // WriteText builds the same path, bar and name string, so the two spellings must stay in step.
  refusedWrites_.insert(Normal(path) + '|' + valueName);
}

std::optional<MemoryRegistry::Value> MemoryRegistry::ValueOf(const std::string& path,
                                                             const std::string& valueName) const {
  auto key = keys_.find(Normal(path));
  if (key == keys_.end()) return std::nullopt;
  auto value = key->second.find(valueName);
  if (value == key->second.end()) return std::nullopt;
  return value->second;
}

RegistryKey MemoryRegistry::NewHandle(const std::string& normalPath, bool writable) {
  // Numbers go up and are not reused, so a closed handle cannot come to mean another key.
  std::uintptr_t handle = nextHandle_++;
  open_[handle] = OpenKeyState{normalPath, writable};
  return static_cast<RegistryKey>(handle);
}

RegistryKey MemoryRegistry::Open(const std::string& path, bool writable, const char* operation) {
  log_.push_back(std::string(operation) + " " + path);
  std::string normal = Normal(path);
  // A refused key and a missing one look the same to the caller.
  if (refusedOpens_.count(normal) || !keys_.count(normal)) return RegistryKey::None;
  return NewHandle(normal, writable);
}

RegistryKey MemoryRegistry::OpenForReading(const std::string& path) { return Open(path, false, "read"); }

RegistryKey MemoryRegistry::OpenForWriting(const std::string& path) { return Open(path, true, "write"); }

RegistryKey MemoryRegistry::CreateOrOpen(const std::string& path) {
  log_.push_back("create " + path);
  std::string normal = Normal(path);
  if (refusedCreates_.count(normal)) return RegistryKey::None;
  AddKey(path);
  return NewHandle(normal, true);
}

std::string MemoryRegistry::ReadText(RegistryKey key, const std::string& valueName) {
  auto state = open_.find(static_cast<std::uintptr_t>(key));
  if (state == open_.end()) return {};
  log_.push_back("get " + valueName);
  auto& values = keys_[state->second.Path];
  auto value = values.find(valueName);
  if (value == values.end() || value->second.Type != kRegSz) return {};
  const std::string& data = value->second.Data;
  // Data without a NUL comes back whole, since find then gives npos.
  return data.substr(0, data.find('\0'));
}

bool MemoryRegistry::WriteText(RegistryKey key, const std::string& valueName, const std::string& text) {
  auto state = open_.find(static_cast<std::uintptr_t>(key));
  if (state == open_.end()) return false;
  log_.push_back("set " + valueName + "=" + text);
  // The attempt is already logged here, so tests see refused writes too.
  if (!state->second.Writable || refusedWrites_.count(state->second.Path + '|' + valueName)) return false;
  keys_[state->second.Path][valueName] = Value{kRegSz, text + '\0'};
  return true;
}

void MemoryRegistry::Close(RegistryKey key) {
  log_.push_back("close");
  open_.erase(static_cast<std::uintptr_t>(key));
}
