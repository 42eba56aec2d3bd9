/*
 * Turns edit options, each with its values, into the list of edits that RunEdits applies. EditsOf
 * walks the words once, carrying the current language forward and letting a group option amend the
 * edit before it. Files are read and keys parsed during this walk, so a bad argument fails before
 * an image is opened.
 */
#include "tools/peres/EditWords.h"

#include "peimage/Utf8Text.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ErrorMessage.h"

// Values are joined with single spaces and not quoted, so the text serves messages and cannot be
// split back into words reliably.
std::string EditWords::Text() const {
  std::string text = Option;
  for (const std::string& value : Values) text += " " + value;
  return text;
}

namespace {

std::optional<std::string> ValueAt(const EditWords& w, size_t index) {
  if (index < w.Values.size()) return w.Values[index];
  return std::nullopt;
}

// Each version option becomes an edit with a single change; several options build up the result
// because they are applied one after another to the same module.
VersionEdit VersionOf(const EditWords& w, std::optional<int32_t> language) {
  VersionEdit e;
  e.Changes.Language = language;
  // `at` throws std::out_of_range when the value is absent, which EditsOf turns into "too few
  // values".
  const std::string& value = w.Values.at(0);
  if (w.Option == "--file-version")
    e.Changes.FileVersion = VersionArgument(value, "--file-version");
  else if (w.Option == "--product-version")
    e.Changes.ProductVersion = VersionArgument(value, "--product-version");
  else if (w.Option == "--version-string")
    e.Changes.Strings.push_back(VersionStringArgument(value, "--version-string"));
  else
    e.Changes.RemovedStrings.push_back(Utf8ToUtf16(value, "the --remove-version-string KEY"));
  return e;
}

StringEdit StringOf(const std::string& typed, std::optional<int32_t> language) {
  // Split at the first "=", so "7=a=b" sets string 7 to "a=b" and "7=" gives an empty text.
  const size_t equals = typed.find('=');
  if (equals == std::string::npos || equals == 0) throw UsageError("ID=TEXT is expected");
  return MakeStringEdit(typed.substr(0, equals), typed.substr(equals + 1), language);
}

}  // namespace

std::vector<Edit> EditsOf(const std::vector<EditWords>& words) {
  std::vector<Edit> edits;
  // Unset until the first --language. It reaches icon, version, manifest and string edits; --set
  // and --delete take a language among their own values.
  std::optional<int32_t> language;
  for (const EditWords& w : words) {
    const std::string& o = w.Option;
    try {
      if (o == "--language") {
        language = LanguageKey(w.Values.at(0));
      } else if (o == "--group") {
        IconEdit* icon = edits.empty() ? nullptr : std::get_if<IconEdit>(&edits.back().What);
        // The icon must be the last edit in the list, and a second --group for it is refused. A
        // --language in between does no harm, as it adds no edit.
        if (icon == nullptr || icon->Group) throw UsageError("--group names the group of the --icon just before it");
        icon->Group = NameKey(w.Values.at(0));
        // The group joins the icon's text, so a failure while applying names both options.
        edits.back().Text += " " + w.Text();
      } else if (o == "--set") {
        TypedKey key{w.Values.at(0), w.Values.at(1), w.Values.at(2)};
        edits.push_back({w.Text(), MakeSetResourceEdit(key, w.Values.at(3), false, false)});
      } else if (o == "--delete") {
        // Missing values stay nullopt and widen the deletion: one value deletes the whole type,
        // two delete each language of the name.
        edits.push_back({w.Text(), MakeDeleteEdit(w.Values.at(0), ValueAt(w, 1), ValueAt(w, 2), false)});
      } else if (o == "--import") {
        edits.push_back({w.Text(), MakeImportEdit(w.Values.at(0))});
      } else if (o == "--icon") {
        edits.push_back({w.Text(), MakeIconEdit(w.Values.at(0), std::nullopt, language)});
      } else if (o == "--file-version" || o == "--product-version" || o == "--version-string" ||
                 o == "--remove-version-string") {
        edits.push_back({w.Text(), VersionOf(w, language)});
      } else if (o == "--manifest") {
        edits.push_back({w.Text(), MakeManifestEdit(w.Values.at(0), "", language)});
      } else if (o == "--execution-level") {
        // A level after --manifest is a separate edit, applied to the manifest which that earlier
        // edit stored.
        edits.push_back({w.Text(), MakeManifestEdit(std::nullopt, w.Values.at(0), language)});
      } else if (o == "--string") {
        edits.push_back({w.Text(), StringOf(w.Values.at(0), language)});
      } else {
        throw UsageError("unknown edit");
      }
    } catch (const UsageError& failed) {
      // A new UsageError is thrown so that the caller still sees a usage fault, now led by the
      // option it came from.
      throw UsageError(w.Text() + ": " + failed.what());
    } catch (const std::out_of_range&) {
      throw UsageError(w.Text() + ": too few values");
    } catch (Exception& failed) {
      failed.Message = w.Text() + ": " + LowerInitial(failed.Message);
      throw;
    }
  }
  return edits;
}
