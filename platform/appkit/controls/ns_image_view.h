// NSImageView: a view showing an image, and, when editable, an image well
// that takes a new image from a dropped file or a chosen path, for an
// image input. A well given a movie filter also takes a movie: a dropped
// file that is no image but that the filter accepts becomes the well's
// value as a file URL (the composer plays it; appkit reads no video).
//
// What the caller may rely on:
//  - A new view shows no image and is not editable, as on the platform.
//  - performUserDrop takes the first of the paths whose file decodes as an
//    image (see NSImage) or that the movie filter accepts; when none does, or the view is not editable or
//    not enabled, nothing changes and nothing is sent, and `error`, when
//    given, receives why in one line.
//  - performUserClear is the user deleting the image (the Delete key).
//  - An editable view takes files dropped on it in its window
//    (NSFilenamesPboardType): the drop is performUserDrop with the dropped
//    paths, offered as a copy.
#pragma once

#include <functional>
#include <string>

#include "platform/appkit/controls/ns_control.h"
#include "platform/appkit/media/ns_image.h"
#include "platform/runtime/result.h"

class NSArray;
class NSURL;

class NSImageView : public NSControl {
  LP_OBJC_CLASS(NSImageView)
 public:
  static Ref<NSImageView> create(NSRect frame) { return makeRef<NSImageView>(frame); }
  NSImageView() = default;
  explicit NSImageView(NSRect frame) : NSControl(frame) {}
  ~NSImageView() override;

  // The image shown; nil while the well holds a movie.
  NSImage* image() const;
  void setImage(NSImage* image) { setStoredValue(image); }
  // The movie the well holds (a file URL), or nil.
  NSURL* movieURL() const;
  // An NSImage or a file URL; anything else empties the well.
  void setObjectValue(NSObject* value) override;

  // Whether a file (a path) is a movie the well may take; on no, `why`
  // says why in one line. Unset: the well takes images only.
  using MovieFilter = std::function<bool(const std::string& path, std::string* why)>;
  void setMovieFilter(MovieFilter filter) { movieFilter_ = std::move(filter); }

  BOOL isEditable() const { return editable_; }
  void setEditable(BOOL flag);

  // The user dropped files (an array of path strings) on the well: the
  // first that decodes becomes the image. A refusal names its reason.
  lp::Result<void> performUserDrop(const NSArray* paths);
  // The user chose one file, in a file chooser.
  lp::Result<void> performUserChoosePath(NSString* path);
  BOOL performUserClear();

 private:
  BOOL editable_ = NO;
  MovieFilter movieFilter_;
};
