// What feeds an image input from outside a composition, written as people
// write it on a command line: "image:FILE", "video:FILE", "camera" or
// "camera:DEVICE". lwpack's --input and the player's own --input read it
// here and wire it into a composition with feedInput, so that both speak
// one language and make the same patches.
//
// A camera's DEVICE is a V4L2 device ("/dev/video1"; a bare "video1" means
// "/dev/video1"), or FORMAT:INPUT for another FFmpeg input that behaves
// like one: "lavfi:testsrc=size=320x240:rate=30" (FFmpeg's generated test
// pictures, which is how a machine without a camera can stand one in).
#pragma once

#include <string>
#include <string_view>

#include "platform/composer/shaders/result.h"
#include "platform/foundation/ns_dictionary.h"

namespace lp::composer {

struct SourceSpec {
  enum class Kind { Image, Video, Camera };
  Kind kind = Kind::Image;
  // Image and video: the file, as given. Camera: the FFmpeg input format
  // ("v4l2", "lavfi") and the device or input it opens.
  std::string path;
  std::string cameraFormat;
  std::string cameraDevice;
};

// The camera used when none is named.
inline constexpr const char* kDefaultCameraDevice = "/dev/video0";

// The FFmpeg input formats a camera may name: V4L2 devices, and lavfi's
// generated pictures for testing without one.
bool isCameraFormat(std::string_view format);

// Reads a SOURCE; the failure is one line saying what is wrong with it.
lp::shaders::Result<SourceSpec> parseSourceSpec(std::string_view text);

// An image input of a composition and what feeds it: "NAME=SOURCE".
struct InputFeed {
  std::string input;
  SourceSpec source;
};
lp::shaders::Result<InputFeed> parseInputFeed(std::string_view text);

// The patch class that plays a kind of source: "ImageFile", "VideoFile",
// "Camera" (see docs/composition-format.md).
const char* sourcePatchClass(SourceSpec::Kind kind);
// The name of a source patch's image output.
inline constexpr const char* kSourceImageOutput = "image";

// The entry of a composition's "nodes" that plays `source`.
Ref<NSDictionary> sourcePatchEntry(const SourceSpec& source, std::string_view identifier);

// The composition (a top-level dictionary) with feed.source's patch added
// to its root patch and connected to feed.input, which names a published
// input of the root patch (then no longer published: the source feeds it,
// so the parameter panel no longer offers it) or, as "patch.port", an
// input of one of the root patch's patches. `folder` is where the
// composition's relative file names start (empty: they are embedded). The
// failure is one line naming the input: no such input, an input that is
// no image, one that something else already feeds, or a composition that
// does not build.
lp::shaders::Result<Ref<NSDictionary>> feedInput(const NSDictionary* composition, const InputFeed& feed,
                                                 const std::string& folder = {});

}  // namespace lp::composer
