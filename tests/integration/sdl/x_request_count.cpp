// Counts, from the server's side (the RECORD extension), the core
// requests of one major opcode that all clients make for a while:
//
//   lp_x_request_count OPCODE SECONDS
//
// Prints "ready" once the server records, then, SECONDS later, the count.
// Exits 0 after the count, 1 on a bad argument, 2 when the server cannot
// record.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

struct Tally {
  bool started = false;
  bool ended = false;
  long requests = 0;
};

void intercept(XPointer closure, XRecordInterceptData* data) {
  auto* tally = reinterpret_cast<Tally*>(closure);
  if (data->category == XRecordStartOfData) {
    tally->started = true;
  } else if (data->category == XRecordFromClient) {
    ++tally->requests;
  } else if (data->category == XRecordEndOfData) {
    tally->ended = true;
  }
  XRecordFreeData(data);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lp_x_request_count OPCODE SECONDS\n");
    return 1;
  }
  const int opcode = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]);
  if (opcode <= 0 || opcode > 127 || seconds <= 0) {
    std::fprintf(stderr, "lp_x_request_count: bad opcode or time\n");
    return 1;
  }
  // RECORD wants two connections: one to control the context, and one
  // that the server sends the recorded data on.
  Display* control = XOpenDisplay(nullptr);
  Display* data = XOpenDisplay(nullptr);
  int major = 0, minor = 0;
  if (control == nullptr || data == nullptr || !XRecordQueryVersion(control, &major, &minor)) {
    std::fprintf(stderr, "lp_x_request_count: no X display with RECORD\n");
    return 2;
  }
  XRecordRange* range = XRecordAllocRange();
  range->core_requests.first = static_cast<unsigned char>(opcode);
  range->core_requests.last = static_cast<unsigned char>(opcode);
  XRecordClientSpec clients = XRecordAllClients;
  const XRecordContext context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
  XFree(range);
  XSync(control, False);
  Tally tally;
  if (context == 0 || !XRecordEnableContextAsync(data, context, intercept, reinterpret_cast<XPointer>(&tally))) {
    std::fprintf(stderr, "lp_x_request_count: cannot record\n");
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  std::chrono::time_point<Clock> end{};
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (true) {
    XRecordProcessReplies(data);
    if (tally.started && end == std::chrono::time_point<Clock>{}) {
      tally.requests = 0;
      std::printf("ready\n");
      std::fflush(stdout);
      end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
    const auto now = Clock::now();
    if (end != std::chrono::time_point<Clock>{} ? now >= end : now >= deadline) {
      break;
    }
    pollfd ready{ConnectionNumber(data), POLLIN, 0};
    poll(&ready, 1, 5);
  }
  if (!tally.started) {
    std::fprintf(stderr, "lp_x_request_count: the server never started recording\n");
    return 2;
  }
  // The requests the server took before the end, and not yet delivered,
  // come before the end of the data.
  XRecordDisableContext(control, context);
  XSync(control, False);
  const auto last = Clock::now() + std::chrono::seconds(2);
  while (!tally.ended && Clock::now() < last) {
    pollfd ready{ConnectionNumber(data), POLLIN, 0};
    poll(&ready, 1, 5);
    XRecordProcessReplies(data);
  }
  std::printf("%ld\n", tally.requests);
  std::fflush(stdout);
  XRecordFreeContext(control, context);
  XCloseDisplay(control);
  return 0;
}
