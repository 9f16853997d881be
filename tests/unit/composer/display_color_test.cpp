// Frames matched to the display's colour profile, read back headless: the
// identity profiles leave every pixel as it was and run no pass; other
// profiles give what LittleCMS gives; an unusable one refuses the renderer;
// a new profile at run time is taken between frames.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/backends/headless/headless_display_services.h"
#include "platform/foundation/ns_exception.h"
#include "platform/graphics/cg_color_space.h"
#include "tests/unit/composer/composition_test_support.h"
#include "tests/unit/composer/renderer_test_support.h"
#include "tests/unit/graphics/icc_test_profiles.h"

using namespace lp::composer::testing;

namespace {

// A colour space made the way start-up makes it, from the display's profile.
CGColorSpaceRef spaceFor(std::vector<std::uint8_t> icc, const char* name = "test display") {
  lp::headless::setSystemColorProfile(std::string(name), std::move(icc));
  CMProfileRef profile = nullptr;
  if (CMGetSystemProfile(&profile) != kCMNoErr) return nullptr;
  CGColorSpaceRef space = CGColorSpaceCreateWithPlatformColorSpace(profile);
  CMCloseProfile(profile);
  return space;
}

class DisplayColor : public RendererTest {
 protected:
  void TearDown() override {
    lp::headless::resetDisplayServices();
    RendererTest::TearDown();
  }

  // Takes the space's reference, also when the renderer refuses it.
  Ref<QCRenderer> rendererWith(CGColorSpaceRef space) {
    const std::unique_ptr<CGColorSpace, void (*)(CGColorSpaceRef)> owned(space, CGColorSpaceRelease);
    Ref<QCComposition> composition =
        QCComposition::compositionWithFile(NSString::create(fixturePath("isf_single_pass.qtz")));
    return QCRenderer::createWithCGLContext(context_, nullptr, space, composition);
  }

  // The bottom row and the top row: a red ramp at green 4 and at green 251.
  std::vector<Color8> rows() const {
    std::vector<Color8> out;
    for (int y : {0, kHeight - 1}) {
      for (int x = 0; x < kWidth; ++x) out.push_back(pixel(x, y));
    }
    return out;
  }
};

void expectMatched(const std::vector<Color8>& plain, const std::vector<Color8>& matched,
                   const std::vector<std::uint8_t>& display) {
  ASSERT_EQ(plain.size(), matched.size());
  int moved = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const Color8& p = plain[i];
    const auto expected = lp::icc_test::transformed({}, display, {p.r / 255.0, p.g / 255.0, p.b / 255.0});
    const Color8 e = {int(std::lround(expected[0])), int(std::lround(expected[1])), int(std::lround(expected[2])), p.a};
    EXPECT_TRUE(near(matched[i], e, 1)) << "pixel " << i;
    moved += matched[i].r != p.r || matched[i].g != p.g || matched[i].b != p.b;
  }
  EXPECT_GT(moved, 0);
}

TEST_F(DisplayColor, IdentityProfilesLeaveEveryPixelAsItWasAndRunNoPass) {
  Ref<QCRenderer> plain = rendererWith(nullptr);
  ASSERT_TRUE(plain && plain->renderAtTime(0.0, nullptr));
  const std::vector<Color8> expected = rows();
  EXPECT_FALSE(plain->isColorMatching());

  struct {
    const char* what;
    CGColorSpaceRef space;
  } cases[] = {
      {"device RGB", CGColorSpaceCreateDeviceRGB()},
      {"a profile known by name only", spaceFor({}, "sRGB IEC61966-2.1")},
      {"sRGB", spaceFor(lp::icc_test::srgbProfile())},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<QCRenderer> renderer = rendererWith(c.space);
    ASSERT_TRUE(renderer && renderer->renderAtTime(0.0, nullptr));
    EXPECT_FALSE(renderer->isColorMatching());
    const std::vector<Color8> got = rows();
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(near(got[i], expected[i], 0)) << "pixel " << i;
    }
  }
}

TEST_F(DisplayColor, ADisplayProfileGivesWhatLittleCMSGives) {
  Ref<QCRenderer> plain = rendererWith(nullptr);
  ASSERT_TRUE(plain && plain->renderAtTime(0.0, nullptr));
  const std::vector<Color8> before = rows();
  for (const auto& display : {lp::icc_test::linearProfile(), lp::icc_test::swappedProfile()}) {
    Ref<QCRenderer> renderer = rendererWith(spaceFor(display));
    ASSERT_TRUE(renderer);
    EXPECT_TRUE(renderer->isColorMatching());
    // The second frame too: the pass keeps its target and table.
    ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
    ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
    expectMatched(before, rows(), display);

    // Turned off, the frame is drawn as it was.
    renderer->setColorMatchingEnabled(false);
    EXPECT_FALSE(renderer->isColorMatching());
    ASSERT_TRUE(renderer->renderAtTime(0.0, nullptr));
    const std::vector<Color8> off = rows();
    for (std::size_t i = 0; i < off.size(); ++i) EXPECT_TRUE(near(off[i], before[i], 0)) << "pixel " << i;
  }
}

TEST_F(DisplayColor, AnUnusableProfileRefusesTheRendererWithItsReason) {
  ::testing::internal::CaptureStderr();
  bool raised = false;
  try {
    rendererWith(spaceFor(std::vector<std::uint8_t>(400, 0x5a), "Broken"));
  } catch (const lp::Exception& e) {
    raised = true;
    EXPECT_TRUE(e.exception()->name()->isEqualToString(LP_STR("QCCompositionException")));
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(raised);
  EXPECT_NE(log.find("\"Broken\" cannot be used: the display profile cannot be read"), std::string::npos) << log;
}

TEST_F(DisplayColor, ANewProfileIsTakenBetweenFramesAndTheOldOneCanComeBack) {
  Ref<QCRenderer> renderer = rendererWith(nullptr);
  ASSERT_TRUE(renderer && renderer->renderAtTime(0.0, nullptr));
  const std::vector<Color8> before = rows();

  const std::vector<std::uint8_t> display = lp::icc_test::swappedProfile();
  CGColorSpaceRef space = spaceFor(display);
  renderer->setColorSpace(space);
  CGColorSpaceRelease(space);
  EXPECT_TRUE(renderer->isColorMatching());
  // The table is made on another thread; frames go on meanwhile.
  std::vector<Color8> after;
  for (int frame = 0; frame < 500; ++frame) {
    ASSERT_TRUE(renderer->renderAtTime(frame / 60.0, nullptr));
    after = rows();
    if (after[0].r != before[0].r || after[0].g != before[0].g || after[kWidth - 1].r != before[kWidth - 1].r) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  expectMatched(before, after, display);

  // Back to no profile: the pass goes.
  renderer->setColorSpace(nullptr);
  for (int frame = 0; frame < 500 && renderer->isColorMatching(); ++frame) {
    ASSERT_TRUE(renderer->renderAtTime(1.0, nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(renderer->isColorMatching());
  ASSERT_TRUE(renderer->renderAtTime(1.0, nullptr));
  const std::vector<Color8> back = rows();
  for (std::size_t i = 0; i < back.size(); ++i) EXPECT_TRUE(near(back[i], before[i], 0)) << "pixel " << i;
}

}  // namespace
