// QCPort: one input or output of a patch. A port has a key (unique among
// the patch's inputs, or among its outputs), a type, an attribute
// dictionary (QCPortAttribute... keys) and a value of its type. An input
// may be connected to one source port, whose value it takes before its
// patch executes.
//
// Ports belong to their patch and are read and written only by the thread
// that renders the patch's graph; the renderer keeps the inputs that other
// threads set in a store of its own (see qc_renderer.h).
#pragma once

#include <cstdint>

#include "platform/composer/port_type.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_string.h"

class QCPatch;

class QCPort : public NSObject {
  LP_OBJC_CLASS(QCPort)
 public:
  QCPort(QCPatch* patch, Ref<NSString> key, lp::composer::PortType type, Ref<NSDictionary> attributes, bool isInput);

  NSString* key() const { return key_.get(); }
  lp::composer::PortType type() const { return type_; }
  bool isInput() const { return isInput_; }
  // The patch the port belongs to; it outlives the port's use.
  QCPatch* patch() const { return patch_; }
  NSDictionary* attributes() const { return attributes_.get(); }
  void setAttributes(Ref<NSDictionary> attributes) { attributes_ = std::move(attributes); }

  // The current value: never nil for the scalar types and colours.
  NSObject* value() const { return value_.get(); }
  // Converts and stores a value; false, keeping the old value, when it
  // cannot stand for this port's type (see coercePortValue).
  bool setValue(NSObject* value);

  // Readings of the value. indexValue is registered in the runtime (the
  // iterator's count port is read through it).
  NSUInteger indexValue() const;
  double doubleValue() const;
  bool booleanValue() const;

  // Bumped by every setValue and whenever a pull brings another value
  // object, so that a patch can tell whether it needs to pass a value on.
  std::uint64_t generation() const { return generation_; }

  // The output (or a macro's published input) this input takes its value
  // from, or nullptr.
  QCPort* source() const { return source_; }
  void setSource(QCPort* source) { source_ = source; }
  // Takes the source's value, converted when the types differ. Cheap when
  // the source has not changed since the last pull.
  void pull();

 private:
  void store(Ref<NSObject> value);

  QCPatch* patch_;
  Ref<NSString> key_;
  lp::composer::PortType type_;
  Ref<NSDictionary> attributes_;
  bool isInput_;
  Ref<NSObject> value_;
  std::uint64_t generation_ = 0;
  QCPort* source_ = nullptr;
  std::uint64_t pulledGeneration_ = ~std::uint64_t(0);
};
