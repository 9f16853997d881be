// The keys of a published port's attribute dictionary and the port types
// that its QCPortAttributeTypeKey entry names, as the platform spells them.
//
// Each constant is one string object for the whole process, so callers may
// compare with isEqual or by pointer. Their texts are their own names
// ("QCPortTypeNumber"); composition files name the types in short form
// ("number", see port_type.h).
#pragma once

#include "platform/foundation/ns_string.h"

namespace lp::composer {
NSString* portAttributeTypeKey();
NSString* portAttributeNameKey();
NSString* portAttributeMinimumValueKey();
NSString* portAttributeMaximumValueKey();
NSString* portAttributeDefaultValueKey();
NSString* portAttributeMenuItemsKey();

NSString* portTypeBoolean();
NSString* portTypeIndex();
NSString* portTypeNumber();
NSString* portTypeString();
NSString* portTypeColor();
NSString* portTypeImage();
NSString* portTypeStructure();
}  // namespace lp::composer

// Attribute keys.
#define QCPortAttributeTypeKey (::lp::composer::portAttributeTypeKey())
#define QCPortAttributeNameKey (::lp::composer::portAttributeNameKey())
#define QCPortAttributeMinimumValueKey (::lp::composer::portAttributeMinimumValueKey())
#define QCPortAttributeMaximumValueKey (::lp::composer::portAttributeMaximumValueKey())
#define QCPortAttributeDefaultValueKey (::lp::composer::portAttributeDefaultValueKey())
// An array of strings: the labels of an index port's menu, item i standing
// for index i.
#define QCPortAttributeMenuItemsKey (::lp::composer::portAttributeMenuItemsKey())

// Port types.
#define QCPortTypeBoolean (::lp::composer::portTypeBoolean())
#define QCPortTypeIndex (::lp::composer::portTypeIndex())
#define QCPortTypeNumber (::lp::composer::portTypeNumber())
#define QCPortTypeString (::lp::composer::portTypeString())
#define QCPortTypeColor (::lp::composer::portTypeColor())
#define QCPortTypeImage (::lp::composer::portTypeImage())
#define QCPortTypeStructure (::lp::composer::portTypeStructure())
