/*
 * Builds resource entries and gives modules their base behaviour. CreateEntry offers a type, name
 * and byte block to the classes in EntryClassRegistry and falls back to the plain class when none
 * takes them; the chosen class fills the entry in CreateFromBytes, on top of its own NewEntry. The
 * module methods rest on the EntryCount and EntryAt of a derived module, and their loops need a
 * non-null entry at each index below the count.
 */
#include "peimage/unitResourceDetails.h"

#include "peimage/BlockCopy.h"
#include "platform/FileStream.h"
#include "platform/TextCodec.h"

// Entry classes -------------------------------------------------------------------------------

std::unique_ptr<TResourceDetails> TResourceDetailsClass::NewEntry() const {
  // Passing *this makes Class() of the entry return the descriptor that built it. The entry keeps
  // only a pointer, so the descriptor must outlive it.
  return std::make_unique<TResourceDetails>(*this);
}

std::unique_ptr<TResourceDetails> TResourceDetailsClass::CreateFromBytes(TResourceModule* module, int32_t language,
                                                                         const std::string& name,
                                                                         const std::string& type, int32_t size,
                                                                         const void* bytes) const {
  auto entry = NewEntry();
  entry->Module = module;
  entry->Language = language;
  entry->NameText = name;
  entry->TypeText = type;
  // With a size of zero or less the stream stays empty and bytes is not read, so it may be null
  // then.
  if (size > 0) KeepBytes(*entry->DataStream, static_cast<const uint8_t*>(bytes), static_cast<uint32_t>(size));
  return entry;
}

bool TResourceDetailsClass::AcceptsRcData(const std::string&, int32_t, const void*) const { return false; }
bool TResourceDetailsClass::AcceptsContent(int32_t, const void*) const { return false; }
std::string TResourceDetailsClass::DefaultTypeText() const { return "0"; }

std::unique_ptr<TResourceDetails> TResourceDetailsClass::CreateEmpty(int32_t language, const std::string& name) const {
  auto entry = NewEntry();
  entry->Language = language;
  entry->NameText = name;
  entry->TypeText = DefaultTypeText();
  // Runs after the keys are set, so an override can read them; Module is still null here.
  entry->InitNewContent();
  return entry;
}

TResourceDetails* TResourceDetailsClass::CreateEmpty(TResourceModule& module, int32_t language,
                                                     const std::string& name) const {
  auto owned = NewEntry();
  TResourceDetails* entry = owned.get();
  entry->Module = &module;
  entry->Language = language;
  entry->NameText = name;
  entry->TypeText = DefaultTypeText();
  // The entry was moved into the call, so after a refusal the raw pointer must not be used: the
  // base AddEntry has already destroyed the entry by then.
  if (module.AddEntry(std::move(owned)) < 0) return nullptr;
  entry->InitNewContent();
  return entry;
}

const TResourceDetailsClass& TResourceDetailsClass::Plain() {
  static const TResourceDetailsClass plain;
  return plain;
}

// Entries -------------------------------------------------------------------------------------

TResourceDetails::TResourceDetails(const TResourceDetailsClass& entryClass)
    : DataStream(CreateMemoryStream()), class_(&entryClass) {}

void TResourceDetails::SetNameText(const std::string& text) {
  NameText = text;
  Modified = true;
}

void TResourceDetails::ReplaceContent(ByteStream& stream) {
  // Emptying first keeps no tail of longer old content. The source must be another stream than
  // DataStream, whose bytes are gone before GetSize is asked.
  DataStream->SetSize(0);
  CopyFromStream(*DataStream, stream, stream.GetSize());
}

// Modules -------------------------------------------------------------------------------------

std::unique_ptr<TResourceDetails> TResourceModule::DeleteEntry(int32_t index) {
  // The base has no list to take the entry from, so it only marks the module, notifies the entry
  // and returns null.
  Modified = true;
  if (TResourceDetails* entry = EntryAt(index)) entry->BeforeDelete();
  return nullptr;
}

void TResourceModule::InsertEntry(int32_t, std::unique_ptr<TResourceDetails>) {}

int32_t TResourceModule::AddEntry(std::unique_ptr<TResourceDetails>) { return -1; }

void TResourceModule::WriteToStream(ByteStream&) { throw Exception("Module doesn't support streaming"); }

void TResourceModule::ReadFromStream(ByteStream&) { throw Exception("Module doesn't support streaming"); }

void TResourceModule::WriteToFile(const std::string& fileName) {
  auto stream = OpenFileForWriting(fileName);
  WriteToStream(*stream);
  // Reached only when WriteToStream returns; if it raises, the module and its entries stay marked
  // as modified.
  ClearModified();
}

void TResourceModule::ReadFromFile(const std::string& fileName) {
  auto stream = OpenFileForReading(fileName);
  ReadFromStream(*stream);
}

void TResourceModule::ClearModified() {
  Modified = false;
  for (int32_t i = 0, n = EntryCount(); i < n; ++i) EntryAt(i)->Modified = false;
}

// Two passes let an exact match late in the list win over a language 0 entry before it. With
// languages 0 and 1033 stored, asking for 1033 gives the second entry and asking for 1031 gives
// the first. Texts must match in case, unlike in CompareEntries.
TResourceDetails* TResourceModule::LookupEntry(const std::string& type, const std::string& name,
                                               int32_t language) const {
  const int32_t n = EntryCount();
  for (int32_t i = 0; i < n; ++i) {
    TResourceDetails* entry = EntryAt(i);
    if (entry->Language == language && entry->TypeText == type && entry->NameText == name) return entry;
  }
  for (int32_t i = 0; i < n; ++i) {
    TResourceDetails* entry = EntryAt(i);
    if (entry->Language == 0 && entry->TypeText == type && entry->NameText == name) return entry;
  }
  return nullptr;
}

namespace {

// Numeric keys in ascending value after every named key; named keys in the locale's case-blind order.
int32_t CompareKeys(const std::string& a, const std::string& b) {
  // A negative value means a named key. "9" sorts before "10" because the values are compared,
  // while "10" against "ICON" gives 10 and -1 and so sorts after it.
  int32_t x = NumericValueOf(a);
  int32_t y = NumericValueOf(b);
  if (x >= 0 && y >= 0) return x - y;  // both lie in 0 .. 2^31 - 1: no overflow
  if (x >= 0) return 1;
  if (y >= 0) return -1;
  return CompareTextIgnoreCase(a, b);
}

}  // namespace

// Language takes no part, so entries that differ only in language compare as equal.
int32_t TResourceModule::CompareEntries(const TResourceDetails& a, const TResourceDetails& b) {
  int32_t result = CompareKeys(a.TypeText, b.TypeText);
  return result != 0 ? result : CompareKeys(a.NameText, b.NameText);
}

int32_t NumericValueOf(const std::string& text) {
  if (text.empty()) return -1;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    // Unsigned arithmetic makes an overflow wrap instead of being undefined. "24" gives 2, then 2
    // * 10 + 4 = 24.
    value = value * 10u + static_cast<uint32_t>(c - '0');
  }
  return static_cast<int32_t>(value);
}

std::vector<const TResourceDetailsClass*>& EntryClassRegistry() {
  static std::vector<const TResourceDetailsClass*> registry;
  return registry;
}

namespace {

// A query or constructor of a registered class that raises only ends its step of the search.
template <typename Query>
std::unique_ptr<TResourceDetails> TryClasses(Query query, TResourceModule* module, int32_t language,
                                             const std::string& name, const std::string& type, int32_t size,
                                             const void* bytes) {
  try {
    // The first class in registry order that accepts wins. The try encloses the whole loop, so
    // after a throw the later classes are not asked in this step.
    for (const TResourceDetailsClass* entryClass : EntryClassRegistry())
      if (query(*entryClass)) return entryClass->CreateFromBytes(module, language, name, type, size, bytes);
  } catch (const std::exception&) {
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<TResourceDetails> CreateEntry(TResourceModule* module, int32_t language, const std::string& name,
                                              const std::string& type, int32_t size, const void* bytes) {
  std::unique_ptr<TResourceDetails> entry;
  if (!EntryClassRegistry().empty()) {
    // A type that starts with a digit is first matched by its text alone. Type "10" is shared by
    // many kinds of data, so there the class must also accept the name and bytes.
    if (!type.empty() && type[0] >= '0' && type[0] <= '9') {
      entry = TryClasses(
          [&](const TResourceDetailsClass& c) {
            return c.DefaultTypeText() == type && (type != "10" || c.AcceptsRcData(name, size, bytes));
          },
          module, language, name, type, size, bytes);
    }
    // Reached for named types and for numeric ones that no class took; now the bytes alone decide.
    if (!entry) {
      entry = TryClasses([&](const TResourceDetailsClass& c) { return c.AcceptsContent(size, bytes); }, module,
                         language, name, type, size, bytes);
    }
  }
  // Outside TryClasses, so an exception raised here reaches the caller.
  if (!entry) entry = TResourceDetailsClass::Plain().CreateFromBytes(module, language, name, type, size, bytes);
  return entry;
}
