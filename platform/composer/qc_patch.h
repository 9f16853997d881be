// QCPatch: a node of a composition's graph. A patch has input and output
// ports; a macro patch (the root patch, an iterator) also holds subpatches,
// the connections between their ports, and published ports of its own that
// lead into and out of it.
//
// The root patch's graph is built once, when a renderer is made for a
// composition (see composition_builder.h), and is executed once per
// rendered frame on the rendering thread. Execution order within a macro:
// a patch runs after every patch whose outputs it takes; patches that do
// not depend on each other run in the order the composition lists them, so
// that drawing patches layer in that order (the first drawn is at the back).
//
// Every patch has a user-information dictionary; the player keeps the
// composition's location in the root patch's one, under ".options"
// ("compositionURL").
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/composer/frame_state.h"
#include "platform/composer/qc_port.h"

class QCPatch : public NSObject {
  LP_OBJC_CLASS(QCPatch)
 public:
  QCPatch();
  ~QCPatch() override;

  // The patch's identifier within its macro ("clear", "shader").
  NSString* identifier() const { return identifier_.get(); }
  void setIdentifier(Ref<NSString> identifier) { identifier_ = std::move(identifier); }
  // The class name composition files use for the patch ("Clear", "ISF").
  const std::string& patchClassName() const { return className_; }
  void setPatchClassName(std::string name) { className_ = std::move(name); }

  // The macro holding this patch, or nullptr for the root patch.
  QCPatch* parent() const { return parent_; }
  QCPatch* rootPatch();
  NSMutableDictionary* userInfo() const { return userInfo_.get(); }

  const std::vector<Ref<QCPort>>& inputPorts() const { return inputs_; }
  const std::vector<Ref<QCPort>>& outputPorts() const { return outputs_; }
  QCPort* inputPort(std::string_view key) const;
  QCPort* outputPort(std::string_view key) const;

  // --- Macro patches -------------------------------------------------------
  const std::vector<Ref<QCPatch>>& subpatches() const { return subpatches_; }
  QCPatch* subpatch(std::string_view identifier) const;
  // Adds a subpatch and becomes its parent.
  void addSubpatch(Ref<QCPatch> patch);
  // Connects an output of a subpatch (or a published input of this patch)
  // to an input of a subpatch (or to a published output of this patch).
  // Raises QCCompositionException when the input already has a source.
  void connect(QCPort* from, QCPort* to);
  // Publishes an input of this macro: a port of its own whose value every
  // target port (inputs of subpatches) takes.
  QCPort* publishInput(Ref<NSString> key, lp::composer::PortType type, Ref<NSDictionary> attributes);
  // Publishes an output of this macro, which takes its value from `source`.
  QCPort* publishOutput(Ref<NSString> key, lp::composer::PortType type, Ref<NSDictionary> attributes, QCPort* source);
  const std::vector<QCPort*>& publishedInputs() const { return publishedInputs_; }
  const std::vector<QCPort*>& publishedOutputs() const { return publishedOutputs_; }
  // Fixes the execution order of the subpatches. Raises
  // QCCompositionException when the connections form a cycle.
  void prepareExecutionOrder();

  // Class method loadPlugInsInFolder: (registered): loads every "*.plugin"
  // bundle directly inside a folder through the shared GFNodeManager's
  // loadPlugInAtPath:. Answers whether every bundle loaded.
  static BOOL loadPlugInsInFolder(NSString* folder);

  // --- Execution -----------------------------------------------------------
  // The state of the render in progress, kept by the root patch.
  lp::composer::FrameState* frame();
  void setFrame(lp::composer::FrameState* frame) { frame_ = frame; }

  // Runs the patch for one frame, its inputs already pulled. A failure is
  // reported once through NSLog and marks the frame failed; the answer
  // says whether the patch succeeded.
  virtual bool runFrame(lp::composer::FrameState& frame);

  // Pulls the inputs of every subpatch and runs each once, in execution
  // order, then updates the published outputs. With stopOnFailure the first
  // failing subpatch ends the pass; otherwise the others still run.
  bool executeSubpatchesOnce(lp::composer::FrameState& frame, bool stopOnFailure);

  // Whether a failure has been reported for this patch.
  bool failureReported() const { return failureReported_; }

 protected:
  QCPort* addInputPort(std::string_view key, lp::composer::PortType type, Ref<NSDictionary> attributes);
  QCPort* addOutputPort(std::string_view key, lp::composer::PortType type, Ref<NSDictionary> attributes);

  // The patch's own work for one frame; false with `error` set when it
  // failed. A macro runs its subpatches.
  virtual bool execute(lp::composer::FrameState& frame, std::string& error);

  // Logs a failure of this patch once; later failures stay silent.
  void reportFailure(const std::string& message);

 private:
  Ref<NSString> identifier_;
  std::string className_;
  QCPatch* parent_ = nullptr;
  Ref<NSMutableDictionary> userInfo_;
  std::vector<Ref<QCPort>> inputs_;
  std::vector<Ref<QCPort>> outputs_;
  std::vector<Ref<QCPatch>> subpatches_;
  std::vector<QCPatch*> order_;
  std::vector<QCPort*> publishedInputs_;
  std::vector<QCPort*> publishedOutputs_;
  lp::composer::FrameState* frame_ = nullptr;
  bool failureReported_ = false;
};

namespace lp::composer {

// The name of the exception raised for a composition whose structure is
// malformed.
inline constexpr const char* kCompositionExceptionName = "QCCompositionException";
// Raises QCCompositionException with a reason (and logs the reason once).
[[noreturn]] void raiseCompositionException(const std::string& reason);

// The display name attributes of a port with this key and type, merged
// with `extra` (entries of extra win).
Ref<NSDictionary> portAttributes(std::string_view name, PortType type, const NSDictionary* extra = nullptr);

}  // namespace lp::composer
