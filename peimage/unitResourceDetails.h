#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/MemoryStream.h"

class TResourceModule;
class TResourceDetails;

// The operations that belong to an entry class rather than to an entry: its two constructors and
// its three queries. A specialised entry class derives from this descriptor and overrides them.
class TResourceDetailsClass {
public:
  virtual ~TResourceDetailsClass() = default;

  // Slot 0: sets the keys and copies `size` bytes into a new DataStream, left at its end.
  virtual std::unique_ptr<TResourceDetails> CreateFromBytes(TResourceModule* module, int32_t language,
                                                            const std::string& name, const std::string& type,
                                                            int32_t size, const void* bytes) const;
  // Slots 3 to 5.
  virtual bool AcceptsRcData(const std::string& name, int32_t size, const void* bytes) const;
  virtual bool AcceptsContent(int32_t size, const void* bytes) const;
  virtual std::string DefaultTypeText() const;
  // Slot 6 without a module: the caller owns the new entry.
  std::unique_ptr<TResourceDetails> CreateEmpty(int32_t language, const std::string& name) const;
  // Slot 6 with a module: the entry is added with AddEntry and the module owns it; null when the
  // module keeps no list of its own.
  TResourceDetails* CreateEmpty(TResourceModule& module, int32_t language, const std::string& name) const;

  static const TResourceDetailsClass& Plain();  // the class of TResourceDetails itself

protected:
  // A new entry of this class with no bytes and no keys set.
  virtual std::unique_ptr<TResourceDetails> NewEntry() const;
};

// One resource entry: keys (type text, name text, language) and its bytes.
class TResourceDetails {
public:
  explicit TResourceDetails(const TResourceDetailsClass& entryClass = TResourceDetailsClass::Plain());
  virtual ~TResourceDetails() = default;
  TResourceDetails(const TResourceDetails&) = delete;
  TResourceDetails& operator=(const TResourceDetails&) = delete;

  const TResourceDetailsClass& Class() const { return *class_; }

  virtual void InitNewContent() {}                   // slot 1
  virtual void SetNameText(const std::string& text);  // slot 2
  virtual void BeforeDelete() {}                     // slot 7
  virtual void ReplaceContent(ByteStream& stream);   // slot 8

  TResourceModule* Module = nullptr;  // not owned
  std::unique_ptr<MemoryStream> DataStream;
  uint32_t CodePage = 0;
  int32_t Language = 0;
  std::string NameText;
  std::string TypeText;
  uint32_t DirectoryVersion = 0;
  uint32_t Characteristics = 0;
  bool Modified = false;
  // Decoding could not hold a stored type or name exactly in the key texts (the ANSI code page
  // lacks a character): the entry cannot be written back without renaming it.
  bool InexactKeys = false;
  // The key is a stored name even where its text reads as a number (ResourceKey.h); false: the
  // text alone tells, as it does for the installer's keys.
  bool TypeNamed = false;
  bool NameNamed = false;
  // Where the data entry points (decoded as the loader reads), and the size it gives when no
  // section maps those bytes whole (TPEModuleOptions::KeepUnreachableData); the entry then has none.
  uint32_t DataRva = 0;
  uint32_t UnreachableSize = 0;

private:
  const TResourceDetailsClass* class_;
};

// The abstract holder of entries; its virtual operations keep their slot order.
class TResourceModule {
public:
  TResourceModule() = default;
  virtual ~TResourceModule() = default;
  TResourceModule(const TResourceModule&) = delete;
  TResourceModule& operator=(const TResourceModule&) = delete;

  virtual int32_t EntryCount() const = 0;                           // slot 0
  virtual TResourceDetails* EntryAt(int32_t index) const = 0;        // slot 1
  // Slot 2: marks the module and runs the entry's BeforeDelete; a module with a list also takes
  // the entry out and hands it to the caller.
  virtual std::unique_ptr<TResourceDetails> DeleteEntry(int32_t index);
  virtual void InsertEntry(int32_t index, std::unique_ptr<TResourceDetails> entry);  // slot 3
  virtual int32_t AddEntry(std::unique_ptr<TResourceDetails> entry);  // slot 4; -1 when not added
  virtual int32_t IndexOfEntry(const TResourceDetails* entry) const = 0;  // slot 5
  virtual void WriteToStream(ByteStream& stream);                      // slot 6
  virtual void ReadFromStream(ByteStream& stream);                     // slot 7
  virtual void WriteToFile(const std::string& fileName);               // slot 8
  virtual void ReadFromFile(const std::string& fileName);              // slot 9
  virtual void SortEntries() {}                                        // slot 10

  void ClearModified();
  // Exact keys first; then the same type and name in language 0.
  TResourceDetails* LookupEntry(const std::string& type, const std::string& name, int32_t language) const;
  static int32_t CompareEntries(const TResourceDetails& a, const TResourceDetails& b);

  bool Modified = false;
};

// The decimal value of an all-digit text in wrapping signed 32-bit arithmetic; -1 otherwise.
int32_t NumericValueOf(const std::string& text);

// The entry classes CreateEntry consults, in order. Empty in this system.
std::vector<const TResourceDetailsClass*>& EntryClassRegistry();

// The factory through which decoding creates every entry.
std::unique_ptr<TResourceDetails> CreateEntry(TResourceModule* module, int32_t language, const std::string& name,
                                              const std::string& type, int32_t size, const void* bytes);
