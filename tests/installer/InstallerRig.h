#pragma once

#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "MemoryRegistry.h"
#include "RecorderControls.h"
#include "TempFileSystem.h"
#include "installer/InstallerForm.h"
#include "tests/support/PeBuilder.h"

namespace installer_test {

using pe_test::Bytes;
using pe_test::ResourceSpec;

inline const std::string kPlatformKey = "SOFTWARE\\Varelo";
inline const std::string kCurriculumKey = "SOFTWARE\\Varelo\\CurriculoVarelo\\Configuracoes";
inline const std::string kCommKey = "SOFTWARE\\Varelo\\Comunicacao\\Balcor";
inline const std::string kModulesKey = "SOFTWARE\\Varelo\\CurriculoVarelo\\InterVarelo\\Modulos\\";
inline const std::string kOwnPath = "C:\\Instalador\\InstalaTramevoX.exe";
inline const std::string kModuleDir = "C:\\Varelo\\Curriculo\\TramevoX\\";
inline const std::string kSharedDir = "C:\\Varelo\\Arquivos Comuns\\Bibliotecas\\";
// 39 bytes that compress to 47 at the best level, as the configuration payload does.
inline const std::string kConfigText = "[Envio]\nServidor=balcor.varelo\nPorta=2\n";

inline Bytes Zlib(const std::string& text, int level = Z_BEST_COMPRESSION) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  Bytes packed(size);
  compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), level);
  packed.resize(size);
  return packed;
}

inline std::string PayloadText(const std::string& name) { return "conteudo de " + name + "\n"; }

// The eight payloads, each inflating to PayloadText of its name.
inline std::vector<ResourceSpec> AllPayloads() {
  std::vector<ResourceSpec> payloads;
  for (const char* name : {"TRAMEVO.DLL", "TRAMEVO.MDB", "PELVARO.CFG", "QUIBRASEL.BMP", "DORNALIS.JPG",
                           "SORVENTIX.DLL", "MURZELA.DLL", "TEVRANO.DLL"})
    payloads.push_back({"10", name, 1046, Zlib(PayloadText(name))});
  return payloads;
}

inline std::string ImageWith(const std::vector<ResourceSpec>& resources) {
  pe_test::PeBuilder builder;
  builder.Section(".text", pe_test::PatternBytes(0x200), SectionFlag::Code | SectionFlag::Execute | SectionFlag::Read);
  for (const auto& r : resources) builder.Resource(r.type, r.name, r.language, r.bytes);
  Bytes image = builder.Build();
  return std::string(image.begin(), image.end());
}

// A form over recording controls, an in-memory registry and a temporary C: drive.
struct InstallerRig {
  EventLog events;
  RecordingWindow window{events};
  RecordingProgressBar bar{events};
  RecordingLabel title{events};
  RecordingLabel fileLabel{events};
  MemoryRegistry registry;
  TempFileSystem files{kOwnPath};
  InstallerForm form;

  InstallerRig() {
    form.Window = &window;
    form.ProgressBar = &bar;
    form.TitleLabel = &title;
    form.FileLabel = &fileLabel;
    form.ResourceModule = std::make_unique<TPEResourceModule>();
    form.HostRegistry = &registry;
    form.Files = &files;
  }

  // The host platform, its curriculum system, the modules key, the shared library directory and,
  // unless `commVersion` is null, the component's key with that "Versao".
  void InstallHost(const char* commVersion = "2.4") {
    registry.SetText(kPlatformKey, "DiretorioInstalacao", "C:\\Varelo");
    registry.SetText(kCurriculumKey, "DiretorioInstalacao", "C:\\Varelo\\Curriculo");
    registry.AddKey(kModulesKey);
    if (commVersion) registry.SetText(kCommKey, "Versao", commVersion);
    files.PutDirectory(kSharedDir);
    files.PutDirectory("C:\\Varelo\\Curriculo");
  }

  void PutInstaller(const std::vector<ResourceSpec>& resources) { files.PutFile(kOwnPath, ImageWith(resources)); }

  // Loads an image straight into the form, for tests of single extractions.
  void LoadImage(const std::vector<ResourceSpec>& resources) {
    std::string image = ImageWith(resources);
    MemoryStream stream;
    stream.WriteBytes(image.data(), static_cast<uint32_t>(image.size()));
    stream.SetPosition(0);
    form.ResourceModule->ReadFromStream(stream);
  }
};

}  // namespace installer_test
