// The SDL backend on an X server that no window manager runs: nobody
// draws title bars, so the measured height is 0 and a titled window's
// content is its frame; showing a window does not wait for a manager.
#include "tests/integration/sdl/sdl_fixture.h"

namespace lp::test {
namespace {

class SdlUnmanagedTest : public SdlBackendTest {
protected:
    static void SetUpTestSuite() { startBackend({"1280x800x24"}, {}, false); }
};

TEST_F(SdlUnmanagedTest, ATitledWindowIsItsContentWithoutAManager)
{
    EXPECT_EQ(ws().titleBarHeight(), 0);
    const NSRect frame = NSMakeRect(100, 200, 400, 300);
    NativeWindow* w = showWindow(frame, 1);
    EXPECT_TRUE(pollUntil(5.0, [&] {
        auto g = xwininfo(xid(w));
        return g && g->x == 100 && g->y == 800 - 200 - 300 && g->width == 400 && g->height == 300;
    }));
    EXPECT_TRUE(NSEqualRects(ws().frame(w), frame));
    EXPECT_TRUE(xprop(xid(w), "_NET_FRAME_EXTENTS").empty());
}

} // namespace
} // namespace lp::test
