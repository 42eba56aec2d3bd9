#pragma once

#include <string>

// The installation's directories; each ends with a backslash.
struct InstallDirectories {
  std::string CommonFilesDir;
  std::string SharedLibraryDir;
  std::string CurriculumDir;
  std::string ModuleDir;
  std::string ModuleConfigDir;
  std::string ModuleImageDir;
};

// From the platform's and the curriculum system's "DiretorioInstalacao" values and the suffix.
InstallDirectories BuildInstallDirectories(const std::string& platformDir, const std::string& curriculumDir,
                                           const std::string& installSuffix);
