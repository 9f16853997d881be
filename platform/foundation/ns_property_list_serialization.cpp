#include "platform/foundation/ns_property_list_serialization.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_date.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/property_list_bounds.h"
#include "platform/runtime/runtime.h"

namespace {

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

void setError(Ref<NSString>* errorOut, const std::string& reason) {
  if (errorOut) *errorOut = NSString::create(reason);
}

bool isBinary(const NSData* data) { return data->length() >= 6 && std::memcmp(data->bytes(), "bplist", 6) == 0; }

// --- Reading ------------------------------------------------------------------

// A date node's seconds since 2001, exactly as the list holds them. The
// file library hands dates out as whole seconds cut toward zero and the
// microseconds of what is left without its sign, cut down again, so a date
// before 2001 would come back up to two seconds late and every date could
// lose a microsecond on each trip through a file. The node is written on its
// own as a binary list instead, whose one object, right after the 8-byte
// header, is the date's marker and its big-endian double.
double dateSeconds(plist_t node) {
  char* out = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(node, &out, &length);
  double seconds = 0;
  const bool exact = out && length >= 17 && static_cast<std::uint8_t>(out[8]) == 0x33;
  if (exact) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | static_cast<std::uint8_t>(out[9 + i]);
    std::memcpy(&seconds, &bits, sizeof seconds);
  }
  plist_to_bin_free(out);
  if (exact) return seconds;
  std::int32_t sec = 0, usec = 0;
  plist_get_date_val(node, &sec, &usec);
  return static_cast<double>(sec) + (sec < 0 ? -usec : usec) / 1e6;
}

class Reader {
 public:
  explicit Reader(bool mutableContainers) : mutable_(mutableContainers) {}

  // The depth is bounded by the scan that ran before parsing; it is checked
  // again here so that this recursion can never run away on its own.
  Ref<NSObject> convert(plist_t node, std::size_t depth) {
    if (depth > NSPropertyListSerialization::kMaxDepth) return nullptr;
    switch (plist_get_node_type(node)) {
      case PLIST_DICT:
        return dictionary(node, depth);
      case PLIST_ARRAY:
        return array(node, depth);
      case PLIST_STRING:
      case PLIST_KEY: {
        std::uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        return NSString::fromBytes(std::string_view(s ? s : "", s ? static_cast<std::size_t>(length) : 0));
      }
      case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return NSNumber::numberWithBool(b != 0);
      }
      case PLIST_UINT: {
        // libplist keeps every integer in 64 bits; property lists mean them
        // signed (a negative integer is stored as its two's complement).
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return NSNumber::numberWithLongLong(static_cast<long long>(v));
      }
      case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return NSNumber::numberWithDouble(d);
      }
      case PLIST_DATE:
        return NSDate::dateWithTimeIntervalSinceReferenceDate(dateSeconds(node));
      case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* p = plist_get_data_ptr(node, &length);
        return NSData::dataWithBytes(p, p ? static_cast<NSUInteger>(length) : 0);
      }
      case PLIST_UID: {
        std::uint64_t v = 0;
        plist_get_uid_val(node, &v);
        auto d = makeRef<NSMutableDictionary>();
        d->setObject(NSNumber::numberWithUnsignedLongLong(v), LP_STR("CF$UID"));
        return mutable_ ? Ref<NSObject>(d) : Ref<NSObject>(d->copy());
      }
      default:
        return nullptr;
    }
  }

 private:
  Ref<NSObject> dictionary(plist_t node, std::size_t depth) {
    auto d = makeRef<NSMutableDictionary>();
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node, &it);
    if (!it) return nullptr;
    Ref<NSObject> result = d;
    for (;;) {
      char* key = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(node, it, &key, &value);
      if (!value) {
        std::free(key);
        break;
      }
      Ref<NSObject> v = convert(value, depth + 1);
      if (!v || !key) {
        std::free(key);
        result = nullptr;
        break;
      }
      d->setObject(v, NSString::fromBytes(key));
      std::free(key);
    }
    std::free(it);
    if (!result) return nullptr;
    return mutable_ ? result : Ref<NSObject>(d->copy());
  }

  Ref<NSObject> array(plist_t node, std::size_t depth) {
    const std::uint32_t n = plist_array_get_size(node);
    auto a = NSMutableArray::arrayWithCapacity(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      Ref<NSObject> v = convert(plist_array_get_item(node, i), depth + 1);
      if (!v) return nullptr;
      a->addObject(v);
    }
    return mutable_ ? Ref<NSObject>(a) : Ref<NSObject>(a->copy());
  }

  bool mutable_;
};

// --- Writing ------------------------------------------------------------------

// Dates as the file library holds them: whole seconds in 32 bits plus
// microseconds.
bool splitDate(double t, std::int32_t& sec, std::int32_t& usec) {
  if (!std::isfinite(t)) return false;
  double whole = std::floor(t);
  double micro = std::round((t - whole) * 1e6);
  if (micro >= 1e6) {
    whole += 1;
    micro = 0;
  }
  if (whole < std::numeric_limits<std::int32_t>::min() || whole > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  sec = static_cast<std::int32_t>(whole);
  usec = static_cast<std::int32_t>(micro);
  return true;
}

class Writer {
 public:
  std::string error;

  plist_t convert(const NSObject* obj, std::size_t depth) {
    if (!obj) return fail("a property list cannot hold nil");
    if (auto* d = dynamic_cast<const NSDictionary*>(obj)) return dictionary(d, depth);
    if (auto* a = dynamic_cast<const NSArray*>(obj)) return array(a, depth);
    if (auto* s = dynamic_cast<const NSString*>(obj)) {
      if (s->view().find('\0') != std::string_view::npos) return fail("a property list string cannot hold NUL");
      return plist_new_string(s->UTF8String());
    }
    if (auto* n = dynamic_cast<const NSNumber*>(obj)) {
      switch (n->kind()) {
        case NSNumber::Kind::Bool:
          return plist_new_bool(n->boolValue() ? 1 : 0);
        case NSNumber::Kind::Integer:
          return plist_new_uint(static_cast<std::uint64_t>(n->longLongValue()));
        case NSNumber::Kind::Unsigned:
          if (n->unsignedLongLongValue() > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
            return fail("a property list integer cannot exceed 2^63-1");
          }
          return plist_new_uint(n->unsignedLongLongValue());
        case NSNumber::Kind::Float:
        case NSNumber::Kind::Double:
          return plist_new_real(n->doubleValue());
      }
    }
    if (auto* data = dynamic_cast<const NSData*>(obj)) {
      return plist_new_data(reinterpret_cast<const char*>(data->bytes()), data->length());
    }
    if (auto* date = dynamic_cast<const NSDate*>(obj)) {
      std::int32_t sec = 0, usec = 0;
      if (!splitDate(date->timeIntervalSinceReferenceDate(), sec, usec)) {
        return fail("a property list date must lie within 68 years of 2001");
      }
      return plist_new_date(sec, usec);
    }
    return fail(std::string("a property list cannot hold a ") + class_getName(obj->getClass()));
  }

 private:
  plist_t fail(std::string reason) {
    if (error.empty()) error = std::move(reason);
    return nullptr;
  }

  bool tooDeep(std::size_t depth) {
    if (depth < NSPropertyListSerialization::kMaxDepth) return false;
    fail("property list nests deeper than " + std::to_string(NSPropertyListSerialization::kMaxDepth) +
         " levels (or contains itself)");
    return true;
  }

  plist_t dictionary(const NSDictionary* d, std::size_t depth) {
    if (tooDeep(depth)) return nullptr;
    PlistPtr node(plist_new_dict());
    for (const auto& e : *d) {
      auto* key = dynamic_cast<const NSString*>(e.key.get());
      if (!key) return fail("a property list dictionary key must be a string");
      if (key->view().find('\0') != std::string_view::npos) return fail("a property list key cannot hold NUL");
      plist_t value = convert(e.value.get(), depth + 1);
      if (!value) return nullptr;
      plist_dict_set_item(node.get(), key->UTF8String(), value);
    }
    return node.release();
  }

  plist_t array(const NSArray* a, std::size_t depth) {
    if (tooDeep(depth)) return nullptr;
    PlistPtr node(plist_new_array());
    for (const auto& item : *a) {
      plist_t value = convert(item.get(), depth + 1);
      if (!value) return nullptr;
      plist_array_append_item(node.get(), value);
    }
    return node.release();
  }
};

}  // namespace

Ref<NSObject> NSPropertyListSerialization::propertyListFromData(const NSData* data,
                                                                NSPropertyListMutabilityOptions options,
                                                                NSPropertyListFormat* formatOut,
                                                                Ref<NSString>* errorOut) {
  if (errorOut) *errorOut = nullptr;
  if (!data || data->length() == 0) {
    setError(errorOut, "property list: no data");
    return nullptr;
  }
  if (data->length() > std::numeric_limits<std::uint32_t>::max()) {
    setError(errorOut, "property list: data larger than 4 GiB");
    return nullptr;
  }
  const lp::plist::Bounds bounds{kMaxDepth, kMaxObjects};
  const bool binary = isBinary(data);
  const std::string refused = binary ? lp::plist::checkBinaryBounds(data->bytes(), data->length(), bounds)
                                     : lp::plist::checkXmlBounds(data->bytes(), data->length(), bounds);
  if (!refused.empty()) {
    setError(errorOut, "property list: " + refused);
    return nullptr;
  }
  plist_t root = nullptr;
  const auto* bytes = reinterpret_cast<const char*>(data->bytes());
  const auto length = static_cast<std::uint32_t>(data->length());
  if (binary) {
    plist_from_bin(bytes, length, &root);
  } else {
    plist_from_xml(bytes, length, &root);
  }
  PlistPtr owner(root);
  if (!root) {
    setError(errorOut, binary ? "property list: malformed binary property list"
                              : "property list: neither a binary nor a well-formed XML property list");
    return nullptr;
  }
  Ref<NSObject> result = Reader(options != NSPropertyListImmutable).convert(root, 1);
  if (!result) {
    setError(errorOut, "property list: holds a value of an unknown kind");
    return nullptr;
  }
  if (formatOut) *formatOut = binary ? NSPropertyListBinaryFormat_v1_0 : NSPropertyListXMLFormat_v1_0;
  return result;
}

Ref<NSData> NSPropertyListSerialization::dataFromPropertyList(const NSObject* plist, NSPropertyListFormat format,
                                                              Ref<NSString>* errorOut) {
  if (errorOut) *errorOut = nullptr;
  if (format != NSPropertyListXMLFormat_v1_0 && format != NSPropertyListBinaryFormat_v1_0) {
    setError(errorOut, "property list: only the XML and binary formats can be written");
    return nullptr;
  }
  Writer writer;
  PlistPtr root(writer.convert(plist, 1));
  if (!root) {
    setError(errorOut, "property list: " + writer.error);
    return nullptr;
  }
  char* out = nullptr;
  std::uint32_t length = 0;
  Ref<NSData> data;
  if (format == NSPropertyListXMLFormat_v1_0) {
    plist_to_xml(root.get(), &out, &length);
    if (out) data = NSData::dataWithBytes(out, length);
    plist_to_xml_free(out);
  } else {
    plist_to_bin(root.get(), &out, &length);
    if (out) data = NSData::dataWithBytes(out, length);
    plist_to_bin_free(out);
  }
  if (!data) setError(errorOut, "property list: the file library could not write it");
  return data;
}

BOOL NSPropertyListSerialization::propertyListIsValidForFormat(const NSObject* plist, NSPropertyListFormat format) {
  if (format != NSPropertyListXMLFormat_v1_0 && format != NSPropertyListBinaryFormat_v1_0) return NO;
  Writer writer;
  PlistPtr root(writer.convert(plist, 1));
  return root != nullptr;
}
