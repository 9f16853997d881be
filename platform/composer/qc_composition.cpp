#include "platform/composer/qc_composition.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/composer/composition_builder.h"
#include "platform/composer/qc_plug_in.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"

namespace {

// Of the builder's exact type (lp::framework::CompositionWithDataIMP): the
// player calls it directly through a pointer of that type.
id compositionWithDataImp(id, SEL, NSData* data) {
  Ref<QCComposition> composition;
  lp::composer::ensurePlugInsLoaded();
  if (data && data->length() > 0) {
    Ref<NSObject> plist =
        NSPropertyListSerialization::propertyListFromData(data, NSPropertyListImmutable, nullptr, nullptr);
    if (auto* top = lp::as<NSDictionary>(plist.get())) composition = QCComposition::compositionWithDictionary(top);
  }
  if (!composition) return nullptr;
  return composition.detach()->autorelease();
}

}  // namespace

LP_DEFINE_CLASS(QCComposition, NSObject, [](Class cls) {
  lp::rt::addClassMethod(cls, "compositionWithData:", lp::rt::impOf<&compositionWithDataImp>(), "@@:@");
})

Ref<QCComposition> QCComposition::compositionWithData(const NSData* data) {
  // The implementation autoreleases; give it a pool when the caller has none.
  std::optional<lp::AutoreleaseScope> scope;
  if (NSAutoreleasePool::depth() == 0) scope.emplace();
  return Ref<QCComposition>(static_cast<QCComposition*>(
      lp::rt::msgSend<id>(classObject(), LP_SEL("compositionWithData:"), const_cast<NSData*>(data))));
}

Ref<QCComposition> QCComposition::compositionWithFile(const NSString* path) {
  if (!path) return nullptr;
  Ref<NSData> data = NSData::dataWithContentsOfFile(path);
  if (!data || data->length() == 0) return nullptr;
  lp::composer::ensurePlugInsLoaded();
  Ref<NSObject> plist =
      NSPropertyListSerialization::propertyListFromData(data, NSPropertyListImmutable, nullptr, nullptr);
  auto* top = lp::as<NSDictionary>(plist.get());
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path->str(), ec);
  return top ? compositionWithDictionary(top, ec ? path : NSString::create(absolute.string()).get()) : nullptr;
}

Ref<QCComposition> QCComposition::compositionWithDictionary(const NSDictionary* top, const NSString* path) {
  using lp::composer::raiseCompositionException;
  if (!top) return nullptr;
  NSObject* root = top->objectForKey("rootPatch");
  if (!root) return nullptr;
  auto* rootPatch = lp::as<NSDictionary>(root);
  if (!rootPatch) raiseCompositionException("\"rootPatch\" should be a dictionary");

  auto protocols = NSMutableArray::create();
  if (NSObject* list = top->objectForKey("protocols")) {
    auto* array = lp::as<NSArray>(list);
    if (!array) raiseCompositionException("\"protocols\" should be an array of strings");
    for (const auto& item : *array) {
      if (!lp::as<NSString>(item.get())) raiseCompositionException("\"protocols\" should be an array of strings");
      protocols->addObject(item.get());
    }
  }

  auto composition = makeRef<QCComposition>();
  composition->rootPatch_ = rootPatch->copy();
  composition->path_ = const_cast<NSString*>(path);
  // Building the graph once checks the whole structure and gives the
  // published ports with their attributes.
  Ref<QCPatch> graph = composition->instantiateRootPatch();
  auto inputKeys = NSMutableArray::create();
  auto outputKeys = NSMutableArray::create();
  auto attributes = NSMutableDictionary::create();
  auto inputAttributes = NSMutableDictionary::create();
  for (QCPort* port : graph->publishedInputs()) {
    inputKeys->addObject(port->key());
    attributes->setObject(port->attributes(), port->key());
    inputAttributes->setObject(port->attributes(), port->key());
  }
  for (QCPort* port : graph->publishedOutputs()) {
    outputKeys->addObject(port->key());
    attributes->setObject(port->attributes(), port->key());
  }
  composition->protocols_ = protocols->copy();
  composition->inputKeys_ = inputKeys->copy();
  composition->outputKeys_ = outputKeys->copy();
  composition->attributes_ = attributes->copy();
  composition->inputAttributes_ = inputAttributes->copy();
  return composition;
}

Ref<QCPatch> QCComposition::instantiateRootPatch() const {
  return lp::composer::CompositionBuilder::buildRoot(
      rootPatch_.get(), path_ ? path_->stringByDeletingLastPathComponent()->str() : std::string());
}
