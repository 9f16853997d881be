// NSImageView: a view showing an image, and, when editable, an image well
// that takes a new image from a dropped file or a chosen path, for an
// image input.
//
// What the caller may rely on:
//  - A new view shows no image and is not editable, as on the platform.
//  - performUserDrop takes the first of the paths whose file decodes as an
//    image (see NSImage); when none does, or the view is not editable or
//    not enabled, nothing changes and nothing is sent, and `error`, when
//    given, receives why in one line.
//  - performUserClear is the user deleting the image (the Delete key).
//  - An editable view takes files dropped on it in its window
//    (NSFilenamesPboardType): the drop is performUserDrop with the dropped
//    paths, offered as a copy.
#pragma once

#include <string>

#include "platform/appkit/controls/ns_control.h"
#include "platform/appkit/media/ns_image.h"

class NSArray;

class NSImageView : public NSControl {
    LP_OBJC_CLASS(NSImageView)
public:
    static Ref<NSImageView> create(NSRect frame) { return makeRef<NSImageView>(frame); }
    NSImageView() = default;
    explicit NSImageView(NSRect frame) : NSControl(frame) {}
    ~NSImageView() override;

    NSImage* image() const;
    void setImage(NSImage* image) { setStoredValue(image); }
    void setObjectValue(NSObject* value) override;

    BOOL isEditable() const { return editable_; }
    void setEditable(BOOL flag);

    // The user dropped files (an array of path strings) on the well.
    BOOL performUserDrop(const NSArray* paths, std::string* error = nullptr);
    // The user chose one file, in a file chooser.
    BOOL performUserChoosePath(NSString* path, std::string* error = nullptr);
    BOOL performUserClear();

private:
    BOOL editable_ = NO;
};
