// The one place where the player names the composition framework's
// operations that it calls without going through a framework header: class
// names it looks up, selectors it resolves once and calls directly, and the
// signatures of those implementations. Objects returned by these calls are
// borrowed (owned by the framework or autoreleased); a caller that keeps one
// retains it.
#pragma once

#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_string.h"
#include "platform/runtime/objc_types.h"
#include "platform/runtime/runtime.h"

namespace lp::framework {

// Classes.
inline constexpr const char* kComposition = "QCComposition";
inline constexpr const char* kRenderer = "QCRenderer";
inline constexpr const char* kPatch = "QCPatch";
inline constexpr const char* kIterator = "QCIterator";
inline constexpr const char* kPlugIn = "QCPlugIn";
inline constexpr const char* kNodeManager = "GFNodeManager";
// Present only on framework versions whose iterator needs no patch.
inline constexpr const char* kMeshProbe = "QCMesh";
inline constexpr const char* kStreamProbe = "QCStream";

// Selectors.
inline constexpr const char* kCompositionWithData = "compositionWithData:";
inline constexpr const char* kRenderAtTimeArguments = "renderAtTime:arguments:";
inline constexpr const char* kSetValueForInputKey = "setValue:forInputKey:";
inline constexpr const char* kValueForOutputKey = "valueForOutputKey:";
inline constexpr const char* kExecuteTimeArguments = "execute:time:arguments:";
inline constexpr const char* kExecuteSubpatchesArguments = "executeSubpatches:arguments:";
inline constexpr const char* kLoadPlugInAtPath = "loadPlugInAtPath:";
inline constexpr const char* kLoadAndRegisterAllPlugIns = "loadAndRegisterAllPlugIns";
inline constexpr const char* kLoadPlugInsInFolder = "loadPlugInsInFolder:";
inline constexpr const char* kIndexValue = "indexValue";

// Iterator fields, found by name.
inline constexpr const char* kCurrentIndexField = "_currentIndex";
inline constexpr const char* kInputCountField = "inputCount";
inline constexpr const char* kExecutionFlagsField = "_executionFlags";

// Implementation signatures, in the runtime's canonical form (every object
// parameter an id), which is the type each implementation really has:
// (receiver, SEL, the arguments below).
using CompositionWithDataIMP = lp::rt::CanonicalIMP<id, NSData*>;
using RenderAtTimeArgumentsIMP = lp::rt::CanonicalIMP<BOOL, double, NSDictionary*>;
using SetValueForInputKeyIMP = lp::rt::CanonicalIMP<BOOL, id, NSString*>;
using ValueForOutputKeyIMP = lp::rt::CanonicalIMP<id, NSString*>;
// The context argument is the framework's OpenGL context handle.
using ExecuteTimeArgumentsIMP = lp::rt::CanonicalIMP<BOOL, void*, double, NSDictionary*>;
using ExecuteSubpatchesArgumentsIMP = lp::rt::CanonicalIMP<BOOL, double, NSDictionary*>;
using LoadPlugInAtPathIMP = lp::rt::CanonicalIMP<BOOL, NSString*>;
using LoadAndRegisterAllPlugInsIMP = lp::rt::CanonicalIMP<void>;
using LoadPlugInsInFolderIMP = lp::rt::CanonicalIMP<void, NSString*>;
using IndexValueIMP = lp::rt::CanonicalIMP<NSUInteger>;

}  // namespace lp::framework
