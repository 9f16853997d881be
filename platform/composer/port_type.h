// The seven kinds of value a port carries, their names in composition files
// and the conversion of any value into the kind a port holds.
//
// What a port of each type holds:
//   Boolean    an NSNumber boolean (the shared true and false objects)
//   Index      an NSNumber integer, never negative
//   Number     an NSNumber double
//   String     an NSString
//   Color      an NSColor (RGBA)
//   Image      an NSImage, a source patch's TextureImage, a file URL naming
//              a movie to play, or nil for no image
//   Structure  an NSDictionary or NSArray, or nil
#pragma once

#include <optional>
#include <string_view>

#include "platform/runtime/ns_object.h"

class NSString;

namespace lp::composer {

enum class PortType { Boolean, Index, Number, String, Color, Image, Structure };

// The QCPortType... constant for a type.
NSString* portTypeConstant(PortType type);
// The type a QCPortType... constant (or its text) names.
std::optional<PortType> portTypeFromConstant(const NSObject* constant);
// The type a composition file names: "boolean", "index", "number",
// "string", "color", "image", "structure", in any case; the constants'
// texts ("QCPortTypeNumber") are accepted too.
std::optional<PortType> portTypeFromName(std::string_view name);
// The lower-case name composition files use.
const char* portTypeName(PortType type);

// The value converted into what a port of `type` holds, or nil when the
// value cannot stand for one. Scalars convert among themselves and from
// strings; nil gives false, 0, 0.0 or "" for the scalar types and nil for
// the others. A colour comes from an NSColor, an array of three or four
// numbers (red, green, blue[, alpha]) or a dictionary with "red", "green",
// "blue" and "alpha". An image comes from an NSImage or from the data of an
// image file. A value that already has the right kind is answered as it is.
Ref<NSObject> coercePortValue(PortType type, NSObject* value);

// The value a port of `type` holds when nothing has set it.
Ref<NSObject> zeroPortValue(PortType type);

}  // namespace lp::composer
