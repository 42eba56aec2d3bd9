#include "installer/InstallDirectories.h"

InstallDirectories BuildInstallDirectories(const std::string& platformDir, const std::string& curriculumDir,
                                           const std::string& installSuffix) {
  InstallDirectories dirs;
  dirs.CommonFilesDir = platformDir + "\\Arquivos Comuns\\";
  dirs.SharedLibraryDir = dirs.CommonFilesDir + "Bibliotecas\\";
  dirs.CurriculumDir = curriculumDir + "\\";
  dirs.ModuleDir = dirs.CurriculumDir + "Tramevo" + installSuffix + "\\";
  dirs.ModuleConfigDir = dirs.ModuleDir + "Configuracoes\\";
  dirs.ModuleImageDir = dirs.ModuleDir + "Imagens\\";
  return dirs;
}
