#include "platform/appkit/controls/ns_image_view.h"

#include "platform/appkit/app/ns_dragging.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

namespace {

NSDragOperation draggingEntered(id self, SEL, NSDraggingInfo* info) {
  auto* view = static_cast<NSImageView*>(self);
  const bool takes =
      view->isEditable() && view->isEnabled() && info && (info->draggingSourceOperationMask() & NSDragOperationCopy);
  return takes ? NSDragOperationCopy : NSDragOperationNone;
}

BOOL performDragOperation(id self, SEL, NSDraggingInfo* info) {
  NSPasteboard* board = info ? info->draggingPasteboard() : nullptr;
  const auto* paths = board ? lp::as<NSArray>(board->propertyListForType(NSFilenamesPboardType)) : nullptr;
  return static_cast<NSImageView*>(self)->performUserDrop(paths).ok();
}

}  // namespace

LP_DEFINE_CLASS(NSImageView, NSControl, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "draggingEntered:", lp::rt::impOf<&draggingEntered>(), "Q@:@");
  lp::rt::addInstanceMethod(cls, "performDragOperation:", lp::rt::impOf<&performDragOperation>(), "B@:@");
})

void NSImageView::setEditable(BOOL flag) {
  if (flag == editable_) return;
  editable_ = flag;
  if (flag) {
    registerForDraggedTypes(NSArray::arrayWithObjects({NSFilenamesPboardType}));
  } else {
    unregisterDraggedTypes();
  }
  setNeedsDisplay(YES);
}

NSImageView::~NSImageView() = default;

NSImage* NSImageView::image() const { return lp::as<NSImage>(objectValue()); }

NSURL* NSImageView::movieURL() const { return lp::as<NSURL>(objectValue()); }

void NSImageView::setObjectValue(NSObject* value) {
  const auto* url = lp::as<NSURL>(value);
  setStoredValue(url && url->isFileURL() ? value : lp::as<NSImage>(value));
}

lp::Result<void> NSImageView::performUserDrop(const NSArray* paths) {
  if (!editable_) return lp::Failure{"image well: not editable"};
  if (!isEnabled()) return lp::Failure{"image well: not enabled"};
  std::string firstFailure;
  if (paths) {
    for (const Ref<NSObject>& item : *paths) {
      auto* path = lp::as<NSString>(item.get());
      if (!path) continue;
      std::string why;
      if (Ref<NSImage> decoded = NSImage::createWithContentsOfFile(path, &why)) {
        userEdit([&] { setImage(decoded); });
        return {};
      }
      std::string notMovie;
      if (movieFilter_ && movieFilter_(path->str(), &notMovie)) {
        Ref<NSURL> movie = NSURL::fileURLWithPath(path);
        userEdit([&] { setStoredValue(movie.get()); });
        return {};
      }
      if (!notMovie.empty()) why = "image well: " + path->str() + " is neither an image nor a movie (" + notMovie + ")";
      if (firstFailure.empty()) firstFailure = why;
    }
  }
  return lp::Failure{firstFailure.empty() ? "image well: no file was dropped" : firstFailure};
}

lp::Result<void> NSImageView::performUserChoosePath(NSString* path) {
  Ref<NSArray> one = NSArray::arrayWithObjects({path});
  return performUserDrop(one);
}

BOOL NSImageView::performUserClear() {
  if (!editable_) return NO;
  return userEdit([&] { setStoredValue(nullptr); });
}
