#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peimage/HexText.h"
#include "peimage/ImageAddressMap.h"
#include "peimage/unitPEFile.h"

// What `peres check` reports: places where Windows reads an image other than its maker meant.

enum class Severity { Error, Warning, Note };
const char* SeverityName(Severity severity);  // "error", "warning", "note"

// One kind of finding, as the manual documents it.
struct FindingKind {
  const char* Code;  // "PE100"
  Severity Level;
  const char* Title;
  const char* Meaning;
  const char* Fix;
  bool Mechanical;  // --fix repairs it
};

// Every kind, in the order of their codes: errors, then warnings, then notes.
const std::vector<FindingKind>& FindingKinds();

struct Finding {
  const FindingKind* Kind;
  std::string Where;    // "resource 14/MAIN/1033", "data directory 4", "section 2 .rsrc"
  std::string Message;  // lower case, without a final stop
};

// The image a check reads: read with ReadImageToCheck, so that its file's bytes are at hand.
struct CheckedImage {
  TPEResourceModule& Module;
  const ImageAddressMap& Map;
};

class FindingList {
public:
  void Add(const char* code, std::string where, std::string message);
  // Errors first, then warnings, then notes; each in the order found.
  std::vector<Finding> Sorted() const;

private:
  std::vector<Finding> findings_;
};

// The checks, one file each.
void CheckHeaders(const CheckedImage& image, FindingList& findings);       // CheckHeaders.cpp
void CheckCertificates(const CheckedImage& image, FindingList& findings);  // CheckCertificates.cpp
void CheckResourceTree(const CheckedImage& image, FindingList& findings);  // CheckResourceTree.cpp
void CheckResourceData(const CheckedImage& image, FindingList& findings);  // CheckResourceData.cpp

// Every check on the image, sorted.
std::vector<Finding> CheckImage(TPEResourceModule& module);

// "resource TYPE/NAME/LANGUAGE" with the keys as `list` prints them.
std::string ResourceWhere(const TResourceDetails& entry);
