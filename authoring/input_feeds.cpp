#include "authoring/input_feeds.h"

#include <filesystem>

#include "platform/appkit/media/ns_image.h"
#include "platform/composer/media/media_reader.h"
#include "authoring/source_error.h"

namespace lp::authoring {

namespace fs = std::filesystem;
using lp::composer::InputFeed;
using lp::composer::SourceSpec;

namespace {

// Opens the file as the player will, so that a bundle never ships a source
// that cannot play.
void checkSourceFile(const InputFeed& feed) {
  const std::string named = "--input " + feed.input + ": ";
  std::error_code ec;
  if (!fs::is_regular_file(feed.source.path, ec)) throw SourceError(named + "no file at " + feed.source.path);
  if (feed.source.kind == SourceSpec::Kind::Image) {
    std::string why;
    if (!NSImage::createWithContentsOfFile(NSString::create(feed.source.path), &why)) {
      throw SourceError(named + feed.source.path + " is no image the player reads (" + why + ")");
    }
  } else {
    lp::composer::MediaSource media;
    media.url = feed.source.path;
    if (const std::string why = lp::composer::MediaReader::check(media); !why.empty()) {
      throw SourceError(named + feed.source.path + " is no video the player plays (" + why + ")");
    }
  }
}

// The input's folder name inside the bundle: the name itself, kept to
// characters that cannot climb out of the folder.
std::string folderName(const std::string& input) {
  std::string out;
  for (char c : input) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '.';
    out += plain ? c : '_';
  }
  if (out.empty() || out.front() == '.') out.insert(out.begin(), '_');
  return out;
}

}  // namespace

Ref<NSDictionary> feedInputs(const NSDictionary* top, const std::vector<InputFeed>& feeds, const std::string& folder,
                             std::vector<BundledFile>* files) {
  Ref<NSDictionary> composition(const_cast<NSDictionary*>(top));
  for (const InputFeed& feed : feeds) {
    InputFeed bundled = feed;
    if (feed.source.kind != SourceSpec::Kind::Camera) {
      checkSourceFile(feed);
      if (files) {
        const std::string name = fs::path(feed.source.path).filename().string();
        bundled.source.path = "inputs/" + folderName(feed.input) + "/" + name;
        files->push_back({feed.source.path, "Contents/Resources/" + bundled.source.path});
      } else {
        bundled.source.path = fs::absolute(feed.source.path).lexically_normal().string();
      }
    }
    auto fed = lp::composer::feedInput(composition.get(), bundled, folder);
    if (!fed) throw SourceError("--input: " + fed.error());
    composition = fed.value();
  }
  return composition;
}

}  // namespace lp::authoring
