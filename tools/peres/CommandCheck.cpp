// peres check IMAGE... [--json] [--fix [--dry-run]]: what makes Windows read each image other than
// its maker meant, one line per finding; --fix repairs the mechanical findings.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "tools/peres/CheckFindings.h"
#include "tools/peres/CheckRepair.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ErrorMessage.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Output.h"

namespace {

using Json = nlohmann::ordered_json;

// Checks each image named on the command line and prints its findings as tab-separated lines or as
// elements of one JSON array. RunCheck refuses bad combinations of options first, then calls
// CheckOne for each image, which reads, judges, optionally repairs and formats it. Output is
// written image by image, and an exception from one image is reported without stopping the ones
// after it. The exit code gathers the results of all the images.
struct CheckArguments {
  std::vector<std::string> images;
  bool json = false;
  bool fix = false;
  bool dryRun = false;
};

// The path, place and message may hold arbitrary text, so they are escaped to keep the line to its
// five tab-separated fields; severity and code are the program's own words.
std::string Line(const std::string& image, const char* severity, const char* code, const std::string& where,
                 const std::string& message) {
  return EscapedText(image) + '\t' + severity + '\t' + code + '\t' + EscapedText(where) + '\t' +
         EscapedText(message) + '\n';
}

// A path or message that is not UTF-8 must not cost the whole document.
std::string Text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Gives 1 when a finding above note remains.
int CheckOne(const std::string& path, const CheckArguments& a, std::string& out) {
  auto module = ReadImageToCheck(path);
  const std::vector<Finding> findings = CheckImage(*module);
  module->CheckImageFile();  // the bytes just read were the file's
  module.reset();            // the file is not mapped while it is replaced
  // Each Repair points into `findings` through Of, so that vector must outlive the repairs and
  // must not be changed while they are in use.
  std::vector<Repair> repairs;
  // Worked out for a dry run too, which needs the list for its "would-fix" lines.
  if (a.fix) repairs = RepairsFor(findings);
  if (!repairs.empty() && !a.dryRun) MakeRepairs(path, findings, repairs);

  // Mechanical findings stop counting only once the repairs are written. An image whose one
  // finding is a mechanical error gives 0 with --fix and 1 with --fix --dry-run.
  const bool repaired = !repairs.empty() && !a.dryRun;
  int result = 0;
  for (const Finding& finding : findings)
    if (finding.Kind->Level != Severity::Note && !(repaired && finding.Kind->Mechanical)) result = 1;

  const char* done = a.dryRun ? "would-fix" : "fixed";
  if (!a.json) {
    for (const Finding& f : findings) out += Line(path, SeverityName(f.Kind->Level), f.Kind->Code, f.Where, f.Message);
    for (const Repair& r : repairs) out += Line(path, done, r.Of->Kind->Code, r.Of->Where, r.Action);
    return result;
  }
  Json image = {{"image", path}, {"findings", Json::array()}};
  for (const Finding& f : findings)
    image["findings"].push_back(
        {{"severity", SeverityName(f.Kind->Level)}, {"code", f.Kind->Code}, {"where", f.Where}, {"message", f.Message}});
  // "repairs" and "written" appear only with --fix; "written" is false for a dry run and when
  // there was nothing to repair.
  if (a.fix) {
    image["repairs"] = Json::array();
    for (const Repair& r : repairs)
      image["repairs"].push_back({{"code", r.Of->Kind->Code}, {"where", r.Of->Where}, {"action", r.Action}});
    image["written"] = !repairs.empty() && !a.dryRun;
  }
  out += Text(image);
  return result;
}

int RunCheck(const CheckArguments& a) {
  if (a.dryRun && !a.fix) throw UsageError("--dry-run goes with --fix");
  // All paths are looked at before the first image is handled, so a usage error cannot come after
  // some images were already edited.
  if (a.fix)
    for (const std::string& path : a.images)
      if (path == "-") throw UsageError("check --fix edits images in place, and standard input is no file");
  int result = 0;
  if (a.json) WriteOutput("", "[\n", 2);
  for (size_t i = 0; i < a.images.size(); ++i) {
    std::string out;
    try {
      result = std::max(result, CheckOne(a.images[i], a, out));
    } catch (const std::exception& e) {
      // Replaces whatever CheckOne had gathered, so a failed image leaves no partial findings; in
      // JSON it still gets an element, which keeps the array whole.
      out = a.json ? Text(Json{{"image", a.images[i]}, {"error", ErrorText(e)}}) : "";
      result = Fail(e);
    }
    // JSON allows no comma after the last element: with three images, the first two are followed
    // by one.
    if (a.json) out += i + 1 < a.images.size() ? ",\n" : "\n";
    WriteOutput("", out.data(), out.size());
  }
  if (a.json) WriteOutput("", "]\n", 2);
  return result;
}

}  // namespace

// The arguments are shared with the returned callback because the parser fills them, and the
// command reads them, after this function has returned.
CommandDefinition DefineCheck(CLI::App& peres) {
  auto a = std::make_shared<CheckArguments>();
  CLI::App* c = peres.add_subcommand(
      "check",
      "reports what makes Windows read each image other than meant, one line per finding: "
      "IMAGE<TAB>SEVERITY<TAB>CODE<TAB>WHERE<TAB>MESSAGE, errors first, then warnings, then notes (FINDINGS lists "
      "the codes); exit 0 when no finding is above note, else 1");
  c->add_option("IMAGE", a->images, "the images to check")->required();
  c->add_flag("--json", a->json, "prints the findings as one JSON document");
  c->add_flag("--fix", a->fix,
              "repairs, in one write in place, what is mechanical: the checksum, a certificate directory entry "
              "outside the file (cleared) and directories out of the loader's order; a \"fixed\" line names each");
  c->add_flag("--dry-run", a->dryRun, "with --fix: prints \"would-fix\" lines and writes nothing");
  return {c, [a] { return RunCheck(*a); }};
}
