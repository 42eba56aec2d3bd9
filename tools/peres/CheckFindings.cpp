// The kinds of finding `peres check` reports, and the list it gathers them in.
#include "tools/peres/CheckFindings.h"

#include <algorithm>

#include "tools/peres/Keys.h"

// Returns string literals, so the caller may keep the pointer and must not free it.
const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Note: return "note";
  }
  // Reached just for a value that is none of the enumerators, such as one made by a cast; it keeps
  // the function from ending without a result.
  return "";
}

// The table is the one source of what a code means. FindingList::Add looks a code up here and
// stores the address of its row, so rows must keep their place in memory: the vector is built
// once, returned as const and lives until the program ends. The codes are also compared as plain
// strings by the repairs, so renaming one here means changing the checks that report it and the
// repair code along with it.
const std::vector<FindingKind>& FindingKinds() {
  using S = Severity;
  // Each row fills FindingKind by position: code, severity, title, meaning, fix, and whether --fix
  // repairs it. That last flag is true for PE100, PE104 and PE200, the three codes RepairsFor
  // turns into repairs, and the two places have to agree. Neighbouring string literals are joined
  // without a separator, so a literal that continues on the next line must carry its own space.
  static const std::vector<FindingKind> kinds = {
      {"PE100", S::Error, "resource directory out of order",
       "The entries of a resource directory are not in the order the loader's binary search needs (names in "
       "ordinal UTF-16 order, then identifiers ascending; languages ascending; no key twice): FindResource may "
       "miss entries.",
       "peres check --fix rewrites the tree in the loader's order (other edits keep the order they find).", true},
      {"PE101", S::Error, "lower-case resource name",
       "A type or name stored with lower-case letters: the loader upper-cases the name it is asked for, so "
       "FindResource never finds it by name.",
       "Take the data out (peres extract), delete the entry (peres delete) and set it anew under the upper-case "
       "name (peres set).",
       false},
      {"PE102", S::Error, "resource data the image does not map",
       "A data entry points outside every section, or past the end of the section's mapped range: loading the "
       "resource fails or reads other bytes.",
       "Rebuild the resource with the tool that made the image, or set it anew with peres set.", false},
      {"PE103", S::Error, "overlapping resource data",
       "Two data entries share bytes: editing one changes the other, and an edit by another tool may cut both.",
       "Set the entries anew (peres set); every peres write gives each entry its own bytes.", false},
      {"PE104", S::Error, "certificate entry outside the file",
       "Data directory 4 names a certificate table that runs past the end of the file (a tool cut the file and "
       "left the entry): signtool can neither sign nor remove it (0x800700C1).",
       "peres check --fix clears the entry; then sign the image anew.", true},
      {"PE105", S::Error, "certificate table not at the end",
       "The certificate table does not lie after the sections' data, ending the file: Windows hashes and "
       "verifies such a signature wrongly, and signing tools refuse it.",
       "Strip the signature (an edit with --strip-signature) and sign anew.", false},
      {"PE106", S::Error, "certificate table not aligned",
       "The certificate table does not start on an 8-byte boundary, as WIN_CERTIFICATE records must.",
       "Strip the signature and sign anew.", false},
      {"PE107", S::Error, "certificate records do not fill the table",
       "The WIN_CERTIFICATE records do not fill the certificate table exactly: a record runs past it, is shorter "
       "than its header, or bytes after the last record belong to none.",
       "Strip the signature and sign anew.", false},
      {"PE108", S::Error, "icon or cursor group names a missing picture",
       "An RT_GROUP_ICON or RT_GROUP_CURSOR entry names an RT_ICON or RT_CURSOR that the image does not hold, "
       "or is no group record: LoadIcon and LoadCursor fail for it.",
       "Set the group anew from a .ico file with peres set-icon.", false},
      {"PE109", S::Error, "version resource does not parse",
       "The RT_VERSION resource is not a well-formed VS_VERSIONINFO tree: GetFileVersionInfo and Explorer show "
       "no version, or a wrong one.",
       "Write the version anew with peres set-version (after peres delete of the broken one).", false},
      {"PE110", S::Error, "manifest not well-formed",
       "The RT_MANIFEST resource is not well-formed XML with an <assembly> root in the manifest namespace: "
       "Windows refuses to start the program (side-by-side configuration error) or ignores the manifest.",
       "Correct the XML and store it with peres set-manifest, which refuses a manifest that is not well-formed.",
       false},
      {"PE111", S::Error, "string block not 16 counted strings",
       "An RT_STRING entry is not 16 counted UTF-16 strings: a length runs past the entry, or bytes that are "
       "not padding follow the sixteenth string; LoadString reads wrong strings.",
       "Set the strings anew with peres set-string, or rebuild the block.", false},
      {"PE200", S::Warning, "checksum differs",
       "The CheckSum field differs from the image's checksum (a 0 counts only for a DLL or driver, which the "
       "loader and security scanners check): a tool changed the image without updating it.",
       "peres check --fix writes the right checksum; any peres edit does too.", true},
      {"PE201", S::Warning, "data past a section's VirtualSize",
       "A section's raw data holds bytes other than zeros past its VirtualSize: the loader maps none of them, "
       "so whatever a tool put there is not in the loaded image.",
       "Make the section's VirtualSize cover its data, or move the data into the section.", false},
      {"PE202", S::Warning, "resource tree not at its section's start",
       "The resource directory does not start where its section starts. The loader reads it, but tools that "
       "take the section as the tree (and older versions of this one) read it wrongly.",
       "Nothing the loader needs; relinking the image puts the tree at its section's start.", false},
      {"PE203", S::Warning, "other data inside the resource section",
       "Another data directory (imports, debug data, ...) lies inside the section that holds the resource "
       "tree: resource editors that rebuild the section whole destroy it.",
       "Nothing to fix for peres, which keeps such data where it is; other tools may not.", false},
      {"PE204", S::Warning, "SizeOfHeaders too small",
       "SizeOfHeaders is smaller than the DOS header, PE headers and section table it must hold: tools that "
       "copy SizeOfHeaders bytes lose part of the section table.",
       "Rebuild the image; peres never shrinks SizeOfHeaders.", false},
      {"PE205", S::Warning, "relocations overrun their section",
       "The base relocation directory, or a relocation block in it, runs past its section's mapped range or "
       "past the directory: the loader may read other bytes as relocations.",
       "Rebuild the image with the linker.", false},
      {"PE300", S::Note, "overlay",
       "Bytes after the sections' data (an installer's payload, debug data): tools that rewrite the image may "
       "move or drop them.",
       "Nothing, if the bytes are meant; peres keeps them (--keep-layout refuses an edit that moves them).", false},
      {"PE301", S::Note, "signature present",
       "The image carries an Authenticode signature. peres check reads its records but does not verify it; "
       "any resource edit invalidates it.",
       "Verify it with osslsigncode verify; sign again after an edit.", false},
      {"PE302", S::Note, "16-bit PNG icon picture",
       "An RT_ICON picture is a PNG of 16 bits per channel, which Windows does not draw.",
       "peres set-icon stores such a picture with 8 bits per channel.", false},
      {"PE303", S::Note, "version strings disagree with the fixed info",
       "The FileVersion or ProductVersion string names a version other than the fixed info's: Explorer shows "
       "one, GetFileVersionInfo callers may read the other.",
       "peres set-version --file-version / --product-version sets both.", false},
  };
  // Handing out a reference is sound because the static outlives each call, and a pointer to a row
  // stays good for as long as a finding holds it.
  return kinds;
}

// Turns a code, a place and a message into a finding that points at its row in the table. The
// search is linear and compares text, not pointers, so the caller may pass any string equal to the
// code. The code has to be in the table: one without a row adds nothing to the list. The strings
// are taken by value, which lets the message be changed here and then moved into the finding.
void FindingList::Add(const char* code, std::string where, std::string message) {
  // The library's sentences begin with a capital ("The ..."); a finding's message, as an error's,
  // does not. A name that starts the message (SizeOfHeaders, RT_ICON) keeps its case.
  const size_t word = std::min(message.find(' '), message.size());
  // The first word counts as a plain capitalised word when it has at least two letters, one
  // capital followed by small letters to its end. "The table" gives a word of 3 and becomes "the
  // table"; "SizeOfHeaders is" fails at its inner O. A message without a space is one word,
  // because npos is cut to the length. An empty message gives 0, so the length test comes first
  // and keeps message[0] from being looked at.
  const bool capitalised = word > 1 && message[0] >= 'A' && message[0] <= 'Z' &&
                           std::all_of(message.begin() + 1, message.begin() + word, [](char c) { return c >= 'a' && c <= 'z'; });
  // Shifts by the fixed distance between the two ASCII alphabets, 'T' (84) to 't' (116), which
  // does not depend on the locale.
  if (capitalised) message[0] = static_cast<char>(message[0] - 'A' + 'a');
  for (const FindingKind& kind : FindingKinds())
    if (std::string(kind.Code) == code) {
      // Both strings are moved from here, which is fine because the return leaves the loop before
      // they could be used again.
      findings_.push_back({&kind, std::move(where), std::move(message)});
      return;
    }
}

// Works on a copy, so the list keeps the order in which the checks added their findings and more
// can be added afterwards.
std::vector<Finding> FindingList::Sorted() const {
  std::vector<Finding> sorted = findings_;
  // The enumerators are declared Error, Warning, Note, so a smaller value is more severe, and
  // reordering them would reorder the report. The sort has to be stable to keep the order found
  // within a severity: PE200, PE201, PE300, PE104 comes out as PE104, PE200, PE201, PE300.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Finding& a, const Finding& b) { return a.Kind->Level < b.Kind->Level; });
  return sorted;
}

// The key text comes from EntryKeyOf, so a place in a finding and a key built from the same entry
// elsewhere read alike.
std::string ResourceWhere(const TResourceDetails& entry) {
  return "resource " + EntryKeyOf(entry).Text();
}
