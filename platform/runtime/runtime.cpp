#include "platform/runtime/runtime.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct objc_selector {
  std::string name;
};

struct objc_method {
  SEL name;
  std::atomic<IMP> imp;
  std::string types;
};

struct objc_ivar {
  std::string name;
  std::string type;
  std::ptrdiff_t offset;
  std::size_t size;
};

namespace {

// A lookup table from selector to method: open addressing over atomic slots,
// so readers take no lock. Writers hold the runtime mutex; a table that
// fills up is replaced by a larger copy, and the old one is kept alive
// because a reader may still be probing it.
struct MethodCache {
  explicit MethodCache(std::size_t capacity) : mask(capacity - 1), slots(capacity) {}
  std::size_t mask;
  std::size_t used = 0;
  std::vector<std::atomic<Method>> slots;

  static std::size_t slotFor(SEL sel) { return reinterpret_cast<std::uintptr_t>(sel) >> 4; }

  Method find(SEL sel) const {
    for (std::size_t i = slotFor(sel) & mask;; i = (i + 1) & mask) {
      Method m = slots[i].load(std::memory_order_acquire);
      if (!m) return nullptr;
      if (m->name == sel) return m;
    }
  }
};

}  // namespace

struct objc_class::Data {
  std::string name;
  Class superclass = nullptr;
  Class meta = nullptr;  // the metaclass, for a class; nullptr for a metaclass
  bool isMeta = false;
  lp::rt::Factory factory = nullptr;
  std::unordered_map<SEL, std::unique_ptr<objc_method>> methods;  // own methods only
  std::vector<std::unique_ptr<objc_ivar>> ivars;
  std::vector<Class> subclasses;
  std::atomic<MethodCache*> cache{nullptr};
  bool registered = false;
};

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<objc_selector>> selectors;
  std::unordered_map<std::string, Class> classes;
  // Caches that were replaced; a reader on another thread may still hold one.
  std::vector<std::unique_ptr<MethodCache>> retiredCaches;
  std::vector<std::unique_ptr<MethodCache>> liveCaches;
};

Registry& registry() {
  // Never destroyed: classes and selectors outlive every static object that
  // may still send a message while the process ends.
  static Registry* r = new Registry;
  return *r;
}

Method findInChainLocked(Class cls, SEL sel) {
  for (Class c = cls; c; c = c->data->superclass) {
    auto it = c->data->methods.find(sel);
    if (it != c->data->methods.end()) return it->second.get();
  }
  return nullptr;
}

void cacheInsertLocked(Class cls, Method m) {
  Registry& r = registry();
  MethodCache* cache = cls->data->cache.load(std::memory_order_relaxed);
  if (!cache || (cache->used + 1) * 2 > cache->slots.size()) {
    std::size_t capacity = cache ? cache->slots.size() * 2 : 16;
    auto bigger = std::make_unique<MethodCache>(capacity);
    if (cache) {
      for (auto& slot : cache->slots) {
        Method old = slot.load(std::memory_order_relaxed);
        if (!old) continue;
        std::size_t i = MethodCache::slotFor(old->name) & bigger->mask;
        while (bigger->slots[i].load(std::memory_order_relaxed)) i = (i + 1) & bigger->mask;
        bigger->slots[i].store(old, std::memory_order_relaxed);
        ++bigger->used;
      }
    }
    MethodCache* fresh = bigger.get();
    r.liveCaches.push_back(std::move(bigger));
    cls->data->cache.store(fresh, std::memory_order_release);
    cache = fresh;
  }
  std::size_t i = MethodCache::slotFor(m->name) & cache->mask;
  while (Method there = cache->slots[i].load(std::memory_order_relaxed)) {
    if (there->name == m->name) return;
    i = (i + 1) & cache->mask;
  }
  cache->slots[i].store(m, std::memory_order_release);
  ++cache->used;
}

void invalidateCachesLocked(Class cls) {
  MethodCache* old = cls->data->cache.exchange(nullptr, std::memory_order_acq_rel);
  if (old) {
    Registry& r = registry();
    for (auto& live : r.liveCaches) {
      if (live.get() == old) {
        r.retiredCaches.push_back(std::move(live));
        break;
      }
    }
  }
  for (Class sub : cls->data->subclasses) invalidateCachesLocked(sub);
}

Method lookup(Class cls, SEL sel) {
  if (!cls || !sel) return nullptr;
  if (MethodCache* cache = cls->data->cache.load(std::memory_order_acquire)) {
    if (Method m = cache->find(sel)) return m;
  }
  std::lock_guard lock(registry().mutex);
  Method m = findInChainLocked(cls, sel);
  if (m) cacheInsertLocked(cls, m);
  return m;
}

Class makeClassLocked(const char* name, Class superclass, lp::rt::Factory factory) {
  auto* cls = new objc_class;
  auto* meta = new objc_class;
  cls->data = new objc_class::Data;
  meta->data = new objc_class::Data;
  cls->data->name = name;
  meta->data->name = name;
  meta->data->isMeta = true;
  cls->data->meta = meta;
  cls->data->factory = factory;
  cls->data->superclass = superclass;
  // The root's metaclass inherits from the root class itself, so that the
  // root's instance methods answer messages sent to any class.
  meta->data->superclass = superclass ? superclass->data->meta : cls;
  if (superclass) {
    superclass->data->subclasses.push_back(cls);
    superclass->data->meta->data->subclasses.push_back(meta);
  } else {
    cls->data->subclasses.push_back(meta);
  }
  return cls;
}

void addMethodLocked(Class cls, SEL sel, IMP imp, const char* types) {
  auto m = std::make_unique<objc_method>();
  m->name = sel;
  m->imp.store(imp, std::memory_order_release);
  m->types = types ? types : "";
  cls->data->methods.emplace(sel, std::move(m));
  invalidateCachesLocked(cls);
}

}  // namespace

// --- Selectors -------------------------------------------------------------

SEL sel_registerName(const char* name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.selectors.find(name);
  if (it != r.selectors.end()) return it->second.get();
  auto sel = std::make_unique<objc_selector>();
  sel->name = name;
  SEL result = sel.get();
  r.selectors.emplace(name, std::move(sel));
  return result;
}

const char* sel_getName(SEL sel) { return sel ? sel->name.c_str() : "<null selector>"; }

// --- Classes ---------------------------------------------------------------

Class objc_getClass(const char* name) {
  if (!name) return nullptr;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second;
}

Class object_getClass(const NSObject* obj) { return obj ? obj->getClass() : nullptr; }

const char* class_getName(Class cls) { return cls ? cls->data->name.c_str() : "nil"; }
Class class_getSuperclass(Class cls) { return cls ? cls->data->superclass : nullptr; }
BOOL class_isMetaClass(Class cls) { return cls && cls->data->isMeta; }

Method class_getInstanceMethod(Class cls, SEL sel) { return lookup(cls, sel); }

Method class_getClassMethod(Class cls, SEL sel) {
  if (!cls) return nullptr;
  return lookup(cls->data->isMeta ? cls : cls->data->meta, sel);
}

IMP class_getMethodImplementation(Class cls, SEL sel) {
  Method m = lookup(cls, sel);
  return m ? m->imp.load(std::memory_order_acquire) : nullptr;
}

BOOL class_respondsToSelector(Class cls, SEL sel) { return lookup(cls, sel) != nullptr; }

IMP method_getImplementation(Method m) { return m ? m->imp.load(std::memory_order_acquire) : nullptr; }
SEL method_getName(Method m) { return m ? m->name : nullptr; }
const char* method_getTypeEncoding(Method m) { return m ? m->types.c_str() : nullptr; }

IMP method_setImplementation(Method m, IMP imp) {
  if (!m || !imp) return nullptr;
  return m->imp.exchange(imp, std::memory_order_acq_rel);
}

BOOL class_addMethod(Class cls, SEL sel, IMP imp, const char* types) {
  if (!cls || !sel || !imp) return NO;
  std::lock_guard lock(registry().mutex);
  if (cls->data->methods.count(sel)) return NO;
  addMethodLocked(cls, sel, imp, types);
  return YES;
}

Ivar class_getInstanceVariable(Class cls, const char* name) {
  if (!cls || !name) return nullptr;
  std::lock_guard lock(registry().mutex);
  for (Class c = cls; c; c = c->data->superclass) {
    if (c->data->isMeta) return nullptr;
    for (auto& ivar : c->data->ivars) {
      if (ivar->name == name) return ivar.get();
    }
  }
  return nullptr;
}

std::ptrdiff_t ivar_getOffset(Ivar ivar) { return ivar ? ivar->offset : 0; }
const char* ivar_getName(Ivar ivar) { return ivar ? ivar->name.c_str() : nullptr; }

Class objc_allocateClassPair(Class superclass, const char* name, std::size_t) {
  if (!name || objc_getClass(name)) return nullptr;
  std::lock_guard lock(registry().mutex);
  return makeClassLocked(name, superclass, nullptr);
}

void objc_registerClassPair(Class cls) {
  if (!cls) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (cls->data->registered) return;
  cls->data->registered = true;
  r.classes.emplace(cls->data->name, cls);
}

id class_createInstance(Class cls, std::size_t) {
  if (!cls || cls->data->isMeta) return nullptr;
  for (Class c = cls; c; c = c->data->superclass) {
    if (!c->data->factory) continue;
    NSObject* obj = c->data->factory();
    // An instance of a class made at run time answers as that class.
    if (obj && obj->getClass() != cls) obj->isa_ = cls;
    return obj;
  }
  return nullptr;
}

IMP objc_class::instanceMethodForSelector(SEL sel) const {
  return class_getMethodImplementation(const_cast<objc_class*>(this), sel);
}

Class objc_class::objcClass() const { return data->isMeta ? const_cast<objc_class*>(this) : data->meta; }

const char* objc_class::name() const { return data->name.c_str(); }

// --- Definitions for C++ classes ----------------------------------------

namespace lp::rt {

Class defineClass(const char* name, Class superclass, Factory factory, const std::function<void(Class)>& setup) {
  Registry& r = registry();
  Class cls;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(name);
    if (it != r.classes.end()) {
      std::fprintf(stderr, "runtime: class %s is defined twice; keeping the first\n", name);
      return it->second;
    }
    cls = makeClassLocked(name, superclass, factory);
  }
  if (setup) setup(cls);
  objc_registerClassPair(cls);
  return cls;
}

void addInstanceMethod(Class cls, const char* selector, IMP imp, const char* types) {
  LP_ASSERT(cls && imp, "a method needs a class and an implementation");
  SEL sel = sel_registerName(selector);
  std::lock_guard lock(registry().mutex);
  LP_ASSERT(!cls->data->methods.count(sel), "a class defines a method once");
  addMethodLocked(cls, sel, imp, types);
}

void addClassMethod(Class cls, const char* selector, IMP imp, const char* types) {
  LP_ASSERT(cls && !cls->data->isMeta, "class methods are added to a class");
  addInstanceMethod(cls->data->meta, selector, imp, types);
}

void addIvar(Class cls, const char* name, std::ptrdiff_t offset, std::size_t size, const char* type) {
  auto ivar = std::make_unique<objc_ivar>();
  ivar->name = name;
  ivar->type = type ? type : "";
  ivar->offset = offset;
  ivar->size = size;
  std::lock_guard lock(registry().mutex);
  cls->data->ivars.push_back(std::move(ivar));
}

void unrecognizedSelector(const NSObject* self, SEL sel) {
  const Class cls = object_getClass(self);
  std::fprintf(stderr, "runtime: %s%s does not respond to %s\n", class_isMetaClass(cls) ? "class " : "",
               class_getName(cls), sel_getName(sel));
  std::abort();
}

}  // namespace lp::rt

namespace lp {
void assertionFailed(const char* expr, const char* message, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s (%s)\n", file, line, message, expr);
  std::abort();
}
}  // namespace lp

namespace lp::rt {

void msgSendWithObject(const NSObject* self, SEL sel, NSObject* object) {
  if (std::strchr(sel_getName(sel), ':')) {
    msgSend<void>(self, sel, object);
  } else {
    msgSend<void>(self, sel);
  }
}

}  // namespace lp::rt
