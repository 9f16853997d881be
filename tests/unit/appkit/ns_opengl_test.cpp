#include <gtest/gtest.h>

#include <vector>

#include "platform/appkit/ns_opengl_pixel_format.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/backends/headless/headless_gl_service.h"

namespace {

// The two lists the player asks with.
const NSOpenGLPixelFormatAttribute kPlain[] = {73, 72, 5, 12, 24, 0};
const NSOpenGLPixelFormatAttribute kMultisample[] = {59, 55, 1, 56, 4, 73, 72, 5, 12, 24, 0};

class HeadlessGL : public ::testing::Test {
protected:
    void SetUp() override { lp::headless::requireHeadlessBackend(); }
    void TearDown() override { lp::headless::setMaxSamples(4); }
};

TEST_F(HeadlessGL, PlainListGivesADoubleBufferedFormatWithDepth) {
    Ref<NSOpenGLPixelFormat> format = NSOpenGLPixelFormat::createWithAttributes(kPlain);
    ASSERT_TRUE(format);
    EXPECT_NE(format->CGLPixelFormatObj(), nullptr);
    EXPECT_EQ(format->valueForAttribute(NSOpenGLPFADoubleBuffer), 1);
    EXPECT_GE(format->valueForAttribute(NSOpenGLPFADepthSize), 24);
    EXPECT_EQ(format->valueForAttribute(NSOpenGLPFASampleBuffers), 0);
}

TEST_F(HeadlessGL, MultisampleListGivesAFormatOrNil) {
    Ref<NSOpenGLPixelFormat> format = NSOpenGLPixelFormat::createWithAttributes(kMultisample);
    if (format) {
        EXPECT_EQ(format->valueForAttribute(NSOpenGLPFASampleBuffers), 1);
        EXPECT_GE(format->valueForAttribute(NSOpenGLPFASamples), 4);
    }
    // Where the renderer has no multisampling the answer must be nil, the
    // signal the player falls back on.
    lp::headless::setMaxSamples(0);
    EXPECT_FALSE(NSOpenGLPixelFormat::createWithAttributes(kMultisample));
    EXPECT_TRUE(NSOpenGLPixelFormat::createWithAttributes(kPlain));
}

TEST_F(HeadlessGL, ListsTheBackendCannotSatisfyGiveNil) {
    const std::vector<NSOpenGLPixelFormatAttribute> unterminated(300, NSOpenGLPFADoubleBuffer);
    const std::vector<std::vector<NSOpenGLPixelFormatAttribute>> lists = {
        {NSOpenGLPFASampleBuffers, 1, NSOpenGLPFASamples, 64, NSOpenGLPFADoubleBuffer, 0},
        {NSOpenGLPFADoubleBuffer, NSOpenGLPFADepthSize, 64, 0},
        {NSOpenGLPFAStencilSize, 32, 0},
        unterminated,
    };
    for (const auto& list : lists)
        EXPECT_FALSE(NSOpenGLPixelFormat::createWithAttributes(list.data())) << "list of " << list.size();
    EXPECT_FALSE(NSOpenGLPixelFormat::createWithAttributes(nullptr));
}

}  // namespace
