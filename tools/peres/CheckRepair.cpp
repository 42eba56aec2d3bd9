// `peres check --fix`: the checksum, a dangling certificate entry and the tree's order, repaired
// in one edit of the image.
#include "tools/peres/CheckRepair.h"

#include <algorithm>
#include <utility>

#include "peimage/ResourceEdit.h"
#include "tools/peres/ImageEdit.h"

namespace {

bool Has(const std::vector<Repair>& repairs, const char* code) {
  return std::any_of(repairs.begin(), repairs.end(),
                     [&](const Repair& r) { return std::string(r.Of->Kind->Code) == code; });
}

// Types, then names, then languages, as the loader's binary search takes them; the writer lays
// the tree out in the entries' order.
void SortInLoaderOrder(TPEResourceModule& module) {
  std::stable_sort(module.Entries.begin(), module.Entries.end(), [](const auto& a, const auto& b) {
    if (int order = CompareDirectoryKeys(TypeKeyOf(*a), TypeKeyOf(*b), true); order != 0) return order < 0;
    if (int order = CompareDirectoryKeys(NameKeyOf(*a), NameKeyOf(*b), true); order != 0) return order < 0;
    return (a->Language & 0xFFFF) < (b->Language & 0xFFFF);
  });
}

}  // namespace

std::vector<Repair> RepairsFor(const std::vector<Finding>& findings) {
  std::vector<Repair> repairs;
  for (const Finding& finding : findings) {
    const std::string code = finding.Kind->Code;
    if (code == "PE100") repairs.push_back({&finding, "the resource tree rewritten in the loader's order"});
    if (code == "PE104") repairs.push_back({&finding, "the certificate directory entry cleared"});
    if (code == "PE200") repairs.push_back({&finding, "CheckSum set to the image's checksum"});
  }
  // One rewrite of the tree serves every directory out of order: it is reported once.
  bool tree = false;
  repairs.erase(std::remove_if(repairs.begin(), repairs.end(),
                               [&](const Repair& r) {
                                 if (std::string(r.Of->Kind->Code) != "PE100") return false;
                                 return std::exchange(tree, true);
                               }),
                repairs.end());
  return repairs;
}

void MakeRepairs(const std::string& image, const std::vector<Finding>& findings, const std::vector<Repair>& repairs) {
  for (const Finding& finding : findings)
    if (std::string code = finding.Kind->Code; code == "PE105" || code == "PE106" || code == "PE107" || code == "PE301")
      throw AboutFile(image, EPEException("the image is signed, and check --fix writes no signed image"));
  const bool dangling = Has(repairs, "PE104");
  EditTarget target;
  // The entry names no table, so the edit strips nothing but the entry.
  target.StripSignature = dangling;
  ImageEdit edit(image, target);
  if (Has(repairs, "PE100")) SortInLoaderOrder(edit.Module());
  edit.RepairHeaders(dangling);
  edit.Commit();
}
