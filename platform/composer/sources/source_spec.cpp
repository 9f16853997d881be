#include "platform/composer/sources/source_spec.h"

#include <algorithm>

#include "platform/composer/composition_builder.h"
#include "platform/composer/port_type.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_exception.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

using lp::shaders::Failure;
using lp::shaders::Result;

bool isCameraFormat(std::string_view format) {
  return format == "v4l2" || format == "video4linux2" || format == "lavfi";
}

Result<SourceSpec> parseSourceSpec(std::string_view text) {
  SourceSpec parsed;
  const std::size_t colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (kind == "image" || kind == "video") {
    parsed.kind = kind == "image" ? SourceSpec::Kind::Image : SourceSpec::Kind::Video;
    if (rest.empty()) return Failure{"\"" + std::string(text) + "\" names no file (" + std::string(kind) + ":FILE)"};
    parsed.path = rest;
    return parsed;
  }
  if (kind != "camera") {
    return Failure{"\"" + std::string(text) + "\" is no source: image:FILE, video:FILE or camera[:DEVICE]"};
  }
  parsed.kind = SourceSpec::Kind::Camera;
  parsed.cameraFormat = "v4l2";
  if (rest.empty()) {
    parsed.cameraDevice = kDefaultCameraDevice;
  } else if (rest.front() == '/') {
    parsed.cameraDevice = rest;
  } else if (const std::size_t split = rest.find(':'); split != std::string_view::npos) {
    parsed.cameraFormat = rest.substr(0, split);
    parsed.cameraDevice = rest.substr(split + 1);
    if (!isCameraFormat(parsed.cameraFormat)) {
      return Failure{"the camera \"" + std::string(rest) + "\" is neither a V4L2 device nor lavfi:INPUT"};
    }
    if (parsed.cameraDevice.empty()) return Failure{"the camera \"" + std::string(rest) + "\" names no input"};
  } else {
    parsed.cameraDevice = "/dev/" + std::string(rest);
  }
  return parsed;
}

Result<InputFeed> parseInputFeed(std::string_view text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    return Failure{"\"" + std::string(text) + "\" should be NAME=SOURCE"};
  }
  auto source = parseSourceSpec(text.substr(eq + 1));
  if (!source) return Failure{"the input \"" + std::string(text.substr(0, eq)) + "\": " + source.error()};
  return InputFeed{std::string(text.substr(0, eq)), std::move(source.value())};
}

const char* sourcePatchClass(SourceSpec::Kind kind) {
  switch (kind) {
    case SourceSpec::Kind::Image:
      return "ImageFile";
    case SourceSpec::Kind::Video:
      return "VideoFile";
    case SourceSpec::Kind::Camera:
      return "Camera";
  }
  return "ImageFile";
}

Ref<NSDictionary> sourcePatchEntry(const SourceSpec& source, std::string_view identifier) {
  auto entry = NSMutableDictionary::create();
  entry->setObject(NSString::create(sourcePatchClass(source.kind)), "class");
  entry->setObject(NSString::create(identifier), "identifier");
  if (source.kind == SourceSpec::Kind::Camera) {
    entry->setObject(NSString::create(source.cameraDevice), "device");
    if (source.cameraFormat != "v4l2") entry->setObject(NSString::create(source.cameraFormat), "format");
  } else {
    entry->setObject(NSString::create(source.path), "path");
  }
  return entry->copy();
}

namespace {

Ref<NSString> text(std::string_view s) { return NSString::create(s); }

Ref<NSMutableArray> mutableArray(const NSDictionary* dictionary, std::string_view key) {
  const auto* array = lp::as<NSArray>(dictionary->objectForKey(key));
  return array ? array->mutableCopy() : NSMutableArray::create();
}

// The ports a published input entry drives ("port": one or an array).
std::vector<std::string> publishedTargets(const NSDictionary* published) {
  std::vector<std::string> targets;
  NSObject* port = published->objectForKey("port");
  if (const auto* one = lp::as<NSString>(port)) targets.push_back(one->str());
  if (const auto* list = lp::as<NSArray>(port)) {
    for (const auto& item : *list) {
      if (const auto* name = lp::as<NSString>(item.get())) targets.push_back(name->str());
    }
  }
  return targets;
}

std::string identifierFor(const std::string& input, const QCPatch* root) {
  std::string base = "source_";
  for (char c : input) base += (c == '.' ? '_' : c);
  std::string id = base;
  for (int n = 2; root->subpatch(id); ++n) id = base + std::to_string(n);
  return id;
}

}  // namespace

Result<Ref<NSDictionary>> feedInput(const NSDictionary* composition, const InputFeed& feed, const std::string& folder) {
  const std::string named = "the input \"" + feed.input + "\"";
  const auto* rootPatch = lp::as<NSDictionary>(composition->objectForKey("rootPatch"));
  if (!rootPatch) return Failure{named + ": the composition has no root patch"};
  Ref<QCPatch> root;
  try {
    root = CompositionBuilder::buildRoot(rootPatch, folder);
  } catch (const lp::Exception& e) {
    return Failure{named + ": the composition does not build: " + e.what()};
  }

  Ref<NSMutableArray> inputs = mutableArray(rootPatch, "inputs");
  std::vector<std::string> targets;
  auto isImage = [&](const QCPort* port) -> Result<bool> {
    if (port->type() == PortType::Image) return true;
    return Failure{named + " takes a " + std::string(portTypeName(port->type())) + ", not an image"};
  };

  const auto published = std::find_if(root->publishedInputs().begin(), root->publishedInputs().end(),
                                      [&](const QCPort* port) { return port->key()->view() == feed.input; });
  if (published != root->publishedInputs().end()) {
    if (auto ok = isImage(*published); !ok) return Failure{ok.error()};
    for (NSUInteger i = 0; i < inputs->count(); ++i) {
      const auto* entry = lp::as<NSDictionary>(inputs->objectAtIndex(i));
      const auto* key = entry ? lp::as<NSString>(entry->objectForKey("key")) : nullptr;
      if (!key || key->view() != feed.input) continue;
      targets = publishedTargets(entry);
      inputs->removeObjectAtIndex(i);
      break;
    }
    if (targets.empty()) return Failure{named + " drives no patch, so there is nothing to feed"};
  } else {
    const std::size_t dot = feed.input.find('.');
    QCPatch* patch = dot == std::string::npos ? nullptr : root->subpatch(feed.input.substr(0, dot));
    QCPort* port = patch ? patch->inputPort(feed.input.substr(dot + 1)) : nullptr;
    if (!port) return Failure{"the composition has no input \"" + feed.input + "\""};
    if (auto ok = isImage(port); !ok) return Failure{ok.error()};
    if (QCPort* source = port->source()) {
      // A published input that also drives this port lets go of it.
      const auto& own = root->publishedInputs();
      if (std::find(own.begin(), own.end(), source) == own.end()) {
        return Failure{named + " already takes its image from another patch"};
      }
      for (NSUInteger i = 0; i < inputs->count(); ++i) {
        const auto* entry = lp::as<NSDictionary>(inputs->objectAtIndex(i));
        const auto* key = entry ? lp::as<NSString>(entry->objectForKey("key")) : nullptr;
        if (!key || !key->isEqualToString(source->key())) continue;
        std::vector<std::string> kept = publishedTargets(entry);
        std::erase(kept, feed.input);
        auto rewritten = entry->mutableCopy();
        auto list = NSMutableArray::create();
        for (const std::string& target : kept) list->addObject(text(target));
        rewritten->setObject(list->copy(), "port");
        if (!rewritten->objectForKey("type")) rewritten->setObject(text(portTypeName(source->type())), "type");
        inputs->replaceObjectAtIndex(i, rewritten->copy());
        break;
      }
    }
    targets.push_back(feed.input);
  }

  const std::string identifier = identifierFor(feed.input, root.get());
  Ref<NSMutableArray> nodes = mutableArray(rootPatch, "nodes");
  nodes->addObject(sourcePatchEntry(feed.source, identifier));
  Ref<NSMutableArray> connections = mutableArray(rootPatch, "connections");
  for (const std::string& target : targets) {
    connections->addObject(NSDictionary::dictionaryWithPairs(
        {{LP_STR("from"), text(identifier + "." + kSourceImageOutput).get()}, {LP_STR("to"), text(target).get()}}));
  }
  auto newRoot = rootPatch->mutableCopy();
  newRoot->setObject(nodes->copy(), "nodes");
  newRoot->setObject(connections->copy(), "connections");
  newRoot->setObject(inputs->copy(), "inputs");
  try {
    (void)CompositionBuilder::buildRoot(newRoot.get(), folder);
  } catch (const lp::Exception& e) {
    return Failure{named + ": the fed composition does not build: " + e.what()};
  }
  auto out = composition->mutableCopy();
  out->setObject(newRoot->copy(), "rootPatch");
  return Ref<NSDictionary>(out->copy());
}

}  // namespace lp::composer
