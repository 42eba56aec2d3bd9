#pragma once

// The installer's failure messages, Windows-1252 bytes as the A-functions take them. Hex escapes
// stop at the next hex digit only when the literal is split there.

inline constexpr char kNoVareloPlatform[] = "Nenhum sistema da plataforma Varelo est\xE1 instaldo neste computador";
inline constexpr char kNoCurriculumSystem[] =
    "O sistema de curr\xED" "culo Varelo n\xE3o est\xE1 instalado neste computador";
inline constexpr char kIncompatibleCurriculum[] =
    "Esta vers\xE3o do curr\xED" "culo n\xE3o \xE9 compat\xEDvel com este m\xF3" "dulo";
inline constexpr char kCannotConfigureModule[] = "N\xE3o foi poss\xEDvel configurar o m\xF3" "dulo de envio";
inline constexpr char kCannotCreateModuleDir[] =
    "N\xE3o foi poss\xEDvel criar o diret\xF3rio de instala\xE7\xE3o";
inline constexpr char kCannotCreateConfigDir[] =
    "N\xE3o foi poss\xEDvel criar o diret\xF3rio de configura\xE7\xF5" "es";
inline constexpr char kCannotCreateImageDir[] = "N\xE3o foi poss\xEDvel criar o diret\xF3rio de imagens";
inline constexpr char kInvalidDirectoryName[] = "Nome inv\xE1lido de diret\xF3rio";
// Followed by the target path.
inline constexpr char kCannotWriteFile[] = "N\xE3o foi poss\xEDvel gravar o arquivo ";
// Followed by the resource name.
inline constexpr char kInstallerDamaged[] = "O instalador est\xE1 danificado: ";
