// NSObject: the root class of the object runtime. Every platform object
// derives from it; it carries the object's class and an atomic reference
// count. A new object starts with one reference, owned by whoever made it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/runtime/objc_types.h"
#include "platform/runtime/ref.h"

// Declares the runtime class of a C++ class. Put it first in the class body;
// LP_DEFINE_CLASS in the .cpp file defines and registers the class.
#define LP_OBJC_CLASS(Name)                                        \
 public:                                                           \
  static Class classObject();                                      \
  Class objcClass() const override { return Name::classObject(); } \
                                                                   \
 private:

class NSObject {
 public:
  static Class classObject();

  NSObject() = default;
  NSObject(const NSObject&) = delete;
  NSObject& operator=(const NSObject&) = delete;
  // The teardown of an object ("dealloc"): runs when the last reference goes.
  virtual ~NSObject();

  // The class used for dispatch: the C++ class's runtime class, or the class
  // an instance was created as (a class made at run time, see
  // class_createInstance).
  Class getClass() const { return isa_ ? isa_ : objcClass(); }

  NSObject* retain() noexcept {
    refs_.fetch_add(1, std::memory_order_relaxed);
    return this;
  }
  void release() noexcept;
  // Hands one reference to the innermost autorelease pool of this thread.
  NSObject* autorelease();
  std::uint32_t retainCount() const noexcept { return refs_.load(std::memory_order_relaxed); }

  // The implementation the object's class would run for a selector, or
  // nullptr. Sent to a class object, this finds class methods.
  IMP methodForSelector(SEL sel) const;
  BOOL respondsToSelector(SEL sel) const;
  BOOL isKindOfClass(Class cls) const;
  BOOL isMemberOfClass(Class cls) const { return getClass() == cls; }

  // Identity by default; value classes compare their contents.
  virtual BOOL isEqual(const NSObject* other) const { return other == this; }
  virtual NSUInteger hash() const { return reinterpret_cast<NSUInteger>(this) >> 4; }
  // Text for logs and diagnostics ("%@" in NSLog).
  virtual std::string descriptionString() const;

 protected:
  virtual Class objcClass() const;

 private:
  friend id class_createInstance(Class cls, std::size_t extraBytes);
  Class isa_ = nullptr;
  std::atomic<std::uint32_t> refs_{1};
};
