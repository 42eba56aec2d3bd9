#pragma once

#include <optional>
#include <string>
#include <vector>

#include "peimage/unitPEFile.h"

// An image's manifest (RT_MANIFEST) and the one edit made inside it: the requested execution level.

constexpr const char* kManifestTypeKey = "24";

// asInvoker, highestAvailable or requireAdministrator.
bool IsExecutionLevel(const std::string& level);
const std::vector<std::string>& ExecutionLevels();

// The manifest Windows reads: RT_MANIFEST 1, else the first RT_MANIFEST name in the loader's
// directory order, in the language the loader picks (LoaderChoice) or the one given; null when
// the image has none.
TResourceDetails* FindManifest(const TPEResourceModule& module, std::optional<int32_t> language = std::nullopt);

// The name a new manifest takes: 1 for a program's, 2 for a DLL's, which the loader reads
// instead of 1.
std::string NewManifestName(const TPEModule& module);

// The manifest with requestedExecutionLevel's level attribute set to `level`. Only that value
// changes when the attribute is there; otherwise what is missing of assembly/trustInfo/security/
// requestedPrivileges/requestedExecutionLevel is added (trustInfo in the asm.v3 namespace), and
// every other byte stays. Raises EPEException for XML it cannot edit exactly: UTF-16 text,
// tags that are not well-formed, a root element other than assembly.
std::string WithExecutionLevel(const std::string& manifest, const std::string& level);

// The level requestedExecutionLevel asks for, as written; empty when the manifest asks for none
// or cannot be read.
std::string ExecutionLevelOf(const std::string& manifest);

// A manifest that asks for nothing but the execution level.
std::string MinimalManifest(const std::string& level);

// Why Windows would refuse this manifest, as far as its tags show; empty when nothing is seen.
std::string ManifestProblem(const std::string& manifest);
