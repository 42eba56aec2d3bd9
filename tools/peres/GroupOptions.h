#pragma once

#include <optional>
#include <string>

#include "peimage/ResourceKey.h"
#include "tools/peres/CommandLine.h"

// --group NAME and --language L of the icon and cursor commands, each absent unless given.
struct GroupOptions {
  std::string group, language;
  CLI::Option* groupOption = nullptr;
  CLI::Option* languageOption = nullptr;

  std::optional<ResourceKey> Group() const;
  std::optional<int32_t> Language() const;
};

void AddGroupOptions(CLI::App& command, GroupOptions& options, const std::string& groupHelp,
                     const std::string& languageHelp);
