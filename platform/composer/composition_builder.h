// Builds a patch graph from the root patch dictionary of a composition file
// (the format is described in docs/composition-format.md).
//
// Malformed structure raises QCCompositionException (an lp::Exception): an
// entry of the wrong kind (a patch that is no dictionary, a port list that
// is no array), a patch without a known class, two patches with one
// identifier, a connection or published port naming a missing patch or
// port, an input with two sources, a cycle of connections, an unknown port
// type, two published ports with one key.
#pragma once

#include <string>
#include <string_view>

#include "platform/composer/qc_patch.h"

namespace lp::composer {

class CompositionBuilder {
 public:
  // The root patch of a graph built from `rootPatch`; `folder` is the
  // folder of the composition file (empty when unknown), against which
  // patches resolve the relative paths of the files they read.
  static Ref<QCPatch> buildRoot(const NSDictionary* rootPatch, const std::string& folder = {});

  const std::string& folder() const { return folder_; }
  // A path setting made absolute against folder(); raises when it is
  // relative and there is no folder.
  std::string resolvePath(const NSString* path) const;

  // Builds a macro's contents ("nodes", "connections", "inputs",
  // "outputs") from `entry` into `macro`: for the root patch and for
  // patch classes that hold subpatches (the iterator).
  void buildMacroContents(QCPatch* macro, const NSDictionary* entry);

  // Helpers for patch factories: an entry's value of a given kind, nil
  // when absent; raises when present with another kind.
  static NSString* stringSetting(const NSDictionary* entry, std::string_view key);
  static NSDictionary* dictionarySetting(const NSDictionary* entry, std::string_view key);
  static NSArray* arraySetting(const NSDictionary* entry, std::string_view key);
  // Whether a "minimum" or "maximum" fits a port of `type`: a number, or
  // for a structure holding a point two numbers (a corner of its range).
  static bool isRangeBound(lp::composer::PortType type, const NSObject* value);
  // Stores an entry's "values" (port key -> value) into the patch's inputs.
  static void applyInputValues(QCPatch* patch, const NSDictionary* entry);

 private:
  Ref<QCPatch> buildPatch(const NSObject* entry, std::size_t index, const std::string& where);
  // "node.port" -> the port; `input` chooses the inputs of the node.
  QCPort* resolvePort(QCPatch* macro, NSObject* reference, bool input, const std::string& what);
  // The steps of buildMacroContents, in their order; `where` names the
  // macro in messages.
  void addSubpatches(QCPatch* macro, const NSDictionary* entry, const std::string& where);
  void connectSubpatches(QCPatch* macro, const NSDictionary* entry, const std::string& where);
  void publishInputs(QCPatch* macro, const NSDictionary* entry, const std::string& where);
  void publishOutputs(QCPatch* macro, const NSDictionary* entry, const std::string& where);

  int depth_ = 0;
  std::string folder_;
};

}  // namespace lp::composer
