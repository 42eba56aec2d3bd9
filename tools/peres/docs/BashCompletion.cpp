/*
 * Writes a bash script that completes peres command lines. The script's logic is a fixed text with
 * one placeholder; the words it offers come from the command table through DescribeCommands, and
 * from StandardTypes and ExecutionLevels. Each command becomes one branch of a shell case that
 * sets three word lists: its options, the options that take a value, and its positionals. The
 * script counts the positionals already typed to pick the next one's name, and that name decides
 * what is offered.
 */
#include "tools/peres/docs/BashCompletion.h"

#include "peimage/ManifestEdit.h"
#include "tools/peres/Keys.h"
#include "tools/peres/docs/CommandText.h"

namespace {

std::string Join(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// The shell's part: which argument the cursor is on, counted past options and their values. The
// words go through a here-string, not a process substitution, which needs /dev/fd.
const char* const kCompletion = R"bash(
_peres_reply() {
  local words
  words=$(compgen "$@") || true
  COMPREPLY=()
  [ -z "$words" ] || mapfile -t COMPREPLY <<<"$words"
}

# The languages IMAGE (the command's first argument) holds, when it is a file peres reads.
_peres_languages() {
  local i
  for ((i = 2; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -* ]] && continue
    [ -f "${COMP_WORDS[i]}" ] && peres list "${COMP_WORDS[i]}" 2>/dev/null | cut -f3 | sort -un
    return
  done
}

_peres() {
  local cur=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    _peres_reply -W "$_peres_commands --help --version" -- "$cur"
    return
  fi
  local options= valued= positionals=
  case ${COMP_WORDS[1]} in
@CASES@    *) return ;;
  esac
  if [[ " $valued " == *" $previous "* ]]; then
    case $previous in
      --type) _peres_reply -W "$_peres_types" -- "$cur" ;;
      --execution-level) _peres_reply -W "$_peres_levels" -- "$cur" ;;
      --language) _peres_reply -W "$(_peres_languages)" -- "$cur" ;;
      --group | --string | --remove-string | --file-version | --product-version) ;;
      *) _peres_reply -f -- "$cur" ;;
    esac
    return
  fi
  if [[ $cur == -* ]]; then
    _peres_reply -W "$options" -- "$cur"
    return
  fi
  local i count=0 skip=
  for ((i = 2; i < COMP_CWORD; i++)); do
    if [ -n "$skip" ]; then skip=; continue; fi
    case ${COMP_WORDS[i]} in
      -*) [[ " $valued " == *" ${COMP_WORDS[i]} "* ]] && skip=1 ;;
      *) count=$((count + 1)) ;;
    esac
  done
  local names=($positionals) name
  if [ "$count" -lt "${#names[@]}" ]; then
    name=${names[count]}
  else
    name=${names[${#names[@]}-1]}
    [[ $name == *... ]] || return
  fi
  case $name in
    TYPE) _peres_reply -W "$_peres_types" -- "$cur" ;;
    LANGUAGE) _peres_reply -W "$(_peres_languages)" -- "$cur" ;;
    NAME | ID | TEXT) ;;
    *) _peres_reply -f -- "$cur" ;;
  esac
}
complete -o filenames -F _peres peres
)bash";

}  // namespace

std::string BashCompletion(const std::vector<CommandDefinition>& commands) {
  std::vector<std::string> names, types;
  std::string cases;
  for (const CommandText& command : DescribeCommands(commands)) {
    names.push_back(command.Name);
    // DescribeCommands leaves --help out, so it is put back here.
    std::vector<std::string> options{"--help"}, valued, positionals;
    for (const ArgumentText& argument : command.Arguments) {
      if (argument.Positional) {
        // The term, not the name, is kept: its closing "..." is what lets the script offer the
        // last positional again and again.
        positionals.push_back(argument.Term);
        continue;
      }
      // Here the name is kept, since a term such as "-o OUT" would add OUT to the words offered.
      options.push_back(argument.Name);
      if (argument.TakesValue) valued.push_back(argument.Name);
    }
    // A command with IMAGE and -o OUT gives options="--help -o" valued="-o" positionals="IMAGE".
    // The lists are parted by spaces because the shell splits them there, and the test for a
    // valued option looks for the word between two spaces.
    cases += "    " + command.Name + ") options=\"" + Join(options) + "\" valued=\"" + Join(valued) +
             "\" positionals=\"" + Join(positionals) + "\" ;;\n";
  }
  for (const auto& [name, id] : StandardTypes()) types.push_back(name);

  std::string script = "# bash completion for peres, written by peres-docs from the command table that gives "
                       "peres --help.\n";
  // These variables are set when the script is sourced; its functions read them at each
  // completion, so their names must match those in kCompletion.
  script += "_peres_commands=\"" + Join(names) + "\"\n";
  script += "_peres_types=\"" + Join(types) + "\"\n";
  script += "_peres_levels=\"" + Join(ExecutionLevels()) + "\"\n";
  std::string body = kCompletion;
  // 7 is the length of "@CASES@". The placeholder starts its line and has no break after it, so
  // each case brings its own indent and line end.
  body.replace(body.find("@CASES@"), 7, cases);
  return script + body;
}
