// "Macro" (a group of patches with published ports), "Iterator" (a macro
// run once per index) and "IteratorVariables" (the pass being run).
#include "platform/composer/composition_builder.h"
#include "platform/composer/patches/builtin_patches.h"
#include "platform/composer/qc_iterator.h"
#include "platform/foundation/ns_number.h"

namespace lp::composer {

namespace {

class IteratorVariablesPatch final : public QCPatch {
 public:
  IteratorVariablesPatch() {
    index_ = addOutputPort("index", PortType::Index, portAttributes("Current Index", PortType::Index));
    count_ = addOutputPort("count", PortType::Index, portAttributes("Iterations", PortType::Index));
    position_ = addOutputPort("position", PortType::Number, portAttributes("Current Position", PortType::Number));
  }

 protected:
  bool execute(FrameState&, std::string&) override {
    const Iteration it = currentIteration(enclosingIterator(this));
    if (it.index != lastIndex_ || it.count != lastCount_ || first_) {
      first_ = false;
      lastIndex_ = it.index;
      lastCount_ = it.count;
      index_->setValue(NSNumber::numberWithUnsignedLongLong(it.index));
      count_->setValue(NSNumber::numberWithUnsignedLongLong(it.count));
      position_->setValue(NSNumber::numberWithDouble(it.position));
    }
    return true;
  }

 private:
  QCPort* index_;
  QCPort* count_;
  QCPort* position_;
  std::uint32_t lastIndex_ = 0;
  std::uint32_t lastCount_ = 0;
  bool first_ = true;
};

// A patch that holds subpatches, its contents built from its entry. It
// goes by its "identifier" (else `fallback`) while they are built, so
// that errors inside it name it; its macro then names it for good.
template <class Group>
Ref<QCPatch> buildGroup(const NSDictionary* entry, CompositionBuilder& builder, const char* fallback) {
  auto group = makeRef<Group>();
  NSString* identifier = CompositionBuilder::stringSetting(entry, "identifier");
  group->setIdentifier(identifier ? Ref<NSString>(identifier) : NSString::create(fallback));
  builder.buildMacroContents(group.get(), entry);
  return group;
}

}  // namespace

void registerMacroPatches(const PatchClassSink& add) {
  add("Macro", [](const NSDictionary* entry, CompositionBuilder& builder) -> Ref<QCPatch> {
    return buildGroup<QCPatch>(entry, builder, "macro");
  });
  add("Iterator", [](const NSDictionary* entry, CompositionBuilder& builder) -> Ref<QCPatch> {
    return buildGroup<QCIterator>(entry, builder, "iterator");
  });
  add("IteratorVariables",
      [](const NSDictionary*, CompositionBuilder&) -> Ref<QCPatch> { return makeRef<IteratorVariablesPatch>(); });
}

}  // namespace lp::composer
