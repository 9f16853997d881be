#include "controller/external_inputs.h"

#include <algorithm>
#include <cmath>

#include "controller/implementation_cache.h"
#include "controller/runner_controller.h"
#include "platform/appkit/media/ns_color.h"
#include "platform/composer/qc_composition_parameter_view.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_log.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_perform.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"

namespace lp::controller {
namespace {

using Kind = ExternalInputs::Kind;

// The kind set from outside for an input the panel would list, if it is
// one at all (images come only from files dropped on the panel).
bool kindOf(const NSDictionary* attributes, Kind* kind) {
  const NSObject* type = attributes ? attributes->objectForKey(QCPortAttributeTypeKey) : nullptr;
  if (!type) return false;
  if (type->isEqual(QCPortTypeNumber))
    *kind = Kind::Number;
  else if (type->isEqual(QCPortTypeIndex))
    *kind = Kind::Index;
  else if (type->isEqual(QCPortTypeBoolean))
    *kind = Kind::Boolean;
  else if (type->isEqual(QCPortTypeColor))
    *kind = Kind::Color;
  else if (type->isEqual(QCPortTypeString))
    *kind = Kind::String;
  else if (type->isEqual(QCPortTypeStructure) && QCCompositionParameterView::isPointInput(attributes))
    *kind = Kind::Point;
  else
    return false;
  return true;
}

std::optional<double> numberAttribute(const NSDictionary* attributes, NSString* name) {
  const NSObject* value = attributes ? attributes->objectForKey(name) : nullptr;
  const auto* number = lp::as<NSNumber>(value);
  if (!number || !std::isfinite(number->doubleValue())) return std::nullopt;
  return number->doubleValue();
}

// A number kept within the input's own range, as the panel's slider keeps
// a typed one.
double withinRange(const NSDictionary* attributes, double value) {
  if (const auto low = numberAttribute(attributes, QCPortAttributeMinimumValueKey)) value = std::max(value, *low);
  if (const auto high = numberAttribute(attributes, QCPortAttributeMaximumValueKey)) value = std::min(value, *high);
  return value;
}

}  // namespace

LP_DEFINE_CLASS(ExternalInputs, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "applyPending", lp::rt::impOf<&ExternalInputs::applyPending>(), "v@:");
})

Ref<ExternalInputs> ExternalInputs::create(RunnerController& c, std::string subsystem) {
  Ref<ExternalInputs> sink = makeRef<ExternalInputs>();
  sink->controller_ = &c;
  sink->subsystem_ = std::move(subsystem);
  // The inputs a panel would list, whether or not there is one.
  if (const NSDictionary* all = c.renderer ? c.renderer->attributes() : nullptr) {
    const Ref<NSArray> keys = all->allKeys();
    for (const Ref<NSObject>& item : *keys) {
      auto* key = lp::as<NSString>(item.get());
      const auto* attributes = lp::as<NSDictionary>(all->objectForKey(key));
      Input input;
      if (!key ||
          !c.compositionParameterViewShouldDisplayParameterWithKey(nullptr, key,
                                                                   const_cast<NSDictionary*>(attributes)) ||
          !kindOf(attributes, &input.kind)) {
        continue;
      }
      input.minimum = numberAttribute(attributes, QCPortAttributeMinimumValueKey);
      input.maximum = numberAttribute(attributes, QCPortAttributeMaximumValueKey);
      const auto* items = lp::as<NSArray>(attributes->objectForKey(QCPortAttributeMenuItemsKey));
      if (input.kind == Kind::Index && !input.maximum && items && items->count() > 0) {
        input.maximum = static_cast<double>(items->count() - 1);
      }
      sink->inputs_.emplace(key->str(), input);
    }
  }
  return sink;
}

const ExternalInputs::Input* ExternalInputs::input(const std::string& key) const {
  const auto found = inputs_.find(key);
  return found == inputs_.end() ? nullptr : &found->second;
}

void ExternalInputs::post(const std::string& key, Value value) {
  std::lock_guard lock(pendingLock_);
  values_.insert_or_assign(key, std::move(value));
  mostPending_.store(std::max(mostPending_.load(), values_.size()));
  wakeLocked();
}

void ExternalInputs::wake() {
  std::lock_guard lock(pendingLock_);
  wakeLocked();
}

// Under pendingLock_: one wake is queued until the main thread has taken
// what gathered, however many values arrive meanwhile; one that would come
// sooner than kWakeInterval after the last is put off until then.
void ExternalInputs::wakeLocked() {
  if (wakeQueued_) return;
  wakeQueued_ = true;
  const auto since = std::chrono::steady_clock::now() - appliedAt_;
  if (since >= kWakeInterval) {
    lp::performSelectorOnMainThread(this, LP_SEL("applyPending"), nullptr, NO);
  } else {
    lp::performSelectorAfterDelay(this, LP_SEL("applyPending"), nullptr,
                                  std::chrono::duration<double>(kWakeInterval - since).count());
  }
}

void ExternalInputs::drop(const std::string& what) {
  std::lock_guard lock(logLock_);
  const auto now = std::chrono::steady_clock::now();
  if (logged_ && now - lastLog_ < std::chrono::seconds(1)) {
    ++unlogged_;
    return;
  }
  if (unlogged_ > 0) {
    NSLog("Lumenplay: %s: dropped %s (and %zu more since the last line)", subsystem_.c_str(), what.c_str(), unlogged_);
  } else {
    NSLog("Lumenplay: %s: dropped %s", subsystem_.c_str(), what.c_str());
  }
  logged_ = true;
  lastLog_ = now;
  unlogged_ = 0;
}

void ExternalInputs::applyPending() {
  std::map<std::string, Value> values;
  {
    std::lock_guard lock(pendingLock_);
    values.swap(values_);
    wakeQueued_ = false;
    appliedAt_ = std::chrono::steady_clock::now();
  }
  if (!controller_ || !controller_->renderer) return;
  RunnerController& c = *controller_;
  lp::AutoreleaseScope scope;
  const NSDictionary* all = c.renderer->attributes();
  for (auto& [name, v] : values) {
    const Ref<NSString> key = NSString::create(name);
    const auto* attributes = lp::as<NSDictionary>(all ? all->objectForKey(key) : nullptr);
    Ref<NSObject> object;
    switch (v.kind) {
      case Kind::Number:
        object = NSNumber::numberWithDouble(withinRange(attributes, v.numbers[0]));
        break;
      case Kind::Index:
        object =
            NSNumber::numberWithLongLong(static_cast<long long>(std::llround(withinRange(attributes, v.numbers[0]))));
        break;
      case Kind::Boolean:
        object = NSNumber::numberWithBool(v.numbers[0] != 0);
        break;
      case Kind::Color:
        object = NSColor::colorWithCalibratedRed(v.numbers[0], v.numbers[1], v.numbers[2], v.numbers[3]);
        break;
      case Kind::Point:
        object = NSArray::arrayWithObjects(
            {NSNumber::numberWithDouble(v.numbers[0]).get(), NSNumber::numberWithDouble(v.numbers[1]).get()});
        break;
      case Kind::String:
        object = NSString::create(v.text);
        break;
    }
    writeRendererInput(c.renderer.get(), object, key);
    // What follows a panel edit: saving, when it is on. The view is named
    // only in the panel's own edits, so that the change notice can tell a
    // user's click from a value that came from outside.
    lp::rt::msgSend<void>(&c, LP_SEL("compositionParameterView:didChangeParameterWithKey:"),
                          static_cast<QCCompositionParameterView*>(nullptr), key.get());
  }
  if (!values.empty() && c.qcparamView) c.qcparamView->setNeedsDisplay(YES);
  if (afterApply_) afterApply_();
}

}  // namespace lp::controller
