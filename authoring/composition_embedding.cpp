#include "authoring/composition_embedding.h"

#include <filesystem>

#include "platform/composer/shaders/isf_document.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/value_conversions.h"
#include "authoring/file_reading.h"
#include "authoring/source_error.h"

namespace lp::authoring {

namespace fs = std::filesystem;

namespace {

std::string resolve(const std::string& folder, const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  return (fs::path(folder) / path).lexically_normal().string();
}

class Embedder {
 public:
  Embedder(std::string folder, std::vector<BundledFile>* carried) : folder_(std::move(folder)), carried_(carried) {}

  bool changed() const { return changed_; }
  const std::vector<std::string>& filesRead() const { return filesRead_; }

  // A macro's entry ("nodes" and the rest) with its patches embedded.
  Ref<NSDictionary> macro(const NSDictionary* entry) {
    const auto* nodes = lp::as<NSArray>(entry->objectForKey("nodes"));
    if (!nodes) return Ref<NSDictionary>(const_cast<NSDictionary*>(entry));
    auto out = NSMutableArray::create();
    for (const auto& node : *nodes) {
      const auto* patch = lp::as<NSDictionary>(node.get());
      out->addObject(patch ? this->patch(patch).get() : node.get());
    }
    auto copy = entry->mutableCopy();
    copy->setObject(out->copy(), "nodes");
    return copy->copy();
  }

 private:
  std::string who(const NSDictionary* entry) const {
    const auto* identifier = lp::as<NSString>(entry->objectForKey("identifier"));
    const auto* cls = lp::as<NSString>(entry->objectForKey("class"));
    return "the " + (cls ? cls->str() : std::string("?")) + " patch" +
           (identifier ? " '" + identifier->str() + "'" : std::string());
  }

  std::string text(const NSDictionary* entry, const std::string& path, std::string_view what) {
    filesRead_.push_back(path);
    try {
      return readTextFile(path, what);
    } catch (const SourceError& e) {
      throw SourceError(who(entry) + " of the composition: " + e.what());
    }
  }

  Ref<NSDictionary> patch(const NSDictionary* entry) {
    const auto* cls = lp::as<NSString>(entry->objectForKey("class"));
    if (!cls) return Ref<NSDictionary>(const_cast<NSDictionary*>(entry));
    if (entry->objectForKey("nodes")) return macro(entry);  // Macro, Iterator
    if (cls->isEqualToString("ImageFile") || cls->isEqualToString("VideoFile")) return source(entry, cls);
    const bool isf = cls->isEqualToString("ISF");
    if (!isf && !cls->isEqualToString("Shadertoy") && !cls->isEqualToString("Lua")) {
      return Ref<NSDictionary>(const_cast<NSDictionary*>(entry));
    }
    auto copy = entry->mutableCopy();
    bool touched = false;

    // Imported images of a "source" shader are found from the composition's
    // folder, those of a "path" shader from the shader's.
    std::string imageFolder = folder_;
    if (const auto* path = lp::as<NSString>(entry->objectForKey("path")); path && !entry->objectForKey("source")) {
      const std::string file = resolve(folder_, path->str());
      copy->setObject(NSString::create(text(entry, file, isf ? "the shader" : "the file")), "source");
      copy->removeObjectForKey("path");
      touched = true;
      if (isf) {
        imageFolder = fs::path(file).parent_path().string();
        const std::string vertex = fs::path(file).replace_extension(".vs").string();
        std::error_code ec;
        if (!entry->objectForKey("vertexSource") && fs::exists(vertex, ec)) {
          copy->setObject(NSString::create(text(entry, vertex, "the vertex shader")), "vertexSource");
        }
      }
    }

    if (isf) {
      if (const auto* source = lp::as<NSString>(copy->objectForKey("source"))) {
        auto document = lp::shaders::parseIsfDocument(source->view());
        if (!document) throw SourceError(who(entry) + " of the composition: " + document.error());
        const auto* given = lp::as<NSDictionary>(entry->objectForKey("images"));
        auto images = given ? given->mutableCopy() : NSMutableDictionary::create();
        bool added = false;
        for (const auto& imported : document->imported) {
          for (const auto& [name, path] : lp::shaders::isfImportedFiles(imported)) {
            if (images->objectForKey(name)) continue;
            std::vector<std::uint8_t> bytes;
            filesRead_.push_back(resolve(imageFolder, path));
            try {
              bytes = readWholeFile(filesRead_.back(), "the image \"" + name + "\",");
            } catch (const SourceError& e) {
              throw SourceError(who(entry) + " of the composition: " + e.what());
            }
            images->setObject(NSData::dataWithVector(std::move(bytes)), name);
            added = true;
          }
        }
        if (added) {
          copy->setObject(images->copy(), "images");
          touched = true;
        }
      }
    }
    if (!touched) return Ref<NSDictionary>(const_cast<NSDictionary*>(entry));
    changed_ = true;
    return copy->copy();
  }

  // A source patch's file goes into the bundle beside the composition.
  Ref<NSDictionary> source(const NSDictionary* entry, const NSString* cls) {
    const auto* path = lp::as<NSString>(entry->objectForKey("path"));
    if (!carried_ || !path || path->length() == 0) return Ref<NSDictionary>(const_cast<NSDictionary*>(entry));
    const std::string file = resolve(folder_, path->str());
    const auto kind = cls->isEqualToString("ImageFile") ? lp::composer::SourceSpec::Kind::Image
                                                        : lp::composer::SourceSpec::Kind::Video;
    checkSourceFile(kind, file, who(entry) + " of the composition: ");
    const auto* identifier = lp::as<NSString>(entry->objectForKey("identifier"));
    auto copy = entry->mutableCopy();
    copy->setObject(NSString::create(carrySourceFile(file, identifier ? identifier->str() : cls->str(), *carried_)),
                    "path");
    changed_ = true;
    return copy->copy();
  }

  std::string folder_;
  std::vector<BundledFile>* carried_;
  bool changed_ = false;
  std::vector<std::string> filesRead_;
};

}  // namespace

Ref<NSDictionary> embedReferencedFiles(const NSDictionary* top, const std::string& folder,
                                       std::vector<BundledFile>* carried, std::vector<std::string>* filesRead) {
  const auto* root = lp::as<NSDictionary>(top->objectForKey("rootPatch"));
  if (!root) return nullptr;
  Embedder embedder(folder.empty() ? std::string(".") : folder, carried);
  Ref<NSDictionary> embedded = embedder.macro(root);
  if (filesRead) *filesRead = embedder.filesRead();
  if (!embedder.changed()) return nullptr;
  auto copy = top->mutableCopy();
  copy->setObject(embedded, "rootPatch");
  return copy->copy();
}

}  // namespace lp::authoring
