/*
 * Gives the platform tests paths in the test directory, with removal at scope end, and whole-file
 * text access.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform_test {

inline std::string TempPath(const std::string& name) { return ::testing::TempDir() + "tramevo-platform-" + name; }

// Removes the files and directories a test made, also when it fails.
struct Scratch {
  std::vector<std::string> paths;
  // Also clears what an earlier run left under this name. Returns a copy, as a reference into
  // paths would dangle once a later Add reallocates it.
  std::string Add(const std::string& name) {
    paths.push_back(TempPath(name));
    std::error_code ignored;
    std::filesystem::remove_all(paths.back(), ignored);
    return paths.back();
  }
  ~Scratch() {
    std::error_code ignored;
    for (const auto& path : paths) std::filesystem::remove_all(path, ignored);
  }
};

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Makes a failed comparison readable when the file is absent.
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace platform_test
