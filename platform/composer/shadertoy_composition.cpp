#include "platform/composer/shadertoy_composition.h"

#include <filesystem>

#include "platform/composer/port_type.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_data.h"

namespace lp::composer {

namespace fs = std::filesystem;
using lp::shaders::ShadertoyChannel;
using lp::shaders::ShadertoyChannelType;
using lp::shaders::ShadertoyPass;
using lp::shaders::ShadertoyPassType;

namespace {

// The file beside the program that a channel's "/media/a/noise.png" means.
Ref<NSData> mediaBeside(const fs::path& folder, const std::string& source) {
  if (source.empty()) return {};
  std::string relative = source;
  while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
  for (const fs::path& candidate : {folder / relative, folder / fs::path(relative).filename()}) {
    std::error_code ec;
    if (!relative.empty() && fs::is_regular_file(candidate, ec)) {
      if (Ref<NSData> data = NSData::dataWithContentsOfFile(candidate.string())) return data;
    }
  }
  return {};
}

std::string channelName(const ShadertoyPass& pass, std::size_t channel) {
  return lp::shaders::shadertoyPassName(pass) + " iChannel" + std::to_string(channel);
}

}  // namespace

std::string shadertoyChannelPortKey(const ShadertoyPass& pass, std::size_t channel) {
  const std::string name = "iChannel" + std::to_string(channel);
  return pass.type == ShadertoyPassType::Image ? name : lp::shaders::shadertoyPassKey(pass) + "." + name;
}

lp::shaders::Result<ShadertoyComposition> shadertoyProgramComposition(const std::string& path) {
  auto program = lp::shaders::loadShadertoyProgram(path);
  if (!program) return lp::shaders::Failure{program.error()};
  std::error_code ec;
  const fs::path folder = fs::is_directory(path, ec) ? fs::path(path) : fs::path(path).parent_path();

  ShadertoyComposition made;
  made.notes = program->notes;
  auto images = NSMutableDictionary::create();
  auto published = NSMutableArray::create();
  for (const ShadertoyPass& pass : program->passes) {
    for (std::size_t i = 0; i < pass.channels.size(); ++i) {
      const ShadertoyChannel& channel = pass.channels[i];
      if (channel.type == ShadertoyChannelType::Texture || channel.type == ShadertoyChannelType::Cubemap) {
        const std::string key = shadertoyChannelPortKey(pass, i);
        if (Ref<NSData> data = mediaBeside(folder, channel.source)) {
          images->setObject(data, key);
        } else if (!channel.source.empty()) {
          made.notes.push_back("Shadertoy: " + channelName(pass, i) + " names " + channel.source +
                               ", which is not here; it reads as transparent black until the input \"" + key +
                               "\" is given");
        }
        published->addObject(NSDictionary::dictionaryWithPairs(
            {{LP_STR("key"), NSString::create(key).get()},
             {LP_STR("port"), NSString::create("shader." + key).get()},
             {LP_STR("type"), NSString::create(portTypeName(PortType::Image)).get()}}));
      }
    }
  }

  auto node = NSMutableDictionary::create();
  node->setObject(NSString::create("Shadertoy"), "class");
  node->setObject(NSString::create("shader"), "identifier");
  node->setObject(NSString::create(lp::shaders::shadertoyProgramJson(*program)), "program");
  if (images->count() > 0) node->setObject(images->copy(), "images");

  auto root = NSMutableDictionary::create();
  root->setObject(NSArray::arrayWithObjects({node->copy().get()}), "nodes");
  root->setObject(published->copy(), "inputs");
  auto composition = NSMutableDictionary::create();
  composition->setObject(NSArray::arrayWithObjects({}), "protocols");
  composition->setObject(root->copy(), "rootPatch");
  made.composition = composition->copy();
  return made;
}

}  // namespace lp::composer
