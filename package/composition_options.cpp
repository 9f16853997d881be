#include "package/composition_options.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/value_conversions.h"

namespace lp::options {

BOOL flag(const NSDictionary* options, NSString* key) {
  return options ? lp::boolValue(options->objectForKey(key)) : NO;
}

BOOL flag(const NSDictionary* options, NSString* key, BOOL fallback) {
  NSObject* value = options ? options->objectForKey(key) : nullptr;
  return value ? lp::boolValue(value) : fallback;
}

namespace {
float side(const NSDictionary* options, NSString* key, float fallback) {
  const float v = options ? lp::floatValue(options->objectForKey(key)) : 0.0f;
  // A NaN fails the comparison and so counts as below the smallest side.
  if (!(v >= kSmallestSide)) return fallback;
  return v > kLargestSide ? kLargestSide : v;
}
}  // namespace

float windowedWidth(const NSDictionary* options) { return side(options, width(), kDefaultWidth); }
float windowedHeight(const NSDictionary* options) { return side(options, height(), kDefaultHeight); }

int coveredScreenIndex(const NSDictionary* options, NSUInteger screenCount) {
  if (!options || screenCount == 0) return -1;
  NSObject* value = options->objectForKey(screen());
  if (!value) return -1;
  const int n = lp::intValue(value);
  if (n < 1) return -1;
  const NSUInteger index = static_cast<NSUInteger>(n) - 1;
  return static_cast<int>(index < screenCount ? index : screenCount - 1);
}

int parametersMode(const NSDictionary* options) {
  return options ? lp::intValue(options->objectForKey(parameters())) : 0;
}

NSString* frameAutosaveName(const NSDictionary* options) {
  NSString* s = options ? lp::as<NSString>(options->objectForKey(autosaveName())) : nullptr;
  return s && s->length() > 0 ? s : nullptr;
}

double contentAspectRatio(const NSDictionary* options) {
  const double r = options ? lp::doubleValue(options->objectForKey(aspectRatio())) : 0.0;
  return std::isfinite(r) && r > 0.0 ? r : 0.0;
}

double linkReferenceTempo(const NSDictionary* options) {
  const NSObject* value = options ? options->objectForKey(linkTempo()) : nullptr;
  const double tempo = value ? lp::doubleValue(value) : 0.0;
  return std::isfinite(tempo) && tempo > 0.0 ? std::clamp(tempo, 20.0, 999.0) : 120.0;
}

double linkPhaseQuantum(const NSDictionary* options) {
  const NSObject* value = options ? options->objectForKey(linkQuantum()) : nullptr;
  const double quantum = value ? lp::doubleValue(value) : 0.0;
  return std::isfinite(quantum) && quantum > 0.0 ? std::min(std::max(quantum, 1.0), 64.0) : 4.0;
}

Ref<NSString> applicationDisplayName(const NSDictionary* options, const NSString* executablePath) {
  NSString* n = options ? lp::as<NSString>(options->objectForKey(name())) : nullptr;
  if (n && n->length() > 0) return n;
  return executablePath ? executablePath->lastPathComponent() : NSString::create("");
}

bool numberPair(const NSObject* value, double* a, double* b) {
  if (const auto* list = lp::as<NSArray>(value)) {
    if (list->count() != 2 || !lp::as<NSNumber>(list->objectAtIndex(0)) || !lp::as<NSNumber>(list->objectAtIndex(1))) {
      return false;
    }
    *a = lp::doubleValue(list->objectAtIndex(0));
    *b = lp::doubleValue(list->objectAtIndex(1));
    return std::isfinite(*a) && std::isfinite(*b);
  }
  const auto* text = lp::as<NSString>(value);
  if (!text) return false;
  std::string spaced = text->str();
  for (char& ch : spaced) {
    if (ch == ',' || ch == 'x' || ch == 'X') ch = ' ';
  }
  std::istringstream in(spaced);
  std::string rest;
  if (!(in >> *a >> *b) || (in >> rest)) return false;
  return std::isfinite(*a) && std::isfinite(*b);
}

bool canvasTile(const NSDictionary* options, double size[2], double origin[2]) {
  if (!options || !numberPair(options->objectForKey(canvasSize()), &size[0], &size[1])) return false;
  if (!(size[0] >= 1 && size[1] >= 1 && size[0] <= kLargestSide && size[1] <= kLargestSide)) return false;
  origin[0] = origin[1] = 0;
  const NSObject* at = options->objectForKey(canvasOrigin());
  return !at || numberPair(at, &origin[0], &origin[1]);
}

}  // namespace lp::options
