// The text form of a strings table (Localizable.strings):
//   /* a comment */
//   "Quit %@" = "Beenden %@";
//   // another comment
//   unquotedKey = "value";
//   "key alone";             (its value is the key)
// Quoted strings take the escapes \" \\ \n \t \r \0, \uXXXX and octal
// \ooo. The text is UTF-8 (a byte-order mark is skipped) or UTF-16 with a
// byte-order mark. A later entry with the same key replaces an earlier one.
#pragma once

#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_dictionary.h"

namespace lp {

// The table, or nil (with a one-line reason naming the line) when the text
// is not a strings table.
Ref<NSDictionary> parseStringsFile(const NSData* data, Ref<NSString>* errorOut = nullptr);

}  // namespace lp
