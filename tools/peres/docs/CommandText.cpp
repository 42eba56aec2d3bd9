/*
 * Reads each command's CLI11 definition back into plain text records, from which the manual page
 * and the bash completion are both built. Positionals and options are gathered apart and then
 * joined, each group in the order CLI11 gives.
 */
#include "tools/peres/docs/CommandText.h"

std::vector<CommandText> DescribeCommands(const std::vector<CommandDefinition>& commands) {
  std::vector<CommandText> described;
  for (const CommandDefinition& definition : commands) {
    const CLI::App& command = *definition.Command;
    CommandText text{command.get_name(), UsageLine(command), command.get_description(), {}};
    std::vector<ArgumentText> options;
    for (const CLI::Option* option : command.get_options()) {
      if (option == command.get_help_ptr()) continue;
      ArgumentText argument;
      argument.Name = argument.Term = option->get_name();
      argument.Description = option->get_description();
      argument.Positional = option->get_positional();
      // A flag such as --zlib expects no value, so its maximum is 0.
      argument.TakesValue = !argument.Positional && option->get_expected_max() > 0;
      // The name stays bare while the term grows: "-o" with type OUT becomes "-o OUT", and a
      // positional IMAGE that repeats becomes "IMAGE...".
      if (argument.TakesValue && !option->get_type_name().empty()) argument.Term += " " + option->get_type_name();
      if (option->get_expected_max() > 1) argument.Term += "...";
      (argument.Positional ? text.Arguments : options).push_back(argument);
    }
    text.Arguments.insert(text.Arguments.end(), options.begin(), options.end());
    described.push_back(text);
  }
  return described;
}
