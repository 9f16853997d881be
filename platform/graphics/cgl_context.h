// The low-level OpenGL handles: pixel formats and contexts by CGL's names,
// over the installed backend's GLService.
//
// The current-context rule, for every backend: a context is current on at
// most one thread at a time, and each thread has at most one current
// context. CGLSetCurrentContext(ctx) on a thread releases that thread's
// previous context first. When another thread holds `ctx`, the call waits
// until that thread releases it (by making another context or none current,
// or by ending) and then takes it over; a holder that does not let go within
// two seconds is a programmer's mistake, and the call asserts with a message
// rather than hang. The display link keeps this rule for its thread: it
// releases the caller's context when it starts and its own when it stops.
#pragma once

#include "platform/foundation/ns_geometry.h"

#include <cstdint>

namespace lp {
struct NativeWindow;
}

struct CGLContextObject;
struct CGLPixelFormatObject;
using CGLContextObj = CGLContextObject*;
using CGLPixelFormatObj = CGLPixelFormatObject*;

using GLint = int;

using CGLError = std::int32_t;
inline constexpr CGLError kCGLNoError = 0;
inline constexpr CGLError kCGLBadAttribute = 10000;
inline constexpr CGLError kCGLBadPixelFormat = 10002;
inline constexpr CGLError kCGLBadContext = 10004;
inline constexpr CGLError kCGLBadValue = 10008;
inline constexpr CGLError kCGLBadEnumeration = 10010;
inline constexpr CGLError kCGLBadAddress = 10014;
inline constexpr CGLError kCGLBadAlloc = 10016;

// Pixel-format attributes: unsigned 32-bit words, an attribute that takes a
// value followed by it, the list ended by 0. The numbers match the
// NSOpenGLPFA constants.
using CGLPixelFormatAttribute = std::uint32_t;
enum : CGLPixelFormatAttribute {
  kCGLPFAAllRenderers = 1,
  kCGLPFATripleBuffer = 3,
  kCGLPFADoubleBuffer = 5,
  kCGLPFAStereo = 6,
  kCGLPFAAuxBuffers = 7,    // + count
  kCGLPFAColorSize = 8,     // + bits
  kCGLPFAAlphaSize = 11,    // + bits
  kCGLPFADepthSize = 12,    // + bits
  kCGLPFAStencilSize = 13,  // + bits
  kCGLPFAAccumSize = 14,    // + bits
  kCGLPFAMinimumPolicy = 51,
  kCGLPFAMaximumPolicy = 52,
  kCGLPFASampleBuffers = 55,  // + count
  kCGLPFASamples = 56,        // + count
  kCGLPFAMultisample = 59,
  kCGLPFARendererID = 70,  // + id
  kCGLPFANoRecovery = 72,
  kCGLPFAAccelerated = 73,
  kCGLPFAClosestPolicy = 74,
  kCGLPFAOpenGLProfile = 99,        // + profile
  kCGLPFAVirtualScreenCount = 128,  // + count
};

// Context parameters (the NSOpenGLCP numbers).
using CGLContextParameter = std::int32_t;
enum : CGLContextParameter {
  kCGLCPSwapInterval = 222,    // 1: swaps wait for the refresh (default), 0: they do not
  kCGLCPSurfaceOpacity = 236,  // 1: opaque surface (default), 0: transparent pixels show through
};

// Any thread. Parses `attributes` (0-terminated; attributes it does not know
// are taken as flags and accepted) and asks the backend for a format. On
// success `*pix` is a new format the caller destroys with
// CGLDestroyPixelFormat and `*npix` (when not null) is 1; when no renderer
// can give the format, `*pix` is null, `*npix` 0, and the result is still
// kCGLNoError. kCGLBadAddress for a null `attributes` or `pix`;
// kCGLBadAttribute for a list without its 0 within 256 words.
CGLError CGLChoosePixelFormat(const CGLPixelFormatAttribute* attributes, CGLPixelFormatObj* pix, GLint* npix);

// Any thread. Destroys a format; null does nothing. Contexts made from it
// keep working.
CGLError CGLDestroyPixelFormat(CGLPixelFormatObj pix);

// Any thread. What the format has for `attribute`: 1/0 for flags, the
// number for counted ones. kCGLBadAttribute for one it does not describe.
CGLError CGLDescribePixelFormat(CGLPixelFormatObj pix, GLint virtualScreen, CGLPixelFormatAttribute attribute,
                                GLint* value);

// Any thread. A new context for `pix`, sharing objects with `share` when
// given; not current anywhere; swap interval 1, opaque surface. The caller
// destroys it with CGLDestroyContext. kCGLBadPixelFormat for a null format,
// kCGLBadAlloc when the backend cannot make one (`*ctx` null).
CGLError CGLCreateContext(CGLPixelFormatObj pix, CGLContextObj share, CGLContextObj* ctx);

// Any thread where `ctx` is current or on no thread. Destroys the context,
// releasing it first when it is current on the calling thread. Destroying a
// context that another thread holds asserts. Null does nothing.
CGLError CGLDestroyContext(CGLContextObj ctx);

// Calling thread. Makes `ctx` current here (null: none), under the rule
// above. kCGLBadContext when the backend refuses (nothing is current then).
CGLError CGLSetCurrentContext(CGLContextObj ctx);

// Calling thread. The context current here, or null.
CGLContextObj CGLGetCurrentContext();

// Any thread. Sets a parameter from `*params`. kCGLBadEnumeration for a
// parameter it does not know, kCGLBadAddress for null pointers.
CGLError CGLSetParameter(CGLContextObj ctx, CGLContextParameter parameter, const GLint* params);

// Any thread. The value last set (or the default).
CGLError CGLGetParameter(CGLContextObj ctx, CGLContextParameter parameter, GLint* params);

// Any thread; makes `ctx` current on the calling thread when it is not.
// Presents the drawable. kCGLBadContext for null.
CGLError CGLFlushDrawable(CGLContextObj ctx);

namespace lp::cgl {
// Each makes `ctx` current on the calling thread when it is not, then:
// renders into `window` from now on (nullptr: no drawable);
CGLError setDrawable(CGLContextObj ctx, NativeWindow* window);
// follows the drawable's new size (NSOpenGLContext's update).
CGLError update(CGLContextObj ctx);
// Any thread. The window last given to setDrawable, or null.
NativeWindow* drawable(CGLContextObj ctx);
// Any thread. The drawable's size in pixels, {0, 0} without one.
CGSize drawableSize(CGLContextObj ctx);
// Any thread. Whether what has been drawn into the drawable since the last
// CGLFlushDrawable covers it with opaque pixels (alpha 1 everywhere) as far
// as the code that drew it can tell. The renderer says so after a frame it
// knows to be opaque; code that draws over it afterwards and may leave a
// pixel translucent says false. Each flush hands the mark to the backend
// with the frame and clears it, so a frame nobody marked counts as
// possibly translucent: the backend then composites the window's
// background under a surface that is not opaque, and skips that pass (which
// would change no pixel) for an opaque frame.
CGLError setFrameOpaque(CGLContextObj ctx, bool opaque);
// Any thread. The mark as it stands now; false for null.
bool frameOpaque(CGLContextObj ctx);
}  // namespace lp::cgl

namespace lp {
class GLContext;
// The backend's context behind `ctx`, for backend code that adds to a
// context (the headless pixel read-back). Any thread; null for null.
GLContext* backendContext(CGLContextObj ctx);
// Test hook: how long CGLSetCurrentContext waits for another thread to let
// go of a context before it asserts. Any thread; the default is 2 seconds.
void setContextHandoverTimeoutForTesting(double seconds);
}  // namespace lp
