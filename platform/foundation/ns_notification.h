// NSNotification and NSNotificationCenter: named broadcasts within the
// process. An observer registers a selector of the shape
// void (id self, SEL, NSNotification*) for a name (nil: every name) and a
// sender (nil: any sender); a post sends it, through the runtime, to every
// matching observer, on the posting thread, in the order of registration.
//
// Observers and the senders they filter on are not retained: an observer
// removes itself before it goes away. Registering and removing are safe
// from any thread. An observer that is removed while a post is being
// delivered (also by a handler of that same post) is not called by it any
// more; one added during a post is first called by the next one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_string.h"

class NSNotification final : public NSObject {
  LP_OBJC_CLASS(NSNotification)
 public:
  // name must not be nil; object and userInfo may be.
  static Ref<NSNotification> notificationWithName(NSString* name, NSObject* object, NSDictionary* userInfo = nullptr);

  NSString* name() const { return name_.get(); }
  NSObject* object() const { return object_.get(); }
  NSDictionary* userInfo() const { return userInfo_.get(); }
  std::string descriptionString() const override;

  NSNotification(NSString* name, NSObject* object, NSDictionary* userInfo);

 private:
  Ref<NSString> name_;
  Ref<NSObject> object_;
  Ref<NSDictionary> userInfo_;
};

class NSNotificationCenter final : public NSObject {
  LP_OBJC_CLASS(NSNotificationCenter)
 public:
  // The process's centre; it lives for the whole process.
  static NSNotificationCenter* defaultCenter();

  // observer must respond to selector. nil name: every name; nil object:
  // any sender (compared by identity). Registering the same triple twice
  // delivers twice, as on the platform.
  void addObserver(NSObject* observer, SEL selector, NSString* name, NSObject* object);
  // Every registration of observer.
  void removeObserver(NSObject* observer);
  // The registrations of observer for name (nil: any name) and object (nil:
  // any sender).
  void removeObserver(NSObject* observer, NSString* name, NSObject* object);

  // name must not be nil.
  void postNotificationName(NSString* name, NSObject* object, NSDictionary* userInfo = nullptr);
  void postNotification(NSNotification* notification);

  NSNotificationCenter() = default;

 private:
  struct Registration;
  // lock_ guards registrations_, in registration order. A post delivers to a
  // snapshot of it and skips the entries removed meanwhile.
  std::mutex lock_;
  std::vector<std::shared_ptr<Registration>> registrations_;
};
