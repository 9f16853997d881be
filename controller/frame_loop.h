// The frame loop's part of start-up (frame_loop.cpp).
#pragma once

namespace lp::controller {

// Every frame of a conforming composition asks the main thread for
// applyUpdates. Until window control is part of the program, start-up adds
// an answer that keeps the ownership rules of the two outputs: it takes its
// own references to them under dictLock and drops them. A class that
// already answers the message keeps its own. Main thread, before the
// display link starts.
void provideInterimAnswers();

}  // namespace lp::controller
