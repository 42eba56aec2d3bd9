#include "tools/peres/UsageMessage.h"

#include <vector>

#include "tools/peres/ErrorMessage.h"

namespace {

std::string Quoted(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "\"" : " \"") + word + "\"";
  return text;
}

// What the parser left over: a command passes the arguments it does not take on to peres.
std::vector<std::string> Extras(const CLI::App& command) {
  for (const CLI::App* app = &command; app != nullptr; app = app->get_parent())
    if (std::vector<std::string> extras = app->remaining(); !extras.empty()) return extras;
  return {};
}

}  // namespace

std::string UsageMessage(const CLI::ParseError& error, const CLI::App& command) {
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    std::vector<std::string> extras = Extras(command);
    if (!extras.empty()) return (extras.size() > 1 ? "unexpected arguments " : "unexpected argument ") + Quoted(extras);
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    for (const CLI::Option* option : command.get_options())
      if (option->get_required() && option->count() == 0) return "missing " + option->get_name();
  }
  // The other complaints name the option first: "-o: 1 required FILE missing", "--png: Value 999 not
  // in range 1 to 256".
  const std::string text = error.what();
  for (const CLI::Option* option : command.get_options()) {
    const std::string name = option->get_name();
    if (option->get_positional() || text.compare(0, name.size() + 2, name + ": ") != 0) continue;
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr)
      return "missing " + (option->get_type_name().empty() ? std::string("value") : option->get_type_name()) +
             " after " + name;
    return name + ": " + LowerInitial(text.substr(name.size() + 2));
  }
  return LowerInitial(text);
}
