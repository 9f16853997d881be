#include "package/composition_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_number.h"

namespace {

using lp::options::contentAspectRatio;
using lp::options::coveredScreenIndex;
using lp::options::windowedHeight;
using lp::options::windowedWidth;

Ref<NSDictionary> with(NSString* key, NSObject* value) {
  auto d = NSMutableDictionary::create();
  if (value) d->setObject(value, key);
  return d;
}

TEST(CompositionOptions, WindowedSizeLimits) {
  struct Case {
    Ref<NSObject> value;
    float width, height;
  } cases[] = {
      {nullptr, 512, 384},
      {NSNumber::numberWithDouble(15.9), 512, 384},
      {NSNumber::numberWithInt(16), 16, 16},
      {NSNumber::numberWithInt(0), 512, 384},
      {NSNumber::numberWithInt(20000), 16384, 16384},
      {NSNumber::numberWithDouble(1e30), 16384, 16384},
      {NSNumber::numberWithDouble(std::nan("")), 512, 384},
      {NSNumber::numberWithDouble(-std::numeric_limits<double>::infinity()), 512, 384},
      {NSString::create("640"), 640, 640},
      {NSDictionary::dictionary(), 512, 384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value->descriptionString() : "absent");
    EXPECT_EQ(windowedWidth(with(lp::options::width(), c.value)), c.width);
    EXPECT_EQ(windowedHeight(with(lp::options::height(), c.value)), c.height);
  }
  EXPECT_EQ(windowedWidth(nullptr), 512);
}

TEST(CompositionOptions, ScreenChoice) {
  struct Case {
    Ref<NSObject> value;
    NSUInteger screens;
    int index;
  } cases[] = {
      {nullptr, 2, -1},
      {NSNumber::numberWithInt(0), 2, -1},
      {NSNumber::numberWithInt(-1), 2, -1},
      {NSNumber::numberWithInt(1), 2, 0},
      {NSNumber::numberWithInt(2), 2, 1},
      {NSNumber::numberWithInt(9), 2, 1},
      {NSNumber::numberWithDouble(1e30), 3, 2},
      {NSNumber::numberWithDouble(1.9), 2, 0},
      {NSNumber::numberWithInt(1), 0, -1},
      {NSArray::array(), 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value->descriptionString() : "absent");
    EXPECT_EQ(coveredScreenIndex(with(lp::options::screen(), c.value), c.screens), c.index);
  }
}

TEST(CompositionOptions, FlagsParametersAspectAndAutosave) {
  EXPECT_FALSE(lp::options::flag(nullptr, lp::options::borderless()));
  EXPECT_TRUE(lp::options::flag(with(lp::options::borderless(), kCFBooleanTrue), lp::options::borderless()));
  EXPECT_FALSE(
      lp::options::flag(with(lp::options::borderless(), NSDictionary::dictionary()), lp::options::borderless()));
  EXPECT_TRUE(lp::options::flag(with(lp::options::closable(), NSNumber::numberWithInt(1)), lp::options::closable()));

  EXPECT_EQ(lp::options::parametersMode(with(lp::options::parameters(), NSNumber::numberWithInt(2))), 2);
  EXPECT_EQ(lp::options::parametersMode(with(lp::options::parameters(), NSNumber::numberWithInt(-1))), -1);
  EXPECT_EQ(lp::options::parametersMode(nullptr), 0);

  EXPECT_EQ(contentAspectRatio(with(lp::options::aspectRatio(), NSNumber::numberWithDouble(1.7777))), 1.7777);
  EXPECT_EQ(contentAspectRatio(with(lp::options::aspectRatio(), NSNumber::numberWithDouble(std::nan("")))), 0.0);
  EXPECT_EQ(contentAspectRatio(with(lp::options::aspectRatio(), NSNumber::numberWithInt(-2))), 0.0);
  EXPECT_EQ(contentAspectRatio(nullptr), 0.0);

  EXPECT_EQ(lp::options::frameAutosaveName(with(lp::options::autosaveName(), NSString::create(""))), nullptr);
  EXPECT_EQ(lp::options::frameAutosaveName(with(lp::options::autosaveName(), NSNumber::numberWithInt(3))), nullptr);
  EXPECT_EQ(lp::options::frameAutosaveName(with(lp::options::autosaveName(), NSString::create("Main")))->str(), "Main");
}

TEST(CompositionOptions, DisplayNamePrefersTheNameEntry) {
  auto exe = NSString::create("/opt/Thing.app/Contents/Linux/Thing");
  EXPECT_EQ(lp::options::applicationDisplayName(with(lp::options::name(), NSString::create("Aurora")), exe)->str(),
            "Aurora");
  EXPECT_EQ(lp::options::applicationDisplayName(nullptr, exe)->str(), "Thing");
  EXPECT_EQ(lp::options::applicationDisplayName(with(lp::options::name(), NSNumber::numberWithInt(4)), exe)->str(),
            "Thing");
}

TEST(CompositionOptions, CanvasTileTakesTwoNumbersAsTextOrArray) {
  const auto pair = [](double a, double b) {
    return NSArray::arrayWithObjects({NSNumber::numberWithDouble(a).get(), NSNumber::numberWithDouble(b).get()});
  };
  const struct {
    const char* what;
    Ref<NSObject> size, origin;
    bool tiled;
    double expected[4];
  } cases[] = {
      {"text with a comma", NSString::create("640,240"), NSString::create("320, 0"), true, {640, 240, 320, 0}},
      {"text with an x, no origin", NSString::create("3840x1080"), nullptr, true, {3840, 1080, 0, 0}},
      {"arrays", pair(800, 600), pair(-10, 20.5), true, {800, 600, -10, 20.5}},
      {"no size", nullptr, NSString::create("1,1"), false, {}},
      {"one number", NSString::create("640"), nullptr, false, {}},
      {"three numbers", NSString::create("1,2,3"), nullptr, false, {}},
      {"a zero side", NSString::create("0,240"), nullptr, false, {}},
      {"too large", pair(20000, 10), nullptr, false, {}},
      {"words", NSString::create("wide,tall"), nullptr, false, {}},
      {"an unusable origin", NSString::create("640,240"), NSString::create("left"), false, {}},
      {"a number for a size", NSNumber::numberWithInt(640), nullptr, false, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto options = NSMutableDictionary::create();
    if (k.size) options->setObject(k.size, lp::options::canvasSize());
    if (k.origin) options->setObject(k.origin, lp::options::canvasOrigin());
    double size[2] = {-1, -1}, origin[2] = {-1, -1};
    ASSERT_EQ(lp::options::canvasTile(options, size, origin), k.tiled);
    if (!k.tiled) continue;
    EXPECT_EQ(size[0], k.expected[0]);
    EXPECT_EQ(size[1], k.expected[1]);
    EXPECT_EQ(origin[0], k.expected[2]);
    EXPECT_EQ(origin[1], k.expected[3]);
  }
}

TEST(CompositionOptions, LinkTempoAndQuantumHoldToTheirRanges) {
  const struct {
    const char* what;
    Ref<NSObject> value;
    double tempo, quantum;
  } cases[] = {
      {"absent", nullptr, 120, 4},
      {"in range", NSNumber::numberWithDouble(33.5), 33.5, 33.5},
      {"below", NSNumber::numberWithDouble(0.5), 20, 1},
      {"above", NSNumber::numberWithInt(5000), 999, 64},
      {"zero", NSNumber::numberWithInt(0), 120, 4},
      {"negative", NSNumber::numberWithInt(-90), 120, 4},
      {"not a number", NSNumber::numberWithDouble(std::nan("")), 120, 4},
      {"infinite", NSNumber::numberWithDouble(std::numeric_limits<double>::infinity()), 120, 4},
      {"a word", NSString::create("fast"), 120, 4},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(lp::options::linkReferenceTempo(with(lp::options::linkTempo(), k.value)), k.tempo);
    EXPECT_EQ(lp::options::linkPhaseQuantum(with(lp::options::linkQuantum(), k.value)), k.quantum);
  }
  EXPECT_EQ(lp::options::linkReferenceTempo(nullptr), 120.0);
}

}  // namespace
