#include "platform/runtime/ns_object.h"

#include <cstdio>

#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"

Class NSObject::classObject() {
  static const Class cls = lp::rt::defineClass("NSObject", nullptr, lp::rt::factoryFor<NSObject>(), nullptr);
  return cls;
}

NSObject::~NSObject() = default;

std::string NSObject::descriptionString() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, ": %p>", static_cast<const void*>(this));
  return std::string("<") + class_getName(getClass()) + buf;
}

Class NSObject::objcClass() const { return classObject(); }

void NSObject::release() noexcept {
  // The last reference runs the teardown; acquire so that every write made
  // by other owners before their release is visible to it.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

NSObject* NSObject::autorelease() {
  NSAutoreleasePool::addObject(this);
  return this;
}

IMP NSObject::methodForSelector(SEL sel) const { return class_getMethodImplementation(object_getClass(this), sel); }

BOOL NSObject::respondsToSelector(SEL sel) const { return class_respondsToSelector(object_getClass(this), sel); }

BOOL NSObject::isKindOfClass(Class cls) const {
  for (Class c = getClass(); c; c = class_getSuperclass(c)) {
    if (c == cls) return YES;
  }
  return NO;
}
