/*
 * Builds the manual's FINDINGS section: a fixed introduction, then one entry for each kind in the
 * FindingKinds table. A kind added to that table therefore shows up in the page without a change
 * here.
 */
#include "tools/peres/docs/FindingsPage.h"

#include "tools/peres/CheckFindings.h"

namespace {

// As ManualPage's: a backslash is \e, every hyphen a minus sign.
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  return out;
}

}  // namespace

std::string FindingsSection() {
  // This text is roff already, so it must not pass through Roff, which would print its font
  // changes as text.
  std::string page =
      ".SH FINDINGS\n\\fBcheck\\fR prints one line per finding, IMAGE, SEVERITY, CODE, WHERE and MESSAGE separated "
      "by tabs: errors (data the Windows loader cannot reach as meant), then warnings, then notes. It exits 0 when "
      "no finding is above a note, else 1 (and 1 when an image cannot be read at all, with the usual message). "
      "\\fB\\-\\-json\\fR prints [{\"image\", \"findings\": [{\"severity\", \"code\", \"where\", \"message\"}...]}...], "
      "with \"repairs\" and \"written\" under \\fB\\-\\-fix\\fR. \\fB\\-\\-fix\\fR repairs only the findings "
      "marked mechanical below, in one write in place under the usual write safety, and prints a \"fixed\" line for "
      "each (\"would\\-fix\" with \\fB\\-\\-dry\\-run\\fR, which writes nothing); the exit status then counts only "
      "what was left. It writes no signed image.\n";
  for (const FindingKind& kind : FindingKinds()) {
    // The tag line reads CODE SEVERITY: TITLE. Its closing "(mechanical)" is the mark that the
    // introduction refers to when it says what --fix repairs.
    page += ".TP\n.B " + std::string(kind.Code) + " " + SeverityName(kind.Level) + ": " + Roff(kind.Title) +
            (kind.Mechanical ? " (mechanical)" : "") + "\n";
    // The .br starts "Fix:" on a new line but stays inside the indented entry; a .PP would end the
    // indent.
    page += Roff(kind.Meaning) + "\n.br\nFix: " + Roff(kind.Fix) + "\n";
  }
  return page;
}
