/*
 * Declares --group and --language on a command and turns their texts into keys when asked; the
 * parser's count, not an empty text, tells that an option was absent.
 */
#include "tools/peres/GroupOptions.h"

#include "tools/peres/Keys.h"

std::optional<ResourceKey> GroupOptions::Group() const {
  if (groupOption->count() == 0) return std::nullopt;
  return NameKey(group);
}

std::optional<int32_t> GroupOptions::Language() const {
  if (languageOption->count() == 0) return std::nullopt;
  return LanguageKey(language);
}

// CLI11 fills `options` during parsing, so it must outlive the parse.
void AddGroupOptions(CLI::App& command, GroupOptions& options, const std::string& groupHelp,
                     const std::string& languageHelp) {
  options.groupOption = command.add_option("--group", options.group, groupHelp)->type_name("NAME");
  options.languageOption = command.add_option("--language", options.language, languageHelp)->type_name("L");
}
