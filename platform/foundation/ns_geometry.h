// Points, sizes and rectangles in the platform's convention: doubles, global
// screen coordinates with the origin at the lower-left corner of the first
// screen and y growing upwards.
#pragma once

#include <cmath>

using CGFloat = double;

struct CGPoint {
  CGFloat x = 0, y = 0;
  friend bool operator==(const CGPoint&, const CGPoint&) = default;
};
struct CGSize {
  CGFloat width = 0, height = 0;
  friend bool operator==(const CGSize&, const CGSize&) = default;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
  friend bool operator==(const CGRect&, const CGRect&) = default;
};

using NSPoint = CGPoint;
using NSSize = CGSize;
using NSRect = CGRect;

inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return CGRect{{x, y}, {w, h}}; }
inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return CGRectMake(x, y, w, h); }
inline NSPoint NSMakePoint(CGFloat x, CGFloat y) { return NSPoint{x, y}; }
inline NSSize NSMakeSize(CGFloat w, CGFloat h) { return NSSize{w, h}; }
// Exact comparison of the four numbers.
inline bool NSEqualRects(const NSRect& a, const NSRect& b) { return a == b; }
inline bool NSEqualPoints(const NSPoint& a, const NSPoint& b) { return a == b; }
inline bool NSEqualSizes(const NSSize& a, const NSSize& b) { return a == b; }
inline CGFloat NSMinX(const NSRect& r) { return r.origin.x; }
inline CGFloat NSMinY(const NSRect& r) { return r.origin.y; }
inline CGFloat NSMaxX(const NSRect& r) { return r.origin.x + r.size.width; }
inline CGFloat NSMaxY(const NSRect& r) { return r.origin.y + r.size.height; }
inline CGFloat NSWidth(const NSRect& r) { return r.size.width; }
inline CGFloat NSHeight(const NSRect& r) { return r.size.height; }
inline bool NSPointInRect(const NSPoint& p, const NSRect& r) {
  return p.x >= NSMinX(r) && p.x < NSMaxX(r) && p.y >= NSMinY(r) && p.y < NSMaxY(r);
}
inline NSRect NSIntersectionRect(const NSRect& a, const NSRect& b) {
  const CGFloat x0 = std::fmax(NSMinX(a), NSMinX(b)), y0 = std::fmax(NSMinY(a), NSMinY(b));
  const CGFloat x1 = std::fmin(NSMaxX(a), NSMaxX(b)), y1 = std::fmin(NSMaxY(a), NSMaxY(b));
  if (x1 <= x0 || y1 <= y0) return NSRect{};
  return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}
inline bool NSIsEmptyRect(const NSRect& r) { return !(r.size.width > 0 && r.size.height > 0); }
