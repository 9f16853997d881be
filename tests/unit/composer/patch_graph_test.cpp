// The composition builder and the patch graph without GL: what a file
// gives (nil, an exception, or published ports with attributes), the order
// patches run in, and the iterator's passes and fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/composer/framework_classes.h"
#include "platform/composer/composition_builder.h"
#include "platform/composer/patch_registry.h"
#include "platform/composer/qc_composition.h"
#include "platform/composer/qc_iterator.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/foundation/ns_exception.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"
#include "tests/unit/composer/composition_test_support.h"

using namespace lp::composer;
using namespace lp::composer::testing;

namespace {

// What the probe patches saw, in the order they ran.
struct Visit {
  std::string patch;
  double in;
  double iterationIndex;
};
std::vector<Visit> gVisits;
// A probe fails when it runs in this iteration index (-1: never).
long gFailAtIndex = -1;

// "Probe": input "in" (number), output "out" = in + 1; records each run.
class ProbePatch final : public QCPatch {
 public:
  ProbePatch() {
    in_ = addInputPort("in", PortType::Number, nullptr);
    out_ = addOutputPort("out", PortType::Number, nullptr);
  }

 protected:
  bool execute(FrameState&, std::string& error) override {
    const QCIterator* iterator = enclosingIterator(this);
    const double index = iterator ? iterator->currentIndex() : -1;
    gVisits.push_back({identifier()->str(), in_->doubleValue(), index});
    if (iterator && static_cast<long>(index) == gFailAtIndex) {
      error = "probe failed";
      return false;
    }
    out_->setValue(NSNumber::numberWithDouble(in_->doubleValue() + 1));
    return true;
  }

 private:
  QCPort* in_;
  QCPort* out_;
};

const bool kProbeRegistered = registerPatchClass(
    "Probe", [](const NSDictionary*, CompositionBuilder&) { return Ref<QCPatch>(makeRef<ProbePatch>()); });

Ref<NSObject> probe(std::string_view id) { return dict({{"class", str("Probe")}, {"identifier", str(id)}}); }

Ref<QCComposition> fromDictionary(const Ref<NSObject>& file) {
  return QCComposition::compositionWithData(xmlData(file.get()));
}

// Runs a freshly built graph once, as a renderer would, without GL.
bool runOnce(QCPatch* root, double time = 0.0) {
  FrameState frame;
  frame.time = time;
  auto args = NSDictionary::dictionary();
  frame.arguments = args.get();
  root->setFrame(&frame);
  const bool ok = root->runFrame(frame);
  root->setFrame(nullptr);
  return ok && !frame.failed;
}

class PatchGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kProbeRegistered);
    gVisits.clear();
    gFailAtIndex = -1;
  }
};

TEST_F(PatchGraph, DataThatIsNoCompositionGivesNil) {
  const std::string garbage = "\x01\x02 not a property list";
  const struct {
    const char* what;
    Ref<NSData> data;
  } cases[] = {
      {"nil", nullptr},
      {"empty", NSData::dataWithBytes("", 0)},
      {"not a property list", NSData::dataWithBytes(garbage.data(), garbage.size())},
      {"an array", xmlData(array({str("rootPatch")}).get())},
      {"no rootPatch", xmlData(dict({{"protocols", array({})}, {"name", str("x")}}).get())},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(QCComposition::compositionWithData(c.data)) << c.what;
  }
}

TEST_F(PatchGraph, MalformedStructureRaisesCompositionException) {
  const struct {
    const char* what;
    Ref<NSObject> file;
  } cases[] = {
      {"rootPatch is no dictionary", dict({{"rootPatch", array({})}})},
      {"protocols hold a number", compositionFile(dict({}), array({integer(3)}))},
      {"a patch entry is no dictionary", compositionFile(dict({{"nodes", array({str("Clear")})}}))},
      {"a patch without a class", compositionFile(dict({{"nodes", array({dict({{"identifier", str("a")}})})}}))},
      {"an unknown class", compositionFile(dict({{"nodes", array({dict({{"class", str("NoSuchPatch")}})})}}))},
      {"two patches with one identifier", compositionFile(dict({{"nodes", array({probe("a"), probe("a")})}}))},
      {"a connection to a missing port", compositionFile(dict({{"nodes", array({probe("a"), probe("b")})},
                                                               {"connections", array({wire("a.out", "b.nope")})}}))},
      {"a connection to a missing patch",
       compositionFile(dict({{"nodes", array({probe("a")})}, {"connections", array({wire("a.out", "z.in")})}}))},
      {"an input with two sources",
       compositionFile(dict({{"nodes", array({probe("a"), probe("b"), probe("c")})},
                             {"connections", array({wire("a.out", "c.in"), wire("b.out", "c.in")})}}))},
      {"a cycle",
       compositionFile(
           dict({{"nodes", array({probe("a"), probe("b"), probe("c")})},
                 {"connections", array({wire("a.out", "b.in"), wire("b.out", "c.in"), wire("c.out", "a.in")})}}))},
      {"a published input on a missing port",
       compositionFile(dict(
           {{"nodes", array({probe("a")})}, {"inputs", array({dict({{"key", str("k")}, {"port", str("a.x")}})})}}))},
      {"a published input of unknown type",
       compositionFile(dict({{"inputs", array({dict({{"key", str("k")}, {"type", str("vector")}})})}}))},
      {"two published inputs with one key",
       compositionFile(dict({{"inputs", array({dict({{"key", str("k")}, {"type", str("number")}}),
                                               dict({{"key", str("k")}, {"type", str("string")}})})}}))},
      {"a value of the wrong kind",
       compositionFile(
           dict({{"nodes", array({dict({{"class", str("Probe")}, {"values", dict({{"in", array({})}})}})})}}))},
  };
  for (const auto& c : cases) {
    try {
      Ref<QCComposition> composition = fromDictionary(c.file);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const lp::Exception& e) {
      EXPECT_TRUE(e.exception()->name()->isEqualToString("QCCompositionException")) << c.what;
      EXPECT_GT(e.exception()->reason()->length(), 0u) << c.what;
    }
  }
}

TEST_F(PatchGraph, PublishedPortsCarryTheirAttributes) {
  auto file = compositionFile(dict({{"nodes", array({probe("a")})},
                                    {"inputs", array({dict({{"key", str("speed")},
                                                            {"port", str("a.in")},
                                                            {"name", str("Speed")},
                                                            {"minimum", num(0)},
                                                            {"maximum", num(10)},
                                                            {"default", num(2.5)}}),
                                                      dict({{"key", str("mode")},
                                                            {"type", str("index")},
                                                            {"menuItems", array({str("Calm"), str("Wild")})}})})},
                                    {"outputs", array({dict({{"key", str("result")}, {"port", str("a.out")}})})}}),
                              array({str("net.example.protocol")}));
  Ref<QCComposition> composition = fromDictionary(file);
  ASSERT_TRUE(composition);
  EXPECT_TRUE(composition->protocols()->containsObject(str("net.example.protocol")));
  ASSERT_EQ(composition->inputKeys()->count(), 2u);
  EXPECT_TRUE(lp::as<NSString>(composition->inputKeys()->objectAtIndex(0))->isEqualToString("speed"));
  EXPECT_TRUE(lp::as<NSString>(composition->outputKeys()->objectAtIndex(0))->isEqualToString("result"));

  const auto* speed = lp::as<NSDictionary>(composition->attributes()->objectForKey("speed"));
  ASSERT_TRUE(speed);
  EXPECT_TRUE(speed->objectForKey(QCPortAttributeTypeKey)->isEqual(QCPortTypeNumber));
  EXPECT_TRUE(speed->objectForKey(QCPortAttributeNameKey)->isEqual(str("Speed")));
  EXPECT_EQ(lp::doubleValue(speed->objectForKey(QCPortAttributeMinimumValueKey)), 0.0);
  EXPECT_EQ(lp::doubleValue(speed->objectForKey(QCPortAttributeMaximumValueKey)), 10.0);
  EXPECT_EQ(lp::doubleValue(speed->objectForKey(QCPortAttributeDefaultValueKey)), 2.5);

  const auto* mode = lp::as<NSDictionary>(composition->attributes()->objectForKey("mode"));
  ASSERT_TRUE(mode);
  EXPECT_TRUE(mode->objectForKey(QCPortAttributeTypeKey)->isEqual(QCPortTypeIndex));
  EXPECT_TRUE(mode->objectForKey(QCPortAttributeNameKey)->isEqual(str("mode")));  // the key when unnamed
  EXPECT_EQ(lp::as<NSArray>(mode->objectForKey(QCPortAttributeMenuItemsKey))->count(), 2u);
}

TEST_F(PatchGraph, PatchesRunAfterTheirSourcesAndOtherwiseInFileOrder) {
  // c takes a's output; b and d are independent.
  auto root = dict({{"nodes", array({probe("c"), probe("b"), probe("a"), probe("d")})},
                    {"connections", array({wire("a.out", "c.in")})},
                    {"inputs", array({dict({{"key", str("x")}, {"port", str("a.in")}, {"default", num(5)}})})},
                    {"outputs", array({dict({{"key", str("y")}, {"port", str("c.out")}})})}});
  Ref<QCPatch> graph = CompositionBuilder::buildRoot(lp::as<NSDictionary>(root.get()));
  ASSERT_TRUE(runOnce(graph));
  std::vector<std::string> order;
  for (const auto& v : gVisits) order.push_back(v.patch);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c", "d"}));
  EXPECT_EQ(gVisits[2].in, 6.0);  // 5 through a
  EXPECT_EQ(graph->outputPort("y")->doubleValue(), 7.0);
}

// --- The iterator ----------------------------------------------------------

// root: an iterator (count from "values") holding IteratorVariables -> probe.
Ref<QCPatch> iteratorGraph(long long count) {
  auto iterator =
      dict({{"class", str("Iterator")},
            {"identifier", str("loop")},
            {"values", dict({{"inputCount", integer(count)}})},
            {"nodes", array({dict({{"class", str("IteratorVariables")}, {"identifier", str("vars")}}), probe("p")})},
            {"connections", array({wire("vars.position", "p.in")})}});
  return CompositionBuilder::buildRoot(lp::as<NSDictionary>(dict({{"nodes", array({iterator})}}).get()));
}

QCIterator* loopOf(QCPatch* root) { return static_cast<QCIterator*>(root->subpatch("loop")); }

TEST_F(PatchGraph, IteratorRunsOncePerIndexAndLeavesTheIndexAtTheCount) {
  const struct {
    long long count;
    long failAt;
    bool ok;
    std::vector<double> indices;
    std::uint32_t finalIndex;
  } cases[] = {
      {3, -1, true, {0, 1, 2}, 3},
      {0, -1, true, {}, 0},
      {3, 1, false, {0, 1}, 1},  // the second pass fails: the third never runs
  };
  for (const auto& c : cases) {
    gVisits.clear();
    gFailAtIndex = c.failAt;
    Ref<QCPatch> root = iteratorGraph(c.count);
    QCIterator* loop = loopOf(root);
    EXPECT_EQ(runOnce(root), c.ok) << c.count;
    std::vector<double> indices;
    for (const auto& v : gVisits) indices.push_back(v.iterationIndex);
    EXPECT_EQ(indices, c.indices) << "count " << c.count;
    EXPECT_EQ(loop->currentIndex(), c.finalIndex) << "count " << c.count;
    const std::uint32_t flags = loop->executionFlags();
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&flags)[3], QCIterator::kExecutingFlagByte3) << c.count;
  }
}

TEST_F(PatchGraph, IteratorVariablesGiveThePositionOfEachPass) {
  Ref<QCPatch> root = iteratorGraph(5);
  ASSERT_TRUE(runOnce(root));
  std::vector<double> positions;
  for (const auto& v : gVisits) positions.push_back(v.in);
  EXPECT_EQ(positions, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
}

TEST_F(PatchGraph, ALuaScriptSeesTheIterationItRunsIn) {
  const char* inside =
      "trace = ''\n"
      "function main(inputs, context)\n"
      "  local it = context.iteration\n"
      "  trace = trace .. it.index .. '/' .. it.count .. '@' .. it.position .. ' '\n"
      "  return {trace = trace}\n"
      "end\n";
  const char* outside = "function main(inputs, context) return {outside = context.iteration == nil} end\n";
  auto script = [](const char* source, const char* output, const char* type) {
    return dict({{"class", str("Lua")},
                 {"identifier", str("script")},
                 {"source", str(source)},
                 {"outputPorts", array({dict({{"key", str(output)}, {"type", str(type)}})})}});
  };
  auto iterator = dict({{"class", str("Iterator")},
                        {"identifier", str("loop")},
                        {"values", dict({{"inputCount", integer(3)}})},
                        {"nodes", array({script(inside, "trace", "string")})},
                        {"outputs", array({dict({{"key", str("trace")}, {"port", str("script.trace")}})})}});
  auto root = dict({{"nodes", array({iterator, script(outside, "outside", "boolean")})},
                    {"outputs", array({dict({{"key", str("trace")}, {"port", str("loop.trace")}}),
                                       dict({{"key", str("outside")}, {"port", str("script.outside")}})})}});
  Ref<QCPatch> graph = CompositionBuilder::buildRoot(lp::as<NSDictionary>(root.get()));
  ASSERT_TRUE(runOnce(graph));
  EXPECT_TRUE(graph->outputPort("trace")->value()->isEqual(str("0/3@0.0 1/3@0.5 2/3@1.0 ")))
      << graph->outputPort("trace")->value()->descriptionString();
  EXPECT_TRUE(graph->outputPort("outside")->booleanValue());
}

TEST_F(PatchGraph, ALuaScriptReadsTheFramesEventAndMakesColoursThroughAppkit) {
  const char* source =
      "function main(inputs, context)\n"
      "  local e = context.event\n"
      "  return {kind = e and e.type or -1, typed = e and e.characters or '', tint = color(0.5, 0.25, 1, 0.75)}\n"
      "end\n";
  auto root =
      dict({{"nodes", array({dict({{"class", str("Lua")},
                                   {"identifier", str("script")},
                                   {"source", str(source)},
                                   {"outputPorts", array({dict({{"key", str("kind")}, {"type", str("index")}}),
                                                          dict({{"key", str("typed")}, {"type", str("string")}}),
                                                          dict({{"key", str("tint")}, {"type", str("color")}})})}})})},
            {"outputs", array({dict({{"key", str("kind")}, {"port", str("script.kind")}}),
                               dict({{"key", str("typed")}, {"port", str("script.typed")}}),
                               dict({{"key", str("tint")}, {"port", str("script.tint")}})})}});
  Ref<QCPatch> graph = CompositionBuilder::buildRoot(lp::as<NSDictionary>(root.get()));
  lp::InputEvent key;
  key.type = NSEventTypeKeyDown;
  key.characters = key.charactersIgnoringModifiers = "q";
  auto args = NSMutableDictionary::create();
  args->setObject(NSEvent::create(key, nullptr), std::string_view("QCRuntimeEventKey"));
  FrameState frame;
  frame.arguments = args.get();
  graph->setFrame(&frame);
  ASSERT_TRUE(graph->runFrame(frame));
  graph->setFrame(nullptr);
  EXPECT_EQ(graph->outputPort("kind")->indexValue(), static_cast<NSUInteger>(NSEventTypeKeyDown));
  EXPECT_TRUE(graph->outputPort("typed")->value()->isEqual(str("q")));
  auto* tint = lp::as<NSColor>(graph->outputPort("tint")->value());
  ASSERT_TRUE(tint);
  EXPECT_DOUBLE_EQ(tint->alphaComponent(), 0.75);
  EXPECT_DOUBLE_EQ(tint->greenComponent(), 0.25);
}

TEST_F(PatchGraph, IteratorFieldsAreFoundByNameAtTheirRealOffsets) {
  lp::composer::registerFrameworkClasses();
  Class cls = objc_getClass("QCIterator");
  ASSERT_EQ(cls, QCIterator::classObject());
  Ref<QCPatch> root = iteratorGraph(4);
  QCIterator* loop = loopOf(root);
  auto* base = reinterpret_cast<std::uint8_t*>(static_cast<NSObject*>(loop));

  Ivar count = class_getInstanceVariable(cls, "inputCount");
  Ivar index = class_getInstanceVariable(cls, "_currentIndex");
  Ivar flags = class_getInstanceVariable(cls, "_executionFlags");
  ASSERT_TRUE(count && index && flags);

  NSObject* port = *reinterpret_cast<NSObject**>(base + ivar_getOffset(count));
  EXPECT_EQ(port, loop->countPort());
  EXPECT_EQ(lp::rt::msgSend<NSUInteger>(port, LP_SEL("indexValue")), 4u);

  *reinterpret_cast<std::uint32_t*>(base + ivar_getOffset(index)) = 17;
  EXPECT_EQ(loop->currentIndex(), 17u);
  base[ivar_getOffset(flags) + 3] |= 0x01;
  EXPECT_EQ(loop->executionFlags(), 0x01000000u);
}

// A replacement of the iteration, as a player installs one: keeps the
// original executeSubpatches:arguments: and runs it for index 7 only.
IMP gKeptExecuteSubpatches = nullptr;
std::ptrdiff_t gIndexOffset = 0;
BOOL replacementExecute(id self, SEL, void*, double time, NSDictionary* arguments) {
  *reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(self) + gIndexOffset) = 7;
  return lp::rt::callIMP<BOOL, double, NSDictionary*>(gKeptExecuteSubpatches, self,
                                                      LP_SEL("executeSubpatches:arguments:"), time, arguments);
}

TEST_F(PatchGraph, AReplacedIteratorExecutionTakesEffect) {
  lp::composer::registerFrameworkClasses();
  Class cls = objc_getClass("QCIterator");
  gKeptExecuteSubpatches = class_getMethodImplementation(cls, LP_SEL("executeSubpatches:arguments:"));
  gIndexOffset = ivar_getOffset(class_getInstanceVariable(cls, "_currentIndex"));
  Method execute = class_getInstanceMethod(cls, LP_SEL("execute:time:arguments:"));
  ASSERT_TRUE(execute && gKeptExecuteSubpatches);
  IMP original = method_setImplementation(execute, lp::rt::impOf<&replacementExecute>());

  Ref<QCPatch> root = iteratorGraph(3);
  const bool ok = runOnce(root);
  method_setImplementation(execute, original);

  EXPECT_TRUE(ok);
  ASSERT_EQ(gVisits.size(), 1u);
  EXPECT_EQ(gVisits[0].iterationIndex, 7.0);
}

}  // namespace
