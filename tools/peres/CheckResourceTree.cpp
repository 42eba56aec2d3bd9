// `peres check` on the resource tree: its directories' order, names the loader cannot be asked
// for, where the data lies, and what shares the tree's section.
#include <algorithm>
#include <set>

#include "peimage/ResourceEdit.h"
#include "peimage/ResourceKey.h"
#include "tools/peres/CheckFindings.h"
#include "tools/peres/Keys.h"

namespace {

// Checks the shape of the resource tree rather than what its resources hold. Three passes go over
// the decoded entries, for the sort order of each directory, for text names with lower-case
// letters and for data that is unmapped or overlaps; a fourth looks at the section the tree lies
// in and at which other data directories point there. The order check relies on the module keeping
// its entries in tree order, so the entries must not be sorted before it runs. The passes share
// only the finding list they add to.
constexpr int32_t kResourceDirectory = 2;

// The decoder gives the entries in the tree's own order, each directory's items one after
// another; each neighbour must sort after the one before in the directory they share.
void CheckOrder(const TPEResourceModule& module, FindingList& findings) {
  // Holds the directories already reported, so one badly ordered directory gives a single finding,
  // for its first pair out of order.
  std::set<std::string> reported;
  auto report = [&](const std::string& where, const std::string& message) {
    if (reported.insert(where).second) findings.Add("PE100", where, message);
  };
  // Starts at the second entry because each step looks back at the one before; a module with no
  // entry or one has no pair to compare.
  for (size_t i = 1; i < module.Entries.size(); ++i) {
    const TResourceDetails& a = *module.Entries[i - 1];
    const TResourceDetails& b = *module.Entries[i];
    const ResourceKey typeA = TypeKeyOf(a), typeB = TypeKeyOf(b);
    const std::string typeText = KeyText(typeB, true);
    // Two neighbours meet in the directory where their keys first differ. When the types differ,
    // the names and languages lie in separate subdirectories and say nothing about each other's
    // order, hence the `continue`.
    if (!(typeA == typeB)) {
      if (CompareDirectoryKeys(typeA, typeB, true) >= 0)
        report("resource directory of types",
               "type " + typeText + " follows type " + KeyText(typeA, true) + ", which the loader searches after it");
      continue;
    }
    const ResourceKey nameA = NameKeyOf(a), nameB = NameKeyOf(b);
    if (!(nameA == nameB)) {
      if (CompareDirectoryKeys(nameA, nameB, true) >= 0)
        report("resource directory " + typeText,
               "name " + KeyText(nameB, false) + " follows " + KeyText(nameA, false) +
                   ", which the loader searches after it");
      continue;
    }
    // Equal languages are reported as well, since a directory may hold a language once. Only the
    // low 16 bits count: 0x407 before 0x409 passes, 0x409 before 0x407 or before another 0x409
    // does not.
    if ((a.Language & 0xFFFF) >= (b.Language & 0xFFFF))
      report("resource directory " + typeText + "/" + KeyText(nameB, false),
             "language " + std::to_string(b.Language) + " follows " + std::to_string(a.Language));
  }
}

void CheckNames(const TPEResourceModule& module, FindingList& findings) {
  std::set<std::string> reported;
  for (const auto& entry : module.Entries) {
    // Type and name go through one set of texts, so a text used by many entries is reported once,
    // at the first entry that has it. Numeric keys have no letters to check.
    for (const ResourceKey& key : {TypeKeyOf(*entry), NameKeyOf(*entry)}) {
      if (key.IsId || !HasLowerCase(key.Text, true) || !reported.insert(key.Text).second) continue;
      findings.Add("PE101", ResourceWhere(*entry),
                   "the name \"" + key.Text + "\" has lower-case letters, which FindResource never matches");
    }
  }
}

void CheckDataPlaces(const TPEResourceModule& module, FindingList& findings) {
  struct Place {
    uint64_t From, To;
    const TResourceDetails* Entry;
  };
  // Each place is a half-open range, From included and To not. The ends are 64-bit because an RVA
  // plus a size may pass 32 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10.
  std::vector<Place> places;
  for (const auto& entry : module.Entries) {
    if (entry->UnreachableSize > 0) {
      findings.Add("PE102", ResourceWhere(*entry),
                   "its data at RVA " + Hex(entry->DataRva) + " (" + Hex(entry->UnreachableSize) +
                       " bytes) lies outside what the image's sections map");
      continue;
    }
    const uint32_t size = entry->DataStream->GetSize();
    // Empty data covers no bytes and can share none, so it gets no place.
    if (size > 0) places.push_back({entry->DataRva, uint64_t(entry->DataRva) + size, entry.get()});
  }
  // With the places sorted by start, a place overlaps an earlier one exactly when it starts before
  // the furthest end so far. The stable sort keeps tree order among equal starts, so the later
  // entry is the one reported.
  std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.From < b.From; });
  const Place* reach = nullptr;  // of the places so far, the one that reaches furthest
  for (const Place& place : places) {
    // Take 0x1000-0x1100, 0x1010-0x1020 and 0x1080-0x1090: the second and third are both reported
    // against the first. Comparing only with the place just before would miss the third, which
    // starts after the second ends. A place that starts exactly at `reach->To` shares nothing.
    if (reach != nullptr && place.From < reach->To)
      findings.Add("PE103", ResourceWhere(*place.Entry),
                   "its data at RVA " + Hex(place.From) + " (" + Hex(place.To - place.From) +
                       " bytes) shares bytes with the data of " + ResourceWhere(*reach->Entry) + " at RVA " +
                       Hex(reach->From));
    if (reach == nullptr || place.To > reach->To) reach = &place;
  }
}

void CheckSection(const CheckedImage& image, FindingList& findings) {
  TPEResourceModule& module = image.Module;
  // An image may declare fewer directories than sixteen, so the count is tested before the
  // resource directory is asked for.
  if (module.DataDirectoryCount() <= kResourceDirectory) return;
  const uint32_t root = module.DataDirectoryAt(kResourceDirectory).VirtualAddress();
  const int32_t holder = root != 0 ? image.Map.SectionIndexAt(root) : -1;
  // Covers both an image with no resource tree and a tree whose address falls in no section.
  if (holder < 0) return;
  const ImageSectionHeader& h = module.SectionAt(holder)->Header;
  // A tree at RVA 0x5040 in a section that starts at 0x5000 is reported as 0x40 bytes in. `holder`
  // counts from zero, the section numbers in the messages from one.
  if (root != h.VirtualAddress)
    findings.Add("PE202", "data directory 2 (resources)",
                 "the tree starts at RVA " + Hex(root) + ", " + Hex(root - h.VirtualAddress) +
                     " bytes into section " + std::to_string(holder + 1));
  static const char* const kNames[16] = {"exports",       "imports",      "resources",  "exceptions",
                                         "certificates",  "relocations",  "debug",      "architecture",
                                         "global pointer", "TLS",         "load config", "bound imports",
                                         "import address table", "delay imports", "CLR header", "reserved"};
  for (int32_t d = 0; d < module.DataDirectoryCount(); ++d) {
    if (d == kResourceDirectory || d == 4) continue;  // the certificate table's address is a file offset
    const DataDirectoryEntry entry = module.DataDirectoryAt(d);
    // A directory is judged by where it starts; one with no address or no size is absent.
    if (entry.VirtualAddress() == 0 || entry.Size() == 0 || image.Map.SectionIndexAt(entry.VirtualAddress()) != holder)
      continue;
    // The test on `d` keeps the index inside kNames: a directory past the sixteenth is reported by
    // its number alone.
    findings.Add("PE203", "data directory " + std::to_string(d) + (d < 16 ? std::string(" (") + kNames[d] + ")" : ""),
                 "its data at RVA " + Hex(entry.VirtualAddress()) + " lies in section " +
                     std::to_string(holder + 1) + ", which holds the resource tree");
  }
}

}  // namespace

void CheckResourceTree(const CheckedImage& image, FindingList& findings) {
  CheckOrder(image.Module, findings);
  CheckNames(image.Module, findings);
  CheckDataPlaces(image.Module, findings);
  CheckSection(image, findings);
}
