/*
 * Turns a document, or the failure to build it, into one line of JSON.
 */
#include "tools/peres/JsonOutput.h"

#include "tools/peres/CommandLine.h"
#include "tools/peres/ErrorMessage.h"
#include "tools/peres/Output.h"

Json KeyJson(const ResourceKey& key) { return key.IsId ? Json(key.IdValue()) : Json(key.Text); }

std::string JsonText(const Json& document) { return document.dump(-1, ' ', false, Json::error_handler_t::replace); }

int WriteJson(const std::function<Json()>& build) {
  std::string text;
  int result = 0;
  try {
    // Nothing is written before the text is complete, so a failing build cannot leave half a
    // document in front of the error object.
    text = JsonText(build());
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    result = Fail(e);
    text = JsonText(Json{{"error", ErrorText(e)}});
  }
  text += '\n';
  WriteOutput("", text.data(), text.size());
  return result;
}
