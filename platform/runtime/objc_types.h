// The basic types of the object runtime: objects, classes, selectors and
// method implementations, in the platform's spelling.
#pragma once

#include <cstddef>
#include <cstdint>

class NSObject;
struct objc_class;
struct objc_selector;
struct objc_method;
struct objc_ivar;

using id = NSObject*;
using Class = objc_class*;
using SEL = const objc_selector*;
// A method implementation. Its real signature is (id self, SEL _cmd, args...);
// callers cast it with lp::rt::callIMP at the call site.
using IMP = void (*)();
using Method = objc_method*;
using Ivar = objc_ivar*;

using BOOL = bool;
inline constexpr BOOL YES = true;
inline constexpr BOOL NO = false;

using NSInteger = std::intptr_t;
using NSUInteger = std::uintptr_t;
