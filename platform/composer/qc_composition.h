// QCComposition: a composition read from a composition file, with its
// protocols and its published ports. A composition is immutable; each
// renderer made for it builds its own patch graph from it.
//
// compositionWithData: answers
//   - nil for data that is no composition: nil or empty data, bytes that are
//     no property list, a property list whose top level is not a
//     dictionary, or a dictionary without "rootPatch";
//   - raises QCCompositionException (an lp::Exception; the reason is also
//     logged) for a well-formed property list whose structure is malformed:
//     "rootPatch" or a patch entry that is no dictionary, "protocols" that
//     is no array of strings, an unknown patch class, a connection or
//     published port naming a missing patch or port, a cycle of
//     connections, and the other cases composition_builder.h lists.
// Before it reads anything, the first call in the process has the
// framework load its plug-ins (see qc_plug_in.h).
#pragma once

#include "platform/composer/qc_patch.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_dictionary.h"

class QCComposition : public NSObject {
  LP_OBJC_CLASS(QCComposition)
 public:
  // Class method compositionWithData: (registered, so that it can be
  // captured with class_getClassMethod and method_getImplementation). Its
  // implementation answers an autoreleased composition, so a caller of the
  // captured implementation needs an autorelease pool; this C++ form takes
  // care of that and answers an owned reference.
  static Ref<QCComposition> compositionWithData(const NSData* data);
  // The composition in a file; its folder is where the composition's
  // patches look for the files they name, until the player says otherwise
  // (".options" "compositionURL" of the root patch's user information).
  // nil when the file cannot be read; raises as compositionWithData: does.
  static Ref<QCComposition> compositionWithFile(const NSString* path);
  // From a composition file's top-level dictionary, as compositionWithData:
  // after reading the property list.
  static Ref<QCComposition> compositionWithDictionary(const NSDictionary* top, const NSString* path = nullptr);

  // The protocol identifiers the composition conforms to.
  NSArray* protocols() const { return protocols_.get(); }
  // The keys of the published input and output ports, in file order.
  NSArray* inputKeys() const { return inputKeys_.get(); }
  NSArray* outputKeys() const { return outputKeys_.get(); }
  // Port key -> attribute dictionary, for every published input and
  // output (QCPortAttribute... keys; see qc_port_attributes.h).
  NSDictionary* attributes() const { return attributes_.get(); }
  NSDictionary* inputAttributes() const { return inputAttributes_.get(); }

  // The file the composition was read from, or nil.
  NSString* filePath() const { return path_.get(); }
  // The "rootPatch" dictionary of the file.
  NSDictionary* rootPatchDescription() const { return rootPatch_.get(); }
  // A new patch graph of the composition (each renderer makes its own).
  Ref<QCPatch> instantiateRootPatch() const;

  QCComposition() = default;

 private:
  Ref<NSArray> protocols_;
  Ref<NSArray> inputKeys_;
  Ref<NSArray> outputKeys_;
  Ref<NSDictionary> attributes_;
  Ref<NSDictionary> inputAttributes_;
  Ref<NSString> path_;
  Ref<NSDictionary> rootPatch_;
};
