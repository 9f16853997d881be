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

// Implementation signatures.
using CompositionWithDataIMP = id (*)(id cls, SEL, NSData* data);
using RenderAtTimeArgumentsIMP = BOOL (*)(id renderer, SEL, double time, NSDictionary* arguments);
using SetValueForInputKeyIMP = BOOL (*)(id renderer, SEL, id value, NSString* key);
using ValueForOutputKeyIMP = id (*)(id renderer, SEL, NSString* key);
// The context argument is the framework's OpenGL context handle.
using ExecuteTimeArgumentsIMP = BOOL (*)(id iterator, SEL, void* context, double time, NSDictionary* arguments);
using ExecuteSubpatchesArgumentsIMP = BOOL (*)(id iterator, SEL, double time, NSDictionary* arguments);
using LoadPlugInAtPathIMP = BOOL (*)(id receiver, SEL, NSString* path);
using LoadAndRegisterAllPlugInsIMP = void (*)(id cls, SEL);
using LoadPlugInsInFolderIMP = void (*)(id cls, SEL, NSString* folder);
using IndexValueIMP = NSUInteger (*)(id port, SEL);

}  // namespace lp::framework
