// Stand-ins for the composition framework's classes, with the names, fields
// and selectors the player's patches use, so the patches can be tested
// without the framework.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/ns_dictionary.h"
#include "platform/runtime/runtime.h"

// Registers the stand-ins, as the player's entry registers the framework's
// classes, before the patches look them up by name.
void registerFakeFramework();

class FakeCountPort : public NSObject {
  LP_OBJC_CLASS(FakeCountPort)
 public:
  NSUInteger indexValue() const { return value; }
  NSUInteger value = 0;
};

// Named QCIterator so that the patch finds it by name.
class QCIterator : public NSObject {
  LP_OBJC_CLASS(QCIterator)
 public:
  // The field is a raw pointer, as the patch reads it; the iterator holds
  // one reference to its port, as the framework's does.
  ~QCIterator() override {
    if (inputCount) inputCount->release();
  }
  BOOL execute(void* context, double time, NSDictionary* args) {
    return lp::rt::msgSend<BOOL>(this, LP_SEL("execute:time:arguments:"), context, time, args);
  }
  BOOL executeSubpatchesImpl(double time, NSDictionary* args);
  BOOL originalExecute(void*, double, NSDictionary*) {
    ++originalRuns;
    return YES;
  }

  std::uint64_t padding = 0;
  NSObject* inputCount = nullptr;
  std::uint32_t _currentIndex = 0;
  std::uint32_t _executionFlags = 0;

  // What the fake passes record and do.
  std::vector<std::uint32_t> seenIndices;
  std::vector<double> seenTimes;
  int failOnPass = -1;  // pass number (0-based) that answers NO
  int jumpOnPass = -1;  // pass that moves _currentIndex forward
  std::uint32_t jumpTo = 0;
  int originalRuns = 0;
};

class QCPlugIn : public NSObject {
  LP_OBJC_CLASS(QCPlugIn)
 public:
  static std::vector<std::string>& loaded();
  static int& originalScans();
};

class GFNodeManager : public NSObject {
  LP_OBJC_CLASS(GFNodeManager)
 public:
  BOOL loadPlugInAtPathImpl(NSString* path);
  std::vector<std::string> loaded;
  BOOL answer = YES;  // what the framework's own loader answers
};
