#include "platform/appkit/app/ns_dragging.h"

#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSDraggingInfo, NSObject)

NSDraggingInfo::NSDraggingInfo(NSPasteboard* pasteboard, NSDragOperation sourceMask, NSWindow* window,
                               NSPoint locationInWindow)
    : pasteboard_(pasteboard), sourceMask_(sourceMask), window_(window), location_(locationInWindow) {
  static NSInteger lastSequence = 0;
  sequence_ = ++lastSequence;
}

NSDraggingInfo::~NSDraggingInfo() = default;
