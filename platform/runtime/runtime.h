// The object runtime: classes with method tables and instance variables,
// interned selectors, dispatch by selector along the superclass chain, and
// the operations that look up, replace and add implementations.
//
// Method tables are changed on the main thread before a second thread
// exists; afterwards lookups take no lock. A replaced implementation is
// stored atomically, so a later dispatch on any thread sees it.
//
// A C++ class becomes a runtime class with LP_OBJC_CLASS in its body and
// LP_DEFINE_CLASS in its .cpp file. It registers exactly the selectors that
// some code looks up, replaces or adds; its C++ method for such a selector
// dispatches through lp::rt::msgSend, so a replacement takes effect.
// A class defined this way is registered the first time classObject() runs
// (creating an instance, naming it in C++). A class that some code finds
// only by name (objc_getClass: the interface file's controller, the
// framework's classes) is registered by an explicit call before that code
// runs; nothing registers itself from a static initialiser.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>

#include "platform/runtime/lp_assert.h"
#include "platform/runtime/ns_object.h"
#include "platform/runtime/objc_types.h"
#include "platform/runtime/ref.h"

// --- The platform's runtime functions -------------------------------------

SEL sel_registerName(const char* name);
const char* sel_getName(SEL sel);

Class objc_getClass(const char* name);       // nullptr when there is none
Class object_getClass(const NSObject* obj);  // a class object's class is its metaclass
const char* class_getName(Class cls);
Class class_getSuperclass(Class cls);
BOOL class_isMetaClass(Class cls);

Method class_getInstanceMethod(Class cls, SEL sel);  // searches superclasses
Method class_getClassMethod(Class cls, SEL sel);
IMP class_getMethodImplementation(Class cls, SEL sel);  // nullptr when none
BOOL class_respondsToSelector(Class cls, SEL sel);
IMP method_getImplementation(Method m);
SEL method_getName(Method m);
const char* method_getTypeEncoding(Method m);
// Stores a new implementation; answers the one it replaces.
IMP method_setImplementation(Method m, IMP imp);
// Adds a method to cls itself. Answers NO, changing nothing, when cls itself
// already defines sel; a method inherited from a superclass is shadowed.
BOOL class_addMethod(Class cls, SEL sel, IMP imp, const char* types);

Ivar class_getInstanceVariable(Class cls, const char* name);  // searches superclasses
std::ptrdiff_t ivar_getOffset(Ivar ivar);
const char* ivar_getName(Ivar ivar);

// Classes made at run time (a plug-in's class, a test's probe class). The
// new class creates its instances through its nearest C++ ancestor.
Class objc_allocateClassPair(Class superclass, const char* name, std::size_t extraBytes);
void objc_registerClassPair(Class cls);

// A new instance of cls with one reference, or nullptr when no class in its
// chain can be created without arguments.
id class_createInstance(Class cls, std::size_t extraBytes = 0);

// --- Class objects ----------------------------------------------------------

// A class is itself an object: messages to it find class methods through its
// metaclass. Class objects live for the whole process.
struct objc_class final : NSObject {
 public:
  // The class-side lookup of an instance method's implementation.
  IMP instanceMethodForSelector(SEL sel) const;
  const char* name() const;

  struct Data;
  Data* data = nullptr;
  objc_class() = default;

 protected:
  // A class answers messages through its metaclass.
  Class objcClass() const override;
};

namespace lp::rt {

using Factory = NSObject* (*)();

// Defines a runtime class for a C++ class. setup runs once, before the class
// is visible by name, to add its methods and instance variables.
Class defineClass(const char* name, Class superclass, Factory factory, const std::function<void(Class)>& setup);

template <class T>
Factory factoryFor() {
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
    return []() -> NSObject* { return new T(); };
  } else {
    return nullptr;
  }
}

void addInstanceMethod(Class cls, const char* selector, IMP imp, const char* types);
void addClassMethod(Class cls, const char* selector, IMP imp, const char* types);
void addIvar(Class cls, const char* name, std::ptrdiff_t offset, std::size_t size, const char* type);

// --- Implementation types ---------------------------------------------------
//
// An implementation is called through a pointer of exactly its own
// function type: anything else is undefined behaviour (and what clang's
// -fsanitize=function stops at). A caller rarely knows the C++ type an
// implementation was written with (NSNotification* or NSObject*, a const
// pointer or not), so every implementation is registered through a thunk
// of a canonical type, and every call goes through that same type: object
// pointers of any class (and Ref<T>, and nullptr) become id, other
// parameters keep their type without cv-qualifiers and references.
template <class T, class = void>
struct Canonical {
  using type = std::remove_cv_t<std::remove_reference_t<T>>;
};
template <class T>
struct Canonical<T*, std::enable_if_t<std::is_base_of_v<NSObject, std::remove_cv_t<T>>>> {
  using type = id;
};
template <class T>
struct Canonical<T* const, std::enable_if_t<std::is_base_of_v<NSObject, std::remove_cv_t<T>>>> {
  using type = id;
};
template <class T>
struct Canonical<Ref<T>> {
  using type = id;
};
template <>
struct Canonical<std::nullptr_t> {
  using type = id;
};
template <class T>
using CanonicalType = typename Canonical<T>::type;

template <class T>
CanonicalType<std::remove_cv_t<std::remove_reference_t<T>>> toCanonical(T&& value) {
  using Bare = std::remove_cv_t<std::remove_reference_t<T>>;
  using C = CanonicalType<Bare>;
  if constexpr (std::is_same_v<C, id> && std::is_pointer_v<Bare>) {
    return const_cast<id>(static_cast<const NSObject*>(value));
  } else if constexpr (std::is_same_v<C, id> && std::is_same_v<Bare, std::nullptr_t>) {
    return nullptr;
  } else if constexpr (std::is_same_v<C, id>) {
    return const_cast<id>(static_cast<const NSObject*>(value.get()));  // a Ref
  } else {
    return std::forward<T>(value);
  }
}

template <class T>
T fromCanonical(CanonicalType<T> value) {
  if constexpr (std::is_same_v<CanonicalType<T>, id> && std::is_pointer_v<T>) {
    return static_cast<T>(value);
  } else {
    return value;
  }
}

// The function type every implementation of that shape has, and calls use.
template <class R, class... A>
using CanonicalIMP = CanonicalType<R> (*)(id, SEL, CanonicalType<A>...);

// Calls an implementation through its canonical type.
template <class R, class... Args>
R callIMP(IMP imp, id self, SEL sel, Args... args) {
  const auto f = reinterpret_cast<CanonicalIMP<R, Args...>>(imp);
  if constexpr (std::is_void_v<R>) {
    f(self, sel, toCanonical(args)...);
  } else {
    return fromCanonical<R>(f(self, sel, toCanonical(args)...));
  }
}

[[noreturn]] void unrecognizedSelector(const NSObject* self, SEL sel);

// Dispatch by selector. A message to nil answers a zero value.
template <class R = void, class... Args>
R msgSend(const NSObject* self, SEL sel, Args... args) {
  if (!self) {
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return R{};
    }
  }
  IMP imp = class_getMethodImplementation(object_getClass(self), sel);
  if (!imp) unrecognizedSelector(self, sel);
  return callIMP<R, Args...>(imp, const_cast<NSObject*>(self), sel, args...);
}

// performSelector:withObject: and its kin: a selector of no argument (no
// ':' in its name) is sent without the object, so that an implementation
// taking none is not called with one.
void msgSendWithObject(const NSObject* self, SEL sel, NSObject* object);

namespace detail {
template <class R, class... A>
struct ThunkBody {
  template <class Call>
  static CanonicalType<R> run(Call&& call) {
    if constexpr (std::is_void_v<R>) {
      call();
    } else {
      return toCanonical(call());
    }
  }
};
}  // namespace detail

// An implementation that calls a C++ member function on self, so that a
// class can register its methods without writing thunks by hand.
template <auto F>
struct ImpThunk;
template <class C, class R, class... A, R (C::*F)(A...)>
struct ImpThunk<F> {
  static CanonicalType<R> call(id self, SEL, CanonicalType<A>... a) {
    return detail::ThunkBody<R>::run([&]() -> R { return (static_cast<C*>(self)->*F)(fromCanonical<A>(a)...); });
  }
};
template <class C, class R, class... A, R (C::*F)(A...) const>
struct ImpThunk<F> {
  static CanonicalType<R> call(id self, SEL, CanonicalType<A>... a) {
    return detail::ThunkBody<R>::run([&]() -> R { return (static_cast<const C*>(self)->*F)(fromCanonical<A>(a)...); });
  }
};
// The same for a function that already has the (id, SEL, args...) shape.
template <class R, class... A, R (*F)(id, SEL, A...)>
struct ImpThunk<F> {
  static CanonicalType<R> call(id self, SEL sel, CanonicalType<A>... a) {
    return detail::ThunkBody<R>::run([&]() -> R { return F(self, sel, fromCanonical<A>(a)...); });
  }
};
template <auto F>
IMP impOf() {
  return reinterpret_cast<IMP>(&ImpThunk<F>::call);
}
// A function known only at run time (a lambda's, say) must already have the
// canonical type, since no thunk can be made for it.
template <class R, class... A>
IMP impOf(R (*f)(id, SEL, A...)) {
  static_assert(std::is_same_v<R (*)(id, SEL, A...), CanonicalIMP<R, A...>>,
                "an implementation given at run time needs the canonical type (object parameters as id); "
                "use impOf<&function>()");
  return reinterpret_cast<IMP>(f);
}

// A selector interned once per call site.
#define LP_SEL(name)                                     \
  ([]() -> SEL {                                         \
    static const SEL lp_sel_ = ::sel_registerName(name); \
    return lp_sel_;                                      \
  }())

}  // namespace lp::rt

#define LP_OFFSETOF(Type, field)                                                                     \
  ([]() {                                                                                            \
    _Pragma("GCC diagnostic push")                                                                   \
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return static_cast<std::ptrdiff_t>( \
            __builtin_offsetof(Type, field));                                                        \
    _Pragma("GCC diagnostic pop")                                                                    \
  }())

// Registers a field of a C++ class as an instance variable at its real offset.
// Use it inside the class's LP_DEFINE_CLASS setup, where private fields are
// visible.
#define LP_IVAR(cls, Type, field, typeEncoding) \
  ::lp::rt::addIvar(cls, #field, LP_OFFSETOF(Type, field), sizeof(Type::field), typeEncoding)

// Defines Name::classObject(), which registers the class on its first call.
// The optional trailing argument is a setup callable taking the Class.
#define LP_DEFINE_CLASS(Name, Super, ...)                                                                         \
  Class Name::classObject() {                                                                                     \
    static const Class lp_cls_ = ::lp::rt::defineClass(#Name, Super::classObject(), ::lp::rt::factoryFor<Name>(), \
                                                       ::std::function<void(Class)>(__VA_ARGS__));                \
    return lp_cls_;                                                                                               \
  }
