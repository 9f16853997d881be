// QCIterator: a macro patch that runs its subpatches several times a frame,
// once for each index below its count.
//
// Its input port "inputCount" (an index port; indexValue gives the count,
// 1 unless set) is held in the field `inputCount`; the index of the pass
// being run is in `_currentIndex` (32-bit unsigned) and execution flags in
// `_executionFlags` (32-bit). All three are registered as instance
// variables at their real offsets, so that code can reach them by name.
//
// The framework runs an iterator by sending it execute:time:arguments:
// through the runtime, so that a replacement of that method takes effect.
// Its own implementation runs lp::composer::runIterations
// (iteration_loop.h) for the count's indexValue, each pass sending
// executeSubpatches:arguments:.
// executeSubpatches:arguments: runs every subpatch once, in execution
// order, and answers NO as soon as one fails. Subpatches see the index
// through an IteratorVariables patch and, in Lua, context.iteration.
#pragma once

#include <cstdint>

#include "platform/composer/iteration_loop.h"
#include "platform/composer/qc_patch.h"

class QCIterator : public QCPatch {
  LP_OBJC_CLASS(QCIterator)
 public:
  static constexpr std::uint8_t kExecutingFlagByte3 = lp::composer::kIteratorExecutingFlagByte3;

  QCIterator();

  // execute:time:arguments: (registered): context is the render's GL
  // context (unused by the iteration itself).
  BOOL execute(void* context, double time, NSDictionary* arguments);
  // executeSubpatches:arguments: (registered): one pass over the subpatches.
  BOOL executeSubpatches(double time, NSDictionary* arguments);

  QCPort* countPort() const { return inputCount; }
  std::uint32_t currentIndex() const { return _currentIndex; }
  std::uint32_t executionFlags() const { return _executionFlags; }
  // The count the current execution runs for.
  std::uint32_t iterationCount() const;

  bool runFrame(lp::composer::FrameState& frame) override;

 private:
  friend struct QCIteratorAccess;
  static BOOL executeImp(id self, SEL, void* context, double time, NSDictionary* arguments);
  static BOOL executeSubpatchesImp(id self, SEL, double time, NSDictionary* arguments);

  // Named as the platform names them: code outside reaches them by name.
  QCPort* inputCount = nullptr;
  std::uint32_t _currentIndex = 0;
  std::uint32_t _executionFlags = 0;
};

namespace lp::composer {
// The innermost iterator holding `patch`, or nullptr outside any iterator.
QCIterator* enclosingIterator(const QCPatch* patch);

struct Iteration {
  std::uint32_t index = 0;
  std::uint32_t count = 0;
  // index / (count - 1): 0 for the first pass, 1 for the last, 0 when there
  // is one pass.
  double position = 0.0;
};
// The pass of the innermost iterator holding `patch` being run.
Iteration currentIteration(const QCIterator* iterator);
}  // namespace lp::composer
