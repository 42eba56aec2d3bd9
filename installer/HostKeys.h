#pragma once

// The host platform's registry keys, all under HKEY_LOCAL_MACHINE.
inline constexpr char kPlatformKey[] = "SOFTWARE\\Varelo";
inline constexpr char kCurriculumKey[] = "SOFTWARE\\Varelo\\CurriculoVarelo\\Configuracoes";
inline constexpr char kCommComponentKey[] = "SOFTWARE\\Varelo\\Comunicacao\\Balcor";
// With its trailing backslash, as the curriculum system names it; the module's key lies under it.
inline constexpr char kModulesKey[] = "SOFTWARE\\Varelo\\CurriculoVarelo\\InterVarelo\\Modulos\\";
