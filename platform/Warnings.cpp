/*
 * Hands warnings to one sink shared by the whole process; until one is set, they are dropped.
 */
#include "platform/Warnings.h"

namespace {

WarningSink sink = nullptr;

}  // namespace

void SetWarningSink(WarningSink to) { sink = to; }

void PlatformWarning(const std::string& file, const std::string& message) {
  if (sink != nullptr) sink(file, message);
}

void WarnAboutOtherNames(const std::string& target, uint32_t otherNames) {
  if (otherNames == 0) return;
  // A count of 1 reads "1 other name", 2 reads "2 other names".
  PlatformWarning(target, "it had " + std::to_string(otherNames) + " other name" + (otherNames > 1 ? "s" : "") +
                  " (hard links), which keep its old content");
}
