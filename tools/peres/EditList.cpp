/*
 * Runs a list of edits against one loaded image and commits once at the end. RunEdits builds the
 * ImageEdit, hands each edit in turn to Apply, which dispatches on the variant's type, and on
 * request puts the edit's typed text in front of a failure message. Later edits see the changes of
 * earlier ones, since they share the same module.
 */
#include "tools/peres/EditList.h"

#include "tools/peres/CommandLine.h"
#include "tools/peres/ErrorMessage.h"

namespace {

// Merges several lambdas into one callable whose overloads std::visit chooses between; a variant
// alternative without a matching lambda fails to compile.
template <typename... Kinds>
struct Overloaded : Kinds... {
  using Kinds::operator()...;
};
template <typename... Kinds>
Overloaded(Kinds...) -> Overloaded<Kinds...>;

void Apply(ImageEdit& image, const Edit& edit) {
  std::visit(Overloaded{
                 [&](const SetResourceEdit& e) { ApplySetResource(image, e); },
                 [&](const DeleteEdit& e) { ApplyDelete(image, e); },
                 [&](const ImportEdit& e) { ApplyImport(image, e); },
                 [&](const IconEdit& e) { ApplyIcon(image, e); },
                 [&](const VersionEdit& e) { ApplyVersion(image, e); },
                 [&](const ManifestEdit& e) { ApplyManifest(image, e); },
                 [&](const StringEdit& e) { ApplyString(image, e); },
             },
             edit.What);
}

}  // namespace

int RunEdits(const std::string& image, const EditTarget& target, const std::vector<Edit>& edits, bool nameEdits,
             std::shared_ptr<const std::vector<uint8_t>> made) {
  ImageEdit edit = made ? ImageEdit(image, target, std::move(made)) : ImageEdit(image, target);
  for (const Edit& e : edits) {
    if (!nameEdits) {
      Apply(edit, e);
      continue;
    }
    // The image is left unwritten: the edit, and with it the lock, ends unwritten.
    try {
      Apply(edit, e);
    } catch (const UsageError& failed) {
      throw UsageError(e.Text + ": " + failed.what());
    } catch (Exception& failed) {
      // The message is changed in place and rethrown with a bare throw, which keeps the
      // exception's dynamic type for the caller.
      failed.Message = e.Text + ": " + LowerInitial(failed.Message);
      failed.About(image);
      throw;
    } catch (const std::exception& failed) {
      throw AboutFile(image, Exception(e.Text + ": " + LowerInitial(failed.what())));
    }
  }
  return edit.Commit();
}

int RunEdit(const std::string& image, const EditTarget& target, decltype(Edit::What) what) {
  // The text can be empty because nameEdits keeps its default of false, so it is not put in any
  // message.
  return RunEdits(image, target, {{"", std::move(what)}});
}
