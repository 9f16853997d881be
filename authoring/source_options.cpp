#include "authoring/source_options.h"

#include "authoring/option_table.h"
#include "authoring/source_error.h"
#include "authoring/typed_value.h"
#include "platform/foundation/ns_string.h"

namespace lp::authoring {

std::string ArgumentReader::value(std::string_view option, const std::optional<std::string>& glued) {
  if (glued) return *glued;
  if (done()) throw UsageError(std::string(option) + " needs a value");
  return next();
}

void OptionWord::refuseGlued() const {
  if (glued) throw UsageError(name + " takes no value");
}

OptionWord splitOption(const std::string& arg) {
  if (arg.starts_with("--")) {
    if (const std::size_t eq = arg.find('='); eq != std::string::npos) return {arg.substr(0, eq), arg.substr(eq + 1)};
  }
  return {arg, std::nullopt};
}

bool isOptionWord(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-'; }

bool readSourceOption(const OptionWord& option, ArgumentReader& reader, SourceRequest& request) {
  const std::string& name = option.name;
  if (name == "--script") {
    request.script = reader.value(name, option.glued);
    if (request.script.empty()) throw UsageError("--script needs a file");
  } else if (name == "--protocol") {
    option.refuseGlued();
    request.protocol = true;
  } else if (name == "--name") {
    const std::string value = reader.value(name, option.glued);
    if (value.empty()) throw UsageError("--name needs a non-empty name");
    request.compositionEntries.push_back({"name", NSString::create(value)});
  } else if (name == "--set" || name == "--set-string") {
    const std::string text = reader.value(name, option.glued);
    Assignment assignment = parseAssignment(text, name);
    Ref<NSObject> value = optionValue(assignment.key, assignment.value, name == "--set-string");
    request.compositionEntries.push_back({std::move(assignment.key), std::move(value)});
  } else if (name == "--input") {
    const std::string text = reader.value(name, option.glued);
    auto feed = lp::composer::parseInputFeed(text);
    if (!feed) throw UsageError("--input " + text + ": " + feed.error());
    for (const auto& other : request.inputs) {
      if (other.input == feed->input) throw UsageError("--input " + feed->input + " is given twice");
    }
    request.inputs.push_back(std::move(feed.value()));
  } else {
    return false;
  }
  return true;
}

const char* sourceOptionsHelp() {
  return "  --script FILE.lua     a Lua script: alone, or driving the shader's inputs\n"
         "  --protocol            the composition hears the application protocol's events\n"
         "                        and steers its window (with a shader or a script)\n"
         "  --name NAME           the application's name (--set-string name=NAME)\n"
         "  --set KEY=VALUE       an option below, its value read as the option's kind\n"
         "  --set-string KEY=VALUE  a text option, its value kept as written\n"
         "  --input NAME=SOURCE   feed the image input NAME from image:FILE, video:FILE\n"
         "                        or camera[:DEVICE]\n";
}

}  // namespace lp::authoring
