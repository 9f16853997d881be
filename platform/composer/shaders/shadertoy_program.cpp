#include "platform/composer/shaders/shadertoy_program.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/composer/shaders/ascii_text.h"
#include "platform/composer/shaders/json.h"

namespace lp::shaders {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFileSize = 16u << 20;
constexpr int kFirstBufferId = 257;  // Buffer A's output in the site's older exports

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
  return out;
}

std::string stringOf(const Json* value) {
  if (value == nullptr) {
    return {};
  }
  if (value->is_string()) {
    return value->get<std::string>();
  }
  if (value->is_number_integer() || value->is_number_unsigned()) {
    return std::to_string(value->get<long long>());
  }
  if (value->is_boolean()) {
    return value->get<bool>() ? "true" : "false";
  }
  return {};
}

std::optional<long long> integerOf(const Json* value) {
  if (value != nullptr && value->is_number_integer()) {
    return value->get<long long>();
  }
  if (value != nullptr && value->is_number()) {
    // Ids and counts only: a number no long long holds (or NaN) names nothing.
    const double d = value->get<double>();
    if (!(d > -9.2e18 && d < 9.2e18)) {
      return std::nullopt;
    }
    return static_cast<long long>(d);
  }
  if (value != nullptr && value->is_string()) {
    const std::string& s = value->get_ref<const std::string&>();
    char* end = nullptr;
    const long long n = std::strtoll(s.c_str(), &end, 10);
    if (!s.empty() && end == s.c_str() + s.size()) {
      return n;
    }
  }
  return std::nullopt;
}

// "Buffer C" -> 2; -1 for a name that names no buffer.
int bufferFromName(std::string_view name) {
  const std::string key = lower(name);
  if ((key.size() == 8 && key.rfind("buffer ", 0) == 0) || (key.size() == 7 && key.rfind("buffer", 0) == 0)) {
    const char letter = key.back();
    if (letter >= 'a' && letter <= 'd') {
      return letter - 'a';
    }
  }
  return -1;
}

// The sampler settings of a channel: the site writes them as strings
// ("mipmap", "repeat", "true"), hand-made files as they like.
void readSampler(const Json* sampler, ShadertoyChannel& channel) {
  if (sampler == nullptr || !sampler->is_object()) {
    return;
  }
  if (const Json* filter = jsonMember(*sampler, "filter")) {
    const std::string f = lower(stringOf(filter));
    if (f == "nearest") {
      channel.filter = TextureFilter::Nearest;
    } else if (f == "linear") {
      channel.filter = TextureFilter::Linear;
    } else if (f == "mipmap") {
      channel.filter = TextureFilter::Mipmap;
    }
  }
  if (const Json* wrap = jsonMember(*sampler, "wrap")) {
    const std::string w = lower(stringOf(wrap));
    if (w == "clamp") {
      channel.wrap = TextureWrap::Clamp;
    } else if (w == "repeat") {
      channel.wrap = TextureWrap::Repeat;
    }
  }
  if (const Json* vflip = jsonMember(*sampler, "vflip")) {
    channel.vflip = lower(stringOf(vflip)) != "false";
  }
}

// A channel of the kind the site names; defaults as the site's editor sets
// them (textures mipmapped and repeating, buffers linear and clamped).
std::optional<ShadertoyChannel> channelOfKind(const std::string& kind) {
  ShadertoyChannel channel;
  if (kind == "buffer") {
    channel.type = ShadertoyChannelType::Buffer;
  } else if (kind == "cubemap") {
    channel.type = ShadertoyChannelType::Cubemap;
    channel.filter = TextureFilter::Mipmap;
  } else if (kind == "keyboard") {
    channel.type = ShadertoyChannelType::Keyboard;
    channel.filter = TextureFilter::Nearest;
  } else if (kind == "texture" || kind == "video" || kind == "webcam") {
    channel.type = ShadertoyChannelType::Texture;
    channel.filter = TextureFilter::Mipmap;
    channel.wrap = TextureWrap::Repeat;
  } else if (kind == "music" || kind == "musicstream" || kind == "mic" || kind == "microphone") {
    channel.type = ShadertoyChannelType::Audio;
  } else {
    return std::nullopt;
  }
  return channel;
}

std::string channelName(const ShadertoyPass& pass, std::size_t index) {
  return shadertoyPassName(pass) + " iChannel" + std::to_string(index);
}

// Passes in render order; a second pass of one kind is noted and dropped.
Result<ShadertoyProgram> ordered(ShadertoyProgram program) {
  auto rank = [](const ShadertoyPass& pass) {
    switch (pass.type) {
      case ShadertoyPassType::Buffer:
        return pass.buffer;
      case ShadertoyPassType::Cube:
        return 4;
      case ShadertoyPassType::Image:
        return 5;
    }
    return 5;
  };
  std::stable_sort(program.passes.begin(), program.passes.end(),
                   [&rank](const ShadertoyPass& a, const ShadertoyPass& b) { return rank(a) < rank(b); });
  std::vector<ShadertoyPass> kept;
  for (ShadertoyPass& pass : program.passes) {
    if (!kept.empty() && rank(kept.back()) == rank(pass)) {
      program.notes.push_back("Shadertoy: a second " + shadertoyPassName(pass) + " pass is left out");
      continue;
    }
    kept.push_back(std::move(pass));
  }
  program.passes = std::move(kept);
  if (program.passes.empty() || program.passes.back().type != ShadertoyPassType::Image) {
    return Failure{"Shadertoy: the program has no Image pass"};
  }
  // A channel may read only a pass that is there.
  for (ShadertoyPass& pass : program.passes) {
    for (std::size_t i = 0; i < pass.channels.size(); ++i) {
      ShadertoyChannel& channel = pass.channels[i];
      const bool present = std::any_of(program.passes.begin(), program.passes.end(), [&](const auto& p) {
        return (channel.type == ShadertoyChannelType::Buffer && p.type == ShadertoyPassType::Buffer &&
                p.buffer == channel.buffer) ||
               (channel.type == ShadertoyChannelType::Cube && p.type == ShadertoyPassType::Cube);
      });
      if ((channel.type == ShadertoyChannelType::Buffer || channel.type == ShadertoyChannelType::Cube) && !present) {
        program.notes.push_back("Shadertoy: " + channelName(pass, i) +
                                " reads a pass the program does not have; it reads as transparent black");
        channel = ShadertoyChannel{};
      }
    }
  }
  return program;
}

struct JsonPass {
  const Json* entry;
  ShadertoyPass pass;
};

Result<ShadertoyProgram> programFromJson(const Json& document) {
  const Json* root = &document;
  if (root->is_array()) {
    if (root->size() != 1) {
      return Failure{"Shadertoy: the JSON holds " + std::to_string(root->size()) + " shaders; give one"};
    }
    root = &(*root)[0];
  }
  if (const Json* shader = jsonMember(*root, "Shader")) {
    root = shader;
  }
  const Json* renderpass = jsonMember(*root, "renderpass");
  if (renderpass == nullptr || !renderpass->is_array()) {
    return Failure{"Shadertoy: the JSON has no \"renderpass\" list"};
  }
  ShadertoyProgram program;
  if (const Json* info = jsonMember(*root, "info")) {
    program.name = stringOf(jsonMember(*info, "name"));
  }

  // The passes first, so that inputs can name any of them by output id.
  std::vector<JsonPass> passes;
  std::map<std::string, std::pair<ShadertoyPassType, int>> outputs;
  for (const Json& entry : *renderpass) {
    const std::string type = lower(stringOf(jsonMember(entry, "type")));
    const std::string name = stringOf(jsonMember(entry, "name"));
    const std::string code = stringOf(jsonMember(entry, "code"));
    const Json* outputList = jsonMember(entry, "outputs");
    std::vector<std::string> ids;
    if (outputList != nullptr && outputList->is_array()) {
      for (const Json& output : *outputList) {
        ids.push_back(stringOf(jsonMember(output, "id")));
      }
    }
    ShadertoyPass pass;
    pass.code = code;
    if (type == "common") {
      if (!program.common.empty() && program.common.back() != '\n') {
        program.common += '\n';
      }
      program.common += code;
      continue;
    }
    if (type == "image") {
      pass.type = ShadertoyPassType::Image;
    } else if (type == "buffer") {
      pass.type = ShadertoyPassType::Buffer;
      pass.buffer = bufferFromName(name);
      for (const std::string& id : ids) {
        // Older exports number Buffers A to D 257 to 260.
        const Json number = Json(id);
        const auto n = integerOf(&number);
        if (pass.buffer < 0 && n && *n >= kFirstBufferId && *n < kFirstBufferId + 4) {
          pass.buffer = static_cast<int>(*n - kFirstBufferId);
        }
      }
      if (pass.buffer < 0) {
        program.notes.push_back("Shadertoy: the buffer pass \"" + name + "\" is no Buffer A to D; left out");
        continue;
      }
    } else if (type == "cubemap") {
      pass.type = ShadertoyPassType::Cube;
    } else {
      program.notes.push_back("Shadertoy: the " + (name.empty() ? type : name) + " pass is not played");
      continue;
    }
    for (const std::string& id : ids) {
      if (!id.empty()) {
        outputs[id] = {pass.type, pass.buffer};
      }
    }
    passes.push_back({&entry, std::move(pass)});
  }

  for (JsonPass& item : passes) {
    ShadertoyPass& pass = item.pass;
    const Json* inputs = jsonMember(*item.entry, "inputs");
    if (inputs == nullptr || !inputs->is_array()) {
      program.passes.push_back(std::move(pass));
      continue;
    }
    for (const Json& input : *inputs) {
      const auto index = integerOf(jsonMember(input, "channel"));
      if (!index || *index < 0 || *index > 3) {
        continue;
      }
      std::string kind = lower(stringOf(jsonMember(input, "ctype")));
      if (kind.empty()) {
        kind = lower(stringOf(jsonMember(input, "type")));
      }
      auto channel = channelOfKind(kind);
      if (!channel) {
        program.notes.push_back("Shadertoy: " + channelName(pass, static_cast<std::size_t>(*index)) + " is a \"" +
                                kind +
                                "\" input, which is not supported; it reads as "
                                "transparent black");
        continue;
      }
      channel->source = stringOf(jsonMember(input, "src"));
      if (channel->source.empty()) {
        channel->source = stringOf(jsonMember(input, "filepath"));
      }
      const std::string id = stringOf(jsonMember(input, "id"));
      const auto named = outputs.find(id);
      if (channel->type == ShadertoyChannelType::Buffer) {
        if (named != outputs.end() && named->second.first == ShadertoyPassType::Buffer) {
          channel->buffer = named->second.second;
        } else if (const auto n = integerOf(jsonMember(input, "id"));
                   n && *n >= kFirstBufferId && *n < kFirstBufferId + 4) {
          channel->buffer = static_cast<int>(*n - kFirstBufferId);
        } else {
          channel->buffer = -1;
        }
        channel->source.clear();
      } else if (channel->type == ShadertoyChannelType::Cubemap && named != outputs.end() &&
                 named->second.first == ShadertoyPassType::Cube) {
        channel->type = ShadertoyChannelType::Cube;
        channel->filter = TextureFilter::Linear;
        channel->source.clear();
      }
      readSampler(jsonMember(input, "sampler"), *channel);
      if (channel->type == ShadertoyChannelType::Buffer && channel->buffer < 0) {
        program.notes.push_back("Shadertoy: " + channelName(pass, static_cast<std::size_t>(*index)) +
                                " reads a buffer the program does not have; it reads as transparent black");
        continue;
      }
      pass.channels[static_cast<std::size_t>(*index)] = std::move(*channel);
    }
    program.passes.push_back(std::move(pass));
  }
  return ordered(std::move(program));
}

Result<std::string> readText(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    return Failure{"Shadertoy: cannot read " + path.string() + ": " + ec.message()};
  }
  if (size > kMaxFileSize) {
    return Failure{"Shadertoy: " + path.string() + " is larger than " + std::to_string(kMaxFileSize >> 20) + " MiB"};
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    return Failure{"Shadertoy: cannot read " + path.string()};
  }
  return text.str();
}

struct FolderPass {
  const char* key;  // file name without ".glsl", and channels.json's key
  ShadertoyPassType type;
  int buffer;
};

constexpr FolderPass kFolderPasses[] = {
    {"bufferA", ShadertoyPassType::Buffer, 0}, {"bufferB", ShadertoyPassType::Buffer, 1},
    {"bufferC", ShadertoyPassType::Buffer, 2}, {"bufferD", ShadertoyPassType::Buffer, 3},
    {"cubeA", ShadertoyPassType::Cube, 0},     {"image", ShadertoyPassType::Image, 0},
};

// A channels.json value: "bufferA", "cubeA", "keyboard", "music",
// "microphone", or an image file's name; or an object with "type", "pass"
// or "file", and the sampler keys "filter", "wrap", "vflip".
std::optional<ShadertoyChannel> folderChannel(const Json& value) {
  std::string kind;
  std::string target;
  if (value.is_string()) {
    target = value.get<std::string>();
  } else if (value.is_object()) {
    kind = lower(stringOf(jsonMember(value, "type")));
    target = stringOf(jsonMember(value, "pass"));
    if (target.empty()) {
      target = stringOf(jsonMember(value, "file"));
    }
  } else {
    return std::nullopt;
  }
  ShadertoyChannel channel;
  const int buffer = bufferFromName(target);
  if (buffer >= 0) {
    channel.type = ShadertoyChannelType::Buffer;
    channel.buffer = buffer;
  } else if (lower(target) == "cubea") {
    channel.type = ShadertoyChannelType::Cube;
  } else if (auto named = channelOfKind(kind.empty() ? lower(target) : kind)) {
    channel = *named;
    if (!kind.empty()) {
      channel.source = target;
    }
  } else if (auto texture = channelOfKind(kind.empty() ? "texture" : kind)) {
    channel = *texture;
    channel.source = target;
  } else {
    return std::nullopt;
  }
  if (value.is_object()) {
    readSampler(&value, channel);
  }
  return channel;
}

}  // namespace

std::string shadertoyPassName(const ShadertoyPass& pass) {
  switch (pass.type) {
    case ShadertoyPassType::Image:
      return "Image";
    case ShadertoyPassType::Buffer:
      return std::string("Buffer ") + static_cast<char>('A' + pass.buffer);
    case ShadertoyPassType::Cube:
      return "Cube A";
  }
  return "Image";
}

std::string shadertoyPassKey(const ShadertoyPass& pass) {
  std::string name = shadertoyPassName(pass);
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  return name;
}

ShadertoyProgram singlePassShadertoyProgram(std::string code) {
  ShadertoyProgram program;
  ShadertoyPass image;
  image.code = std::move(code);
  for (ShadertoyChannel& channel : image.channels) {
    channel.type = ShadertoyChannelType::Texture;
  }
  program.passes.push_back(std::move(image));
  return program;
}

Result<ShadertoyProgram> parseShadertoyJson(std::string_view text) {
  auto document = parseJson(text);
  if (!document) {
    return Failure{"Shadertoy: " + document.error()};
  }
  return programFromJson(*document);
}

Result<ShadertoyProgram> readShadertoyFolder(const std::string& folder) {
  const fs::path root(folder);
  ShadertoyProgram program;
  program.name = root.filename().string();
  if (program.name.empty()) {
    program.name = root.parent_path().filename().string();
  }
  std::error_code ec;
  if (fs::exists(root / "common.glsl", ec)) {
    auto common = readText(root / "common.glsl");
    if (!common) {
      return Failure{common.error()};
    }
    program.common = std::move(*common);
  }
  Json channels = Json::object();
  if (fs::exists(root / "channels.json", ec)) {
    auto text = readText(root / "channels.json");
    if (!text) {
      return Failure{text.error()};
    }
    auto parsed = parseJson(*text);
    if (!parsed) {
      return Failure{"Shadertoy: " + (root / "channels.json").string() + ": " + parsed.error()};
    }
    channels = std::move(*parsed);
  }
  for (const FolderPass& file : kFolderPasses) {
    const fs::path path = root / (std::string(file.key) + ".glsl");
    if (!fs::exists(path, ec)) {
      continue;
    }
    auto code = readText(path);
    if (!code) {
      return Failure{code.error()};
    }
    ShadertoyPass pass;
    pass.type = file.type;
    pass.buffer = file.buffer;
    pass.code = std::move(*code);
    if (const Json* named = jsonMember(channels, file.key, true)) {
      for (std::size_t i = 0; i < pass.channels.size(); ++i) {
        const Json* value = jsonMember(*named, "iChannel" + std::to_string(i), true);
        if (value == nullptr) {
          continue;
        }
        if (auto channel = folderChannel(*value)) {
          pass.channels[i] = std::move(*channel);
        } else {
          program.notes.push_back("Shadertoy: " + channelName(pass, i) +
                                  " in channels.json names "
                                  "nothing this program can read; it reads as transparent black");
        }
      }
    }
    program.passes.push_back(std::move(pass));
  }
  if (std::none_of(program.passes.begin(), program.passes.end(),
                   [](const ShadertoyPass& p) { return p.type == ShadertoyPassType::Image; })) {
    return Failure{"Shadertoy: the folder " + folder + " has no image.glsl"};
  }
  return ordered(std::move(program));
}

Result<ShadertoyProgram> loadShadertoyProgram(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    return readShadertoyFolder(path);
  }
  auto text = readText(path);
  if (!text) {
    return Failure{text.error()};
  }
  auto program = parseShadertoyJson(*text);
  if (!program) {
    return Failure{program.error() + " (" + path + ")"};
  }
  return program;
}

std::string shadertoyProgramJson(const ShadertoyProgram& program) {
  auto outputId = [](ShadertoyPassType type, int buffer) -> Json {
    if (type == ShadertoyPassType::Cube) {
      return "cubeA";
    }
    return kFirstBufferId + buffer;
  };
  Json passes = Json::array();
  if (!program.common.empty()) {
    passes.push_back({{"name", "Common"},
                      {"type", "common"},
                      {"code", program.common},
                      {"inputs", Json::array()},
                      {"outputs", Json::array()}});
  }
  for (const ShadertoyPass& pass : program.passes) {
    static const char* kTypes[] = {"image", "buffer", "cubemap"};
    static const char* kKinds[] = {"", "buffer", "cubemap", "keyboard", "texture", "cubemap", "music"};
    static const char* kFilters[] = {"nearest", "linear", "mipmap"};
    Json inputs = Json::array();
    for (std::size_t i = 0; i < pass.channels.size(); ++i) {
      const ShadertoyChannel& channel = pass.channels[i];
      if (channel.type == ShadertoyChannelType::None) {
        continue;
      }
      Json input = {{"channel", i}, {"ctype", kKinds[static_cast<int>(channel.type)]}, {"src", channel.source}};
      if (channel.type == ShadertoyChannelType::Buffer) {
        input["id"] = outputId(ShadertoyPassType::Buffer, channel.buffer);
      } else if (channel.type == ShadertoyChannelType::Cube) {
        input["id"] = outputId(ShadertoyPassType::Cube, 0);
      }
      input["sampler"] = {{"filter", kFilters[static_cast<int>(channel.filter)]},
                          {"wrap", channel.wrap == TextureWrap::Repeat ? "repeat" : "clamp"},
                          {"vflip", channel.vflip ? "true" : "false"}};
      inputs.push_back(std::move(input));
    }
    Json outputs = Json::array();
    if (pass.type != ShadertoyPassType::Image) {
      outputs.push_back({{"id", outputId(pass.type, pass.buffer)}, {"channel", 0}});
    }
    passes.push_back({{"name", shadertoyPassName(pass)},
                      {"type", kTypes[static_cast<int>(pass.type)]},
                      {"code", pass.code},
                      {"inputs", std::move(inputs)},
                      {"outputs", std::move(outputs)}});
  }
  Json document = {{"info", {{"name", program.name}}}, {"renderpass", std::move(passes)}};
  return document.dump(1, '\t');
}

}  // namespace lp::shaders
