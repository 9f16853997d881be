#include "authoring/input_feeds.h"

#include <algorithm>
#include <filesystem>

#include "platform/appkit/media/ns_image.h"
#include "platform/composer/media/media_reader.h"
#include "authoring/source_error.h"

namespace lp::authoring {

namespace fs = std::filesystem;
using lp::composer::InputFeed;
using lp::composer::SourceSpec;

namespace {

// The input's folder name inside the bundle: the name itself, kept to
// characters that cannot climb out of the folder.
std::string folderName(const std::string& input) {
  std::string out;
  for (char c : input) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    out += plain ? c : '_';
  }
  if (out.empty() || out.front() == '.') out.insert(out.begin(), '_');
  return out;
}

}  // namespace

void checkSourceFile(SourceSpec::Kind kind, const std::string& path, const std::string& named) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw SourceError(named + "no file at " + path);
  if (kind == SourceSpec::Kind::Image) {
    std::string why;
    if (!NSImage::createWithContentsOfFile(NSString::create(path), &why)) {
      throw SourceError(named + path + " is no image the player reads (" + why + ")");
    }
  } else {
    lp::composer::MediaSource media;
    media.url = path;
    if (const std::string why = lp::composer::MediaReader::check(media); !why.empty()) {
      throw SourceError(named + path + " is no video the player plays (" + why + ")");
    }
  }
}

std::string carrySourceFile(const std::string& path, const std::string& label, std::vector<BundledFile>& files) {
  const std::string name = fs::path(path).filename().string();
  const std::string base = "inputs/" + folderName(label);
  std::string relative = base + "/" + name;
  auto taken = [&](const std::string& r) {
    return std::any_of(files.begin(), files.end(),
                       [&](const BundledFile& f) { return f.relative == "Contents/Resources/" + r; });
  };
  for (int n = 2; taken(relative); ++n) relative = base + "-" + std::to_string(n) + "/" + name;
  files.push_back({path, "Contents/Resources/" + relative});
  return relative;
}

Ref<NSDictionary> feedInputs(const NSDictionary* top, const std::vector<InputFeed>& feeds, const std::string& folder,
                             std::vector<BundledFile>* files) {
  Ref<NSDictionary> composition(const_cast<NSDictionary*>(top));
  for (const InputFeed& feed : feeds) {
    InputFeed bundled = feed;
    if (feed.source.kind != SourceSpec::Kind::Camera) {
      checkSourceFile(feed.source.kind, feed.source.path, "--input " + feed.input + ": ");
      if (files) {
        bundled.source.path = carrySourceFile(feed.source.path, feed.input, *files);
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
