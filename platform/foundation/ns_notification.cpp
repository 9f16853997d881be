#include "platform/foundation/ns_notification.h"

#include <atomic>

#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSNotification, NSObject)
LP_DEFINE_CLASS(NSNotificationCenter, NSObject)

NSNotification::NSNotification(NSString* name, NSObject* object, NSDictionary* userInfo)
    : name_(name), object_(object), userInfo_(userInfo) {}

Ref<NSNotification> NSNotification::notificationWithName(NSString* name, NSObject* object, NSDictionary* userInfo) {
  LP_ASSERT(name, "NSNotification: a notification needs a name");
  return makeRef<NSNotification>(name, object, userInfo);
}

std::string NSNotification::descriptionString() const {
  std::string text = "NSNotification " + name_->str();
  if (object_) text += " object " + object_->descriptionString();
  return text;
}

struct NSNotificationCenter::Registration {
  NSObject* observer;  // not retained
  SEL selector;
  Ref<NSString> name;  // nil: every name
  NSObject* object;    // not retained; nil: any sender
  // Cleared on removal, so that a post already under way skips the entry.
  std::atomic<bool> active{true};

  bool matches(const NSNotification* note) const {
    return (!name || name->isEqual(note->name())) && (!object || object == note->object());
  }
};

NSNotificationCenter* NSNotificationCenter::defaultCenter() {
  // Never freed: other threads may post while the process exits.
  static NSNotificationCenter* const center = new NSNotificationCenter();
  return center;
}

void NSNotificationCenter::addObserver(NSObject* observer, SEL selector, NSString* name, NSObject* object) {
  LP_ASSERT(observer && selector, "NSNotificationCenter: addObserver needs an observer and a selector");
  LP_ASSERT(observer->respondsToSelector(selector),
            "NSNotificationCenter: the observer does not respond to the selector it registers");
  auto registration = std::make_shared<Registration>();
  registration->observer = observer;
  registration->selector = selector;
  registration->name = name;
  registration->object = object;
  std::lock_guard<std::mutex> hold(lock_);
  registrations_.push_back(std::move(registration));
}

void NSNotificationCenter::removeObserver(NSObject* observer) { removeObserver(observer, nullptr, nullptr); }

void NSNotificationCenter::removeObserver(NSObject* observer, NSString* name, NSObject* object) {
  if (!observer) return;
  std::vector<std::shared_ptr<Registration>> removed;  // their names go outside the lock
  std::lock_guard<std::mutex> hold(lock_);
  auto kept = registrations_.begin();
  for (auto& r : registrations_) {
    const bool match =
        r->observer == observer && (!name || (r->name && r->name->isEqual(name))) && (!object || r->object == object);
    if (match) {
      r->active.store(false, std::memory_order_release);
      removed.push_back(std::move(r));
    } else {
      if (&*kept != &r) *kept = std::move(r);
      ++kept;
    }
  }
  registrations_.erase(kept, registrations_.end());
}

void NSNotificationCenter::postNotificationName(NSString* name, NSObject* object, NSDictionary* userInfo) {
  postNotification(NSNotification::notificationWithName(name, object, userInfo));
}

void NSNotificationCenter::postNotification(NSNotification* notification) {
  LP_ASSERT(notification && notification->name(), "NSNotificationCenter: a post needs a notification with a name");
  Ref<NSNotification> kept(notification);
  std::vector<std::shared_ptr<Registration>> receivers;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& r : registrations_) {
      if (r->matches(notification)) receivers.push_back(r);
    }
  }
  for (const auto& r : receivers) {
    if (!r->active.load(std::memory_order_acquire)) continue;
    lp::rt::msgSend<void>(r->observer, r->selector, notification);
  }
}
