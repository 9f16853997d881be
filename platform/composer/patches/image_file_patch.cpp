// "ImageFile": the picture in an image file (any format NSImage reads) on
// its output "image". Setting: "path" (see source_path.h). The file is read
// on the first frame; one that is missing or does not decode is reported
// once in the log and the output stays empty, which an image input shows
// as black, while the rest of the composition goes on.
#include "platform/appkit/media/ns_image.h"
#include "platform/composer/composer_log.h"
#include "platform/composer/composition_builder.h"
#include "platform/composer/patches/builtin_patches.h"
#include "platform/composer/patches/source_path.h"
#include "platform/composer/sources/source_spec.h"

namespace lp::composer {

namespace {

class ImageFilePatch final : public QCPatch {
 public:
  explicit ImageFilePatch(SourcePath path) : path_(std::move(path)) {
    image_ = addOutputPort(kSourceImageOutput, PortType::Image, portAttributes("Image", PortType::Image));
  }

 protected:
  bool execute(FrameState&, std::string&) override {
    if (loaded_) return true;
    loaded_ = true;
    const std::string file = path_.resolve(this);
    if (file.empty()) {
      tell("\"" + path_.written() + "\" is relative and the composition's folder is unknown");
      return true;
    }
    std::string why;
    Ref<NSImage> image = NSImage::createWithContentsOfFile(NSString::create(file), &why);
    if (!image) {
      tell("\"" + file + "\": " + why);
      return true;
    }
    image_->setValue(image);
    return true;
  }

 private:
  // Said as a patch's failure, though the frame goes on without the picture.
  void tell(const std::string& message) {
    reportPatchFailure({"ImageFile", identifier() ? identifier()->str() : std::string(), message});
  }

  SourcePath path_;
  QCPort* image_;
  bool loaded_ = false;
};

}  // namespace

void registerImageFilePatch(const PatchClassSink& add) {
  add("ImageFile", [](const NSDictionary* entry, CompositionBuilder& builder) -> Ref<QCPatch> {
    return makeRef<ImageFilePatch>(SourcePath(entry, builder));
  });
}

}  // namespace lp::composer
