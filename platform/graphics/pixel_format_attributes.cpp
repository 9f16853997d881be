#include "platform/graphics/pixel_format_attributes.h"

namespace lp {
namespace {

bool takesValue(CGLPixelFormatAttribute attribute) {
  switch (attribute) {
    case kCGLPFAAuxBuffers:
    case kCGLPFAColorSize:
    case kCGLPFAAlphaSize:
    case kCGLPFADepthSize:
    case kCGLPFAStencilSize:
    case kCGLPFAAccumSize:
    case kCGLPFASampleBuffers:
    case kCGLPFASamples:
    case kCGLPFARendererID:
    case kCGLPFAOpenGLProfile:
    case kCGLPFAVirtualScreenCount:
    case 84:  // screen mask
      return true;
    default:
      return false;
  }
}

int asCount(CGLPixelFormatAttribute value) { return value > 0x7fffffffu ? 0x7fffffff : static_cast<int>(value); }

}  // namespace

bool parsePixelFormatAttributes(const CGLPixelFormatAttribute* attributes, GLPixelFormatRequest* request) {
  GLPixelFormatRequest result;
  for (std::size_t i = 0; i < kMaxPixelFormatAttributeWords; ++i) {
    const CGLPixelFormatAttribute attribute = attributes[i];
    if (attribute == 0) {
      *request = result;
      return true;
    }
    if (!takesValue(attribute)) {
      switch (attribute) {
        case kCGLPFADoubleBuffer:
          result.doubleBuffer = true;
          break;
        case kCGLPFAAccelerated:
          result.accelerated = true;
          break;
        case kCGLPFANoRecovery:
          result.noRecovery = true;
          break;
        case kCGLPFAMultisample:
          result.multisample = true;
          break;
        default:
          break;
      }
      continue;
    }
    if (i + 1 >= kMaxPixelFormatAttributeWords) {
      return false;
    }
    const int value = asCount(attributes[++i]);
    switch (attribute) {
      case kCGLPFAColorSize:
        result.colorSize = value;
        break;
      case kCGLPFAAlphaSize:
        result.alphaSize = value;
        break;
      case kCGLPFADepthSize:
        result.depthSize = value;
        break;
      case kCGLPFAStencilSize:
        result.stencilSize = value;
        break;
      case kCGLPFASampleBuffers:
        result.sampleBuffers = value;
        break;
      case kCGLPFASamples:
        result.samples = value;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace lp
