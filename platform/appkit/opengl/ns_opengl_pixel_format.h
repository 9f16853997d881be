// NSOpenGLPixelFormat: what an OpenGL surface has (double buffering, depth,
// multisampling...), chosen from an attribute list, over the CGL pixel
// format of the graphics layer (platform/graphics/cgl_context.h).
//
// What the caller may rely on:
//  - createWithAttributes() answers nil when no renderer of the installed
//    backend can give what the list asks for, and also for a list the
//    graphics layer refuses (a null list, or no 0 within 256 words).
//  - The attribute numbers are the platform's (below); an attribute that
//    takes a value is followed by it, and the list ends with 0.
//  - The format owns its CGLPixelFormatObj and destroys it with itself;
//    contexts made from it keep working after that.
//  - Immutable once made; any thread.
#pragma once

#include <cstdint>

#include "platform/graphics/cgl_context.h"
#include "platform/runtime/ns_object.h"

using NSOpenGLPixelFormatAttribute = std::uint32_t;
enum : NSOpenGLPixelFormatAttribute {
  NSOpenGLPFAAllRenderers = kCGLPFAAllRenderers,
  NSOpenGLPFATripleBuffer = kCGLPFATripleBuffer,
  NSOpenGLPFADoubleBuffer = kCGLPFADoubleBuffer,
  NSOpenGLPFAStereo = kCGLPFAStereo,
  NSOpenGLPFAAuxBuffers = kCGLPFAAuxBuffers,    // + count
  NSOpenGLPFAColorSize = kCGLPFAColorSize,      // + bits
  NSOpenGLPFAAlphaSize = kCGLPFAAlphaSize,      // + bits
  NSOpenGLPFADepthSize = kCGLPFADepthSize,      // + bits
  NSOpenGLPFAStencilSize = kCGLPFAStencilSize,  // + bits
  NSOpenGLPFAAccumSize = kCGLPFAAccumSize,      // + bits
  NSOpenGLPFAMinimumPolicy = kCGLPFAMinimumPolicy,
  NSOpenGLPFAMaximumPolicy = kCGLPFAMaximumPolicy,
  NSOpenGLPFASampleBuffers = kCGLPFASampleBuffers,  // + count
  NSOpenGLPFASamples = kCGLPFASamples,              // + count
  NSOpenGLPFAMultisample = kCGLPFAMultisample,
  NSOpenGLPFARendererID = kCGLPFARendererID,  // + id
  NSOpenGLPFANoRecovery = kCGLPFANoRecovery,
  NSOpenGLPFAAccelerated = kCGLPFAAccelerated,
  NSOpenGLPFAClosestPolicy = kCGLPFAClosestPolicy,
  NSOpenGLPFAOpenGLProfile = kCGLPFAOpenGLProfile,  // + profile
};

class NSOpenGLPixelFormat : public NSObject {
  LP_OBJC_CLASS(NSOpenGLPixelFormat)
 public:
  // initWithAttributes:
  static Ref<NSOpenGLPixelFormat> createWithAttributes(const NSOpenGLPixelFormatAttribute* attributes);

  ~NSOpenGLPixelFormat() override;

  // The graphics layer's handle, for QCRenderer and CGLCreateContext.
  ::CGLPixelFormatObj CGLPixelFormatObj() const { return pix_; }

  // getValues:forAttribute:forVirtualScreen: for the one screen there is:
  // 1/0 for a flag, the number for a counted attribute; 0 for an
  // attribute the format does not describe.
  GLint valueForAttribute(NSOpenGLPixelFormatAttribute attribute) const;

  // For makeRef; use createWithAttributes. Takes over `pix`.
  explicit NSOpenGLPixelFormat(::CGLPixelFormatObj pix) : pix_(pix) {}

 private:
  ::CGLPixelFormatObj pix_;
};
