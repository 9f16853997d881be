#include "platform/composer/qc_iterator.h"

#include "platform/composer/qc_port_attributes.h"
#include "platform/foundation/ns_number.h"
#include "platform/runtime/runtime.h"

using lp::composer::FrameState;
using lp::composer::PortType;

struct QCIteratorAccess {
  static void setup(Class cls) {
    lp::rt::addInstanceMethod(cls, "execute:time:arguments:", lp::rt::impOf<&QCIterator::executeImp>(), "c@:^vd@");
    lp::rt::addInstanceMethod(cls, "executeSubpatches:arguments:", lp::rt::impOf<&QCIterator::executeSubpatchesImp>(),
                              "c@:d@");
    LP_IVAR(cls, QCIterator, inputCount, "@");
    LP_IVAR(cls, QCIterator, _currentIndex, "I");
    LP_IVAR(cls, QCIterator, _executionFlags, "I");
  }
};

LP_DEFINE_CLASS(QCIterator, QCPatch, [](Class cls) { QCIteratorAccess::setup(cls); })

QCIterator::QCIterator() {
  auto extra = NSDictionary::dictionaryWithPairs({
      {QCPortAttributeMinimumValueKey, NSNumber::numberWithInt(0)},
      {QCPortAttributeDefaultValueKey, NSNumber::numberWithInt(1)},
  });
  inputCount =
      addInputPort("inputCount", PortType::Index, lp::composer::portAttributes("Iterations", PortType::Index, extra));
  inputCount->setValue(NSNumber::numberWithInt(1));
}

BOOL QCIterator::execute(void* context, double time, NSDictionary* arguments) {
  return lp::rt::msgSend<BOOL>(this, LP_SEL("execute:time:arguments:"), context, time, arguments);
}

BOOL QCIterator::executeSubpatches(double time, NSDictionary* arguments) {
  return lp::rt::msgSend<BOOL>(this, LP_SEL("executeSubpatches:arguments:"), time, arguments);
}

std::uint32_t QCIterator::iterationCount() const { return static_cast<std::uint32_t>(inputCount->indexValue()); }

bool QCIterator::runFrame(FrameState& frame) {
  reinterpret_cast<std::uint8_t*>(&_executionFlags)[3] &= static_cast<std::uint8_t>(~kExecutingFlagByte3);
  // Through the runtime: a replacement of the iteration takes effect. A
  // failing pass has already reported itself.
  const BOOL ok = execute(frame.cglContext, frame.time, frame.arguments);
  if (!ok) frame.failed = true;
  return ok;
}

BOOL QCIterator::executeImp(id self, SEL, void*, double time, NSDictionary* arguments) {
  auto* iterator = static_cast<QCIterator*>(self);
  return lp::composer::runIterations(iterator->iterationCount(), &iterator->_executionFlags, &iterator->_currentIndex,
                                     [&] { return iterator->executeSubpatches(time, arguments); });
}

BOOL QCIterator::executeSubpatchesImp(id self, SEL, double time, NSDictionary* arguments) {
  auto* iterator = static_cast<QCIterator*>(self);
  FrameState* frame = iterator->frame();
  if (!frame) return NO;
  FrameState pass = *frame;
  pass.time = time;
  pass.arguments = arguments;
  const bool ok = iterator->executeSubpatchesOnce(pass, true);
  if (pass.failed) frame->failed = true;
  frame->opaque = pass.opaque;
  return ok;
}

namespace lp::composer {

QCIterator* enclosingIterator(const QCPatch* patch) {
  for (QCPatch* p = patch ? patch->parent() : nullptr; p; p = p->parent()) {
    if (p->isKindOfClass(QCIterator::classObject())) return static_cast<QCIterator*>(p);
  }
  return nullptr;
}

Iteration currentIteration(const QCIterator* iterator) {
  Iteration it;
  if (!iterator) return it;
  it.index = iterator->currentIndex();
  it.count = iterator->iterationCount();
  it.position = it.count > 1 ? static_cast<double>(it.index) / static_cast<double>(it.count - 1) : 0.0;
  return it;
}

}  // namespace lp::composer
