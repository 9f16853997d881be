#include "fake_framework.h"

namespace {
NSUInteger countPortIndexValue(id self, SEL) { return static_cast<FakeCountPort*>(self)->value; }
void originalLoadAll(id, SEL) { ++QCPlugIn::originalScans(); }
BOOL recordPlugIn(id, SEL, NSString* path) {
  QCPlugIn::loaded().push_back(path->str());
  return YES;
}
}  // namespace

LP_DEFINE_CLASS(FakeCountPort, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "indexValue", lp::rt::impOf<&countPortIndexValue>(), "Q@:");
})

LP_DEFINE_CLASS(QCIterator, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "execute:time:arguments:", lp::rt::impOf<&QCIterator::originalExecute>(), "c@:^vd@");
  lp::rt::addInstanceMethod(cls, "executeSubpatches:arguments:", lp::rt::impOf<&QCIterator::executeSubpatchesImpl>(),
                            "c@:d@");
  LP_IVAR(cls, QCIterator, inputCount, "@");
  LP_IVAR(cls, QCIterator, _currentIndex, "I");
  LP_IVAR(cls, QCIterator, _executionFlags, "I");
})

LP_DEFINE_CLASS(QCPlugIn, NSObject, [](Class cls) {
  lp::rt::addClassMethod(cls, "loadAndRegisterAllPlugIns", lp::rt::impOf<&originalLoadAll>(), "v@:");
  lp::rt::addClassMethod(cls, "loadPlugInAtPath:", lp::rt::impOf<&recordPlugIn>(), "c@:@");
})

LP_DEFINE_CLASS(GFNodeManager, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "loadPlugInAtPath:", lp::rt::impOf<&GFNodeManager::loadPlugInAtPathImpl>(), "c@:@");
})

BOOL QCIterator::executeSubpatchesImpl(double time, NSDictionary*) {
  const int pass = static_cast<int>(seenIndices.size());
  seenIndices.push_back(_currentIndex);
  seenTimes.push_back(time);
  if (pass == jumpOnPass) _currentIndex = jumpTo;
  return pass != failOnPass;
}

std::vector<std::string>& QCPlugIn::loaded() {
  static std::vector<std::string> v;
  return v;
}
int& QCPlugIn::originalScans() {
  static int n = 0;
  return n;
}

BOOL GFNodeManager::loadPlugInAtPathImpl(NSString* path) {
  loaded.push_back(path->str());
  return answer;
}

void registerFakeFramework() {
  FakeCountPort::classObject();
  QCIterator::classObject();
  QCPlugIn::classObject();
  GFNodeManager::classObject();
}
