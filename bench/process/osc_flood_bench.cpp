// A packed player steered over OSC while a sender floods it, as a process
// on its own Xvfb with openbox and Mesa's software renderer: a 512 x 384
// window drawing a full-window shader whose one number input ("level") the
// flood sets. The player's figures idle and under the flood, side by side:
//   memory      resident set (VmRSS) at the window's start and its peak
//               during the window, sampled every 20 ms
//   missed      refreshes with no swap, from the player's own swap times
//               (LUMENPLAY_FRAME_TIMES)
//   CPU         user + system time of the whole process, and of its main
//               thread, over wall time
//   wake-ups    the main thread's context switches a second
// and the flood's own: messages sent a second, and whether the value
// answered for "/input/level" after the flood is the last one sent.
//
// usage: osc_flood_bench [--seconds=S] [--rate=N] [--build=DIR]
// N is the messages a second the sender aims at (default 100000; 0 sends
// as fast as the socket takes them).
#include <lo/lo.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/processors.h"
#include "bench/process/process_watch.h"
#include "controller/frame_times.h"
#include "tests/integration/sdl/x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace lp::bench;

int freePort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  close(fd);
  return ntohs(a.sin_port);
}

struct Window {
  double rssStart = NAN, rssPeak = NAN;  // kB
  double missed = NAN;
  double frames = NAN;
  double cpu = NAN;
  double mainCpu = NAN;
  double wakeups = NAN;
  double sentPerSecond = 0;
};

// Messages "/input/level" with one float, at about `rate` a second (as
// fast as the socket takes them when 0), until stopped; the last value
// sent is kept.
class Flood {
 public:
  Flood(lo_address target, double rate) {
    thread_ = std::thread([this, target, rate] {
      const std::uint64_t start = now();
      std::uint64_t sent = 0;
      while (!stop_.load(std::memory_order_relaxed)) {
        if (rate > 0) {
          const double due = static_cast<double>(now() - start) / 1e9 * rate;
          if (static_cast<double>(sent) >= due) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
          }
        }
        const float value = static_cast<float>(sent % 1000) / 100.0f;
        if (lo_send(target, "/input/level", "f", value) > 0) {
          last_.store(value, std::memory_order_relaxed);
          ++sent;
        }
      }
      sent_ = sent;
      seconds_ = static_cast<double>(now() - start) / 1e9;
    });
  }
  // Stops the sender; the messages it sent a second.
  double stop() {
    stop_ = true;
    thread_.join();
    return seconds_ > 0 ? static_cast<double>(sent_) / seconds_ : 0;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<float> last_{0};
  std::uint64_t sent_ = 0;
  double seconds_ = 0;
  std::thread thread_;
};

Window measure(pid_t pid, const FrameLog& times, double seconds, lo_address target, double rate, bool flood) {
  Window w;
  const std::uint64_t framesBefore = times.count();
  const double cpuBefore = cpuSeconds(pid), mainCpuBefore = cpuSeconds(pid, true);
  const double switchesBefore = mainSwitches(pid);
  w.rssStart = w.rssPeak = statusField(pid, "VmRSS:");
  const std::uint64_t start = now();
  std::optional<Flood> sender;
  if (flood) sender.emplace(target, rate);
  while (static_cast<double>(now() - start) / 1e9 < seconds) {
    sleepSeconds(0.02);
    w.rssPeak = std::max(w.rssPeak, statusField(pid, "VmRSS:"));
  }
  if (sender) w.sentPerSecond = sender->stop();
  const double wall = static_cast<double>(now() - start) / 1e9;
  const std::uint64_t framesAfter = times.count();
  w.frames = static_cast<double>(framesAfter - framesBefore);
  w.missed = missedRefreshes(times.times(framesBefore > 0 ? framesBefore - 1 : 0, framesAfter));
  w.cpu = (cpuSeconds(pid) - cpuBefore) / wall;
  w.mainCpu = (cpuSeconds(pid, true) - mainCpuBefore) / wall;
  w.wakeups = (mainSwitches(pid) - switchesBefore) / wall;
  return w;
}

// The value the player answers for "/input/level", or NaN after a second
// without an answer.
double askLevel(lo_address target) {
  lo_server server = lo_server_new(nullptr, nullptr);
  double answer = NAN;
  lo_server_add_method(
      server, "/input/level", "f",
      [](const char*, const char*, lo_arg** argv, int, lo_message, void* data) {
        float f;
        std::memcpy(&f, static_cast<const void*>(argv[0]), sizeof f);
        *static_cast<double*>(data) = f;
        return 0;
      },
      &answer);
  lo_send_from(target, server, LO_TT_IMMEDIATE, "/input/level", "");
  for (int i = 0; i < 100 && std::isnan(answer); ++i) lo_server_recv_noblock(server, 10);
  lo_server_free(server);
  return answer;
}

const char kShader[] = R"(/*{
  "DESCRIPTION": "A full-window shade whose brightness one OSC-steered number sets.",
  "ISFVSN": "2",
  "INPUTS": [{"NAME": "level", "TYPE": "float", "DEFAULT": 0.5, "MIN": 0.0, "MAX": 10.0}]
}*/
void main() {
    vec2 p = isf_FragNormCoord;
    gl_FragColor = vec4(vec3(0.5 + 0.5 * sin(p.x * 20.0 + TIME + level)), 1.0);
}
)";

fs::path bundleExecutable(const fs::path& bundle) {
  for (const auto& entry : fs::directory_iterator(bundle / "Contents" / "Linux")) {
    if (entry.is_regular_file() && (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none) {
      return entry.path();
    }
  }
  return {};
}

void print(const char* name, const Window& w) {
  std::printf(
      "  %-6s RSS %.0f kB -> peak %.0f kB (+%.0f)  missed %.0f in %.0f frames  CPU %.1f %% (main thread %.1f %%)"
      "  main-thread wake-ups %.1f/s",
      name, w.rssStart, w.rssPeak, w.rssPeak - w.rssStart, w.missed, w.frames, 100 * w.cpu, 100 * w.mainCpu, w.wakeups);
  if (w.sentPerSecond > 0) std::printf("  sent %.0f messages/s", w.sentPerSecond);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  double rate = 100000;
  std::string buildDir = LP_BUILD_DIR;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--seconds=")) {
      seconds = std::atof(arg.c_str() + 10);
    } else if (arg.starts_with("--rate=")) {
      rate = std::atof(arg.c_str() + 7);
    } else if (arg.starts_with("--build=")) {
      buildDir = arg.substr(8);
    } else if (!arg.starts_with("--benchmark_")) {
      std::fprintf(stderr, "usage: osc_flood_bench [--seconds=S] [--rate=N] [--build=DIR]\n");
      return 2;
    }
  }
  lp::test::XSession session({"1280x800x24"});
  if (!session.ok()) {
    std::fprintf(stderr, "osc_flood_bench: skipped, %s\n", session.error().c_str());
    return 0;
  }
  char pattern[] = "/tmp/osc_flood_bench.XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  fs::create_directories(dir / "config");
  std::ofstream(dir / "level.fs") << kShader;
  const int port = freePort();
  const std::string pack = "'" + buildDir + "/bin/lwpack' '" + (dir / "level.fs").string() + "' -o '" +
                           (dir / "Flood.app").string() +
                           "' --name Flood --set net.morvane.lw.width=512 --set net.morvane.lw.height=384"
                           " --set net.morvane.lw.oscPort=" +
                           std::to_string(port) + " >/dev/null";
  if (std::system(pack.c_str()) != 0) {
    std::fprintf(stderr, "osc_flood_bench: lwpack failed\n");
    return 1;
  }
  const FrameLog times((dir / "frames").string());
  const std::string player = bundleExecutable(dir / "Flood.app").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = ::open((dir / "player.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    setenv("LUMENPLAY_FRAME_TIMES", times.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("DISPLAY", session.display().c_str(), 1);
    execl(player.c_str(), player.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::uint64_t deadline = now() + 30'000'000'000u;
  while (times.count() == 0 && now() < deadline) sleepSeconds(0.01);
  if (times.count() == 0) {
    std::fprintf(stderr, "osc_flood_bench: the player drew no frame (see %s)\n", (dir / "player.log").c_str());
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return 1;
  }
  sleepSeconds(2);
  lo_address target = lo_address_new("127.0.0.1", std::to_string(port).c_str());
  std::printf("osc_flood_bench: 512 x 384, %.0f s windows, flood at %s, %u processors, load average %s\n", seconds,
              rate > 0 ? (std::to_string(static_cast<long>(rate)) + " messages/s").c_str() : "the socket's pace",
              lp::bench::processorsToUse(), lp::test::run("cut -d' ' -f1-3 /proc/loadavg | tr -d '\\n'").c_str());
  const Window idle = measure(pid, times, seconds, target, rate, false);
  const Window flooded = measure(pid, times, seconds, target, rate, true);
  const Window after = measure(pid, times, seconds, target, rate, false);
  print("idle", idle);
  print("flood", flooded);
  print("after", after);
  // One value of its own after the flood, which the answer must give back.
  lo_send(target, "/input/level", "f", 7.25f);
  sleepSeconds(0.2);
  const double answer = askLevel(target);
  std::printf("  answer after the flood: %.2f (%s)\n", answer, answer == 7.25 ? "the last value sent" : "WRONG");
  lo_address_free(target);
  kill(pid, SIGTERM);
  for (int i = 0; i < 300 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) sleepSeconds(0.01);
  if (kill(pid, 0) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  fs::remove_all(dir);
  return 0;
}
