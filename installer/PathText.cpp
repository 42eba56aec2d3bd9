/*
 * Cuts Windows paths apart as text, without asking the file system, and derives the install suffix
 * from the executable's own name.
 */
#include "installer/PathText.h"

namespace {

std::string::size_type LastSeparator(const std::string& path) { return path.find_last_of("\\:"); }

}  // namespace

std::string FileNameOf(const std::string& path) {
  auto at = LastSeparator(path);
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string WithoutExtension(const std::string& name) { return name.substr(0, name.rfind('.')); }

std::string ParentOf(const std::string& path) {
  auto at = LastSeparator(path);
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string InstallSuffixOf(const std::string& ownModulePath) {
  constexpr std::string::size_type kFirst = 14, kLength = 40;
  std::string name = WithoutExtension(FileNameOf(ownModulePath));
  // A bare name of 14 characters or fewer gives an empty suffix; one of 20 gives its last 6.
  return name.size() <= kFirst ? std::string() : name.substr(kFirst, kLength);
}
