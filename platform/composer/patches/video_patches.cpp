// "VideoFile" and "Camera": moving pictures on the output "image", read by
// FFmpeg on a thread of their own (see media/video_playback.h).
//
// VideoFile settings: "path" (see source_path.h), "loop" (true unless
// false). Inputs: "playing" (true), "rate" (1: the clip's own speed),
// "position" (seconds into the clip: setting it seeks there). The clip's
// audio is not played.
//
// Camera settings: "device" (a V4L2 device, "/dev/video0" unless named),
// "format" ("v4l2" unless "lavfi", whose generated pictures stand in for a
// camera), "width", "height", "frameRate" (what to ask the device for; its
// own mode when absent). A camera that is missing or busy is said once in
// the log and tried again every second; until it opens the image is none.
#include <memory>

#include "platform/composer/composer_log.h"
#include "platform/composer/composition_builder.h"
#include "platform/composer/media/texture_image.h"
#include "platform/composer/media/video_playback.h"
#include "platform/composer/patches/builtin_patches.h"
#include "platform/composer/patches/source_path.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/composer/sources/source_spec.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

namespace {

// What both patches share: a playback made on the first frame, and a new
// value on the output with each new picture (see media/texture_image.h).
class MovingPicturePatch : public QCPatch {
 protected:
  MovingPicturePatch() {
    image_ = addOutputPort(kSourceImageOutput, PortType::Image, portAttributes("Image", PortType::Image));
  }

  // The source to play, or nothing (said in the log) when there is none.
  virtual std::optional<MediaSource> source() = 0;
  virtual VideoPlayback::Controls controls() { return {}; }

  bool execute(FrameState& frame, std::string&) override {
    if (!playback_ && !tried_) {
      tried_ = true;
      if (std::optional<MediaSource> media = source()) playback_ = std::make_unique<VideoPlayback>(*media);
    }
    if (!playback_) return true;
    bool changed = false;
    const lp::shaders::ImageRef ref = playback_->update(frame.time, controls(), &changed);
    if (!changed) return true;
    value_ = makeRef<TextureImage>(ref);
    image_->setValue(value_.get());
    return true;
  }

 private:
  QCPort* image_;
  Ref<TextureImage> value_;
  std::unique_ptr<VideoPlayback> playback_;
  bool tried_ = false;
};

class VideoFilePatch final : public MovingPicturePatch {
 public:
  VideoFilePatch(SourcePath path, bool loop) : path_(std::move(path)), loop_(loop) {
    playing_ = addInputPort("playing", PortType::Boolean, portAttributes("Playing", PortType::Boolean));
    playing_->setValue(kCFBooleanTrue);
    rate_ = addInputPort("rate", PortType::Number, portAttributes("Rate", PortType::Number));
    rate_->setValue(NSNumber::numberWithDouble(1.0));
    position_ = addInputPort("position", PortType::Number, portAttributes("Position", PortType::Number));
    positionGeneration_ = position_->generation();
  }

 protected:
  std::optional<MediaSource> source() override {
    const std::string file = path_.resolve(this);
    if (file.empty()) {
      reportPatchFailure({"VideoFile", identifier() ? identifier()->str() : std::string(),
                          "\"" + path_.written() + "\" is relative and the composition's folder is unknown"});
      return std::nullopt;
    }
    MediaSource media;
    media.url = file;
    media.loop = loop_;
    media.label = "VideoFile";
    return media;
  }

  VideoPlayback::Controls controls() override {
    VideoPlayback::Controls c;
    c.playing = playing_->booleanValue();
    c.rate = rate_->doubleValue();
    if (position_->generation() != positionGeneration_) {
      positionGeneration_ = position_->generation();
      c.seekTo = position_->doubleValue();
    }
    return c;
  }

 private:
  SourcePath path_;
  bool loop_;
  QCPort* playing_;
  QCPort* rate_;
  QCPort* position_;
  std::uint64_t positionGeneration_;
};

class CameraPatch final : public MovingPicturePatch {
 public:
  explicit CameraPatch(MediaSource media) : media_(std::move(media)) {}

 protected:
  std::optional<MediaSource> source() override { return media_; }

 private:
  MediaSource media_;
};

int positiveInteger(const NSDictionary* entry, std::string_view key) {
  NSObject* value = entry->objectForKey(key);
  if (!value) return 0;
  if (!lp::as<NSNumber>(value) || lp::doubleValue(value) < 1 || lp::doubleValue(value) > 16384) {
    raiseCompositionException("a camera's \"" + std::string(key) + "\" should be a number from 1 to 16384");
  }
  return static_cast<int>(lp::doubleValue(value));
}

}  // namespace

void registerVideoPatches(const PatchClassSink& add) {
  add("VideoFile", [](const NSDictionary* entry, CompositionBuilder& builder) -> Ref<QCPatch> {
    NSObject* loop = entry->objectForKey("loop");
    return makeRef<VideoFilePatch>(SourcePath(entry, builder), loop ? lp::boolValue(loop) : true);
  });
  add("Camera", [](const NSDictionary* entry, CompositionBuilder&) -> Ref<QCPatch> {
    MediaSource media;
    media.live = true;
    media.label = "Camera";
    NSString* device = CompositionBuilder::stringSetting(entry, "device");
    media.url = device && device->length() > 0 ? device->str() : kDefaultCameraDevice;
    NSString* format = CompositionBuilder::stringSetting(entry, "format");
    media.format = format ? format->str() : "v4l2";
    if (!isCameraFormat(media.format)) {
      raiseCompositionException("a camera's \"format\" should be \"v4l2\" or \"lavfi\", not \"" + media.format + "\"");
    }
    media.width = positiveInteger(entry, "width");
    media.height = positiveInteger(entry, "height");
    if (NSObject* rate = entry->objectForKey("frameRate")) {
      if (!lp::as<NSNumber>(rate) || !(lp::doubleValue(rate) > 0) || lp::doubleValue(rate) > 1000) {
        raiseCompositionException("a camera's \"frameRate\" should be a number above 0");
      }
      media.frameRate = lp::doubleValue(rate);
    }
    return makeRef<CameraPatch>(std::move(media));
  });
}

}  // namespace lp::composer
