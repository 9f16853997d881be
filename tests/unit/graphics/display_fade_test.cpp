#include "platform/backends/headless/headless_display_services.h"
#include "platform/graphics/cg_display_fade.h"

#include <gtest/gtest.h>

namespace {

double fakeNow = 100.0;
double fakeClock() { return fakeNow; }

class DisplayFadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lp::headless::resetDisplayServices();
    fakeNow = 100.0;
    lp::setDisplayFadeClockForTesting(&fakeClock);
  }
  void TearDown() override {
    // Leave no reservation behind for the next case.
    if (token_ != kCGDisplayFadeReservationInvalidToken) {
      CGReleaseDisplayFadeReservation(token_);
    }
    lp::setDisplayFadeClockForTesting(nullptr);
  }
  CGDisplayFadeReservationToken token_ = kCGDisplayFadeReservationInvalidToken;
};

TEST_F(DisplayFadeTest, FadeToBlackAndBackIsRecordedWithClampedValues) {
  ASSERT_EQ(CGAcquireDisplayFadeReservation(15.0f, &token_), kCGErrorSuccess);
  EXPECT_NE(token_, kCGDisplayFadeReservationInvalidToken);
  EXPECT_EQ(CGDisplayFade(token_, 0.3f, kCGDisplayBlendNormal, kCGDisplayBlendSolidColor, 0, 0, 0, true),
            kCGErrorSuccess);
  EXPECT_EQ(lp::headless::displayBlend(), 1.0);
  EXPECT_EQ(CGDisplayFade(token_, -1.0f, 1.0f, -0.5f, 2.0f, 0.5f, 0, false), kCGErrorSuccess);

  const auto fades = lp::headless::recordedFades();
  ASSERT_EQ(fades.size(), 2u);
  EXPECT_FLOAT_EQ(fades[0].seconds, 0.3f);
  EXPECT_EQ(fades[0].startBlend, 0.0);
  EXPECT_EQ(fades[0].endBlend, 1.0);
  EXPECT_TRUE(fades[0].synchronous);
  EXPECT_EQ(fades[1].seconds, 0.0);
  EXPECT_EQ(fades[1].endBlend, 0.0);
  EXPECT_EQ(fades[1].red, 1.0);
  EXPECT_EQ(fades[1].green, 0.5);
  EXPECT_FALSE(fades[1].synchronous);
  EXPECT_EQ(lp::headless::displayBlend(), 0.0);

  EXPECT_EQ(CGReleaseDisplayFadeReservation(token_), kCGErrorSuccess);
  // A released token fades nothing and cannot be released twice.
  EXPECT_EQ(CGDisplayFade(token_, 0.3f, 0, 1, 0, 0, 0, true), kCGErrorIllegalArgument);
  EXPECT_EQ(CGReleaseDisplayFadeReservation(token_), kCGErrorIllegalArgument);
  token_ = kCGDisplayFadeReservationInvalidToken;
  EXPECT_EQ(lp::headless::recordedFades().size(), 2u);
}

TEST_F(DisplayFadeTest, RefusedWhileHeldOrWhenTheBackendCannotFade) {
  ASSERT_EQ(CGAcquireDisplayFadeReservation(15.0f, &token_), kCGErrorSuccess);
  CGDisplayFadeReservationToken second = 77;
  EXPECT_EQ(CGAcquireDisplayFadeReservation(15.0f, &second), kCGErrorNoneAvailable);
  EXPECT_EQ(second, kCGDisplayFadeReservationInvalidToken);
  ASSERT_EQ(CGReleaseDisplayFadeReservation(token_), kCGErrorSuccess);
  const CGDisplayFadeReservationToken released = token_;
  token_ = kCGDisplayFadeReservationInvalidToken;

  lp::headless::setFadeSupported(false);
  EXPECT_EQ(CGAcquireDisplayFadeReservation(15.0f, &second), kCGErrorNotImplemented);
  lp::headless::setFadeSupported(true);

  EXPECT_EQ(CGAcquireDisplayFadeReservation(0.0f, &second), kCGErrorIllegalArgument);
  EXPECT_EQ(CGAcquireDisplayFadeReservation(1.0f, nullptr), kCGErrorIllegalArgument);

  // A new reservation never reuses an old token.
  ASSERT_EQ(CGAcquireDisplayFadeReservation(15.0f, &token_), kCGErrorSuccess);
  EXPECT_NE(token_, released);
  EXPECT_EQ(CGDisplayFade(released, 0.3f, 0, 1, 0, 0, 0, true), kCGErrorIllegalArgument);
  EXPECT_TRUE(lp::headless::recordedFades().empty());
}

TEST_F(DisplayFadeTest, ExpiredReservationFreesTheHardwareAndRestoresTheDisplays) {
  ASSERT_EQ(CGAcquireDisplayFadeReservation(2.0f, &token_), kCGErrorSuccess);
  ASSERT_EQ(CGDisplayFade(token_, 0.3f, 0, 1, 0, 0, 0, true), kCGErrorSuccess);
  fakeNow += 1.9;
  EXPECT_EQ(CGDisplayFade(token_, 0.0f, 1, 1, 0, 0, 0, true), kCGErrorSuccess) << "not expired yet";
  fakeNow += 0.1;

  CGDisplayFadeReservationToken next = kCGDisplayFadeReservationInvalidToken;
  EXPECT_EQ(CGAcquireDisplayFadeReservation(15.0f, &next), kCGErrorSuccess);
  EXPECT_EQ(CGDisplayFade(token_, 0.5f, 1, 0, 0, 0, 0, true), kCGErrorIllegalArgument);
  // The displays were left black; the expiry put them back.
  EXPECT_EQ(lp::headless::displayBlend(), 0.0);
  EXPECT_EQ(lp::headless::recordedFades().back().endBlend, 0.0);
  token_ = next;
}

TEST_F(DisplayFadeTest, ReservationsLastAtMostFifteenSeconds) {
  ASSERT_EQ(CGAcquireDisplayFadeReservation(600.0f, &token_), kCGErrorSuccess);
  fakeNow += 14.9;
  EXPECT_EQ(CGDisplayFade(token_, 0, 0, 0, 0, 0, 0, true), kCGErrorSuccess);
  fakeNow += 0.2;
  EXPECT_EQ(CGDisplayFade(token_, 0, 0, 0, 0, 0, 0, true), kCGErrorIllegalArgument);
  token_ = kCGDisplayFadeReservationInvalidToken;
}

}  // namespace
