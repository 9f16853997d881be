#include "platform/appkit/ns_image_view.h"

#include "platform/foundation/ns_array.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSImageView, NSControl)

NSImageView::~NSImageView() = default;

NSImage* NSImageView::image() const { return static_cast<NSImage*>(objectValue()); }

void NSImageView::setObjectValue(NSObject* value) { setImage(lp::as<NSImage>(value)); }

BOOL NSImageView::performUserDrop(const NSArray* paths, std::string* error) {
    auto refuse = [&](std::string why) {
        if (error) *error = std::move(why);
        return NO;
    };
    if (!editable_) return refuse("image well: not editable");
    if (!isEnabled()) return refuse("image well: not enabled");
    std::string firstFailure;
    if (paths) {
        for (const Ref<NSObject>& item : *paths) {
            auto* path = lp::as<NSString>(item.get());
            if (!path) continue;
            std::string why;
            if (Ref<NSImage> decoded = NSImage::createWithContentsOfFile(path, &why))
                return userEdit([&] { setImage(decoded); });
            if (firstFailure.empty()) firstFailure = why;
        }
    }
    return refuse(firstFailure.empty() ? "image well: no file was dropped" : firstFailure);
}

BOOL NSImageView::performUserChoosePath(NSString* path, std::string* error) {
    Ref<NSArray> one = NSArray::arrayWithObjects({path});
    return performUserDrop(one, error);
}

BOOL NSImageView::performUserClear() {
    if (!editable_) return NO;
    return userEdit([&] { setImage(nullptr); });
}
