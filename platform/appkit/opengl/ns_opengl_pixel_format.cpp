#include "platform/appkit/opengl/ns_opengl_pixel_format.h"

#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSOpenGLPixelFormat, NSObject)

Ref<NSOpenGLPixelFormat> NSOpenGLPixelFormat::createWithAttributes(const NSOpenGLPixelFormatAttribute* attributes) {
  ::CGLPixelFormatObj pix = nullptr;
  GLint count = 0;
  if (CGLChoosePixelFormat(attributes, &pix, &count) != kCGLNoError || !pix) return nullptr;
  return makeRef<NSOpenGLPixelFormat>(pix);
}

NSOpenGLPixelFormat::~NSOpenGLPixelFormat() { CGLDestroyPixelFormat(pix_); }

GLint NSOpenGLPixelFormat::valueForAttribute(NSOpenGLPixelFormatAttribute attribute) const {
  GLint value = 0;
  if (CGLDescribePixelFormat(pix_, 0, attribute, &value) != kCGLNoError) return 0;
  return value;
}
