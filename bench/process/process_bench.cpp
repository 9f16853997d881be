// The whole player against the bare SDL2 program (bare_shader_window.cpp),
// as processes on one private Xvfb with openbox and Mesa's software
// renderer, each in a 512 x 384 window drawing the same full-window shader
// (plasma.fs) at 60 Hz: the player of a plain composition, the player of a
// composition that conforms to the application protocol, and the bare
// program, side by side over the same windows of time, so that the
// machine's load falls on all three alike.
//
// Figures, each program's own over a window of SECONDS after two seconds
// of settling:
//   launch      fork to the end of the first frame's swap (median of turns)
//   CPU         user + system time of the whole process over wall time
//   wake-ups    the main thread's context switches a second (voluntary and
//               not, from /proc/PID/task/PID/status)
//   missed      refreshes with no swap, from the program's own swap times
//               (LUMENPLAY_FRAME_TIMES), idle and with every processor kept
//               busy by an unpinned spinning thread of this bench
//   X requests  a frame, from the X protocol stream through xtrace, per
//               connection and by name, in the same kind of window, with
//               the pointer resting inside the window and outside it
//
// usage: process_bench [--seconds=S] [--rounds=N] [--launches=N] [--build=DIR]
//                      [--also=OTHER]
// DIR is the build whose player, lwpack and bare program are measured
// (default: this bench's own); OTHER's player is measured beside them in
// every turn as "plain-also" and "protocol-also" (an older build, say).
// (Google Benchmark's --benchmark_ options, which scripts/bench passes to
// every bench, are ignored.)
#include "bench/processors.h"
#include "bench/process/process_watch.h"
#include "controller/frame_times.h"
#include "tests/integration/sdl/x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lp::bench;

constexpr int kWidth = 512;
constexpr int kHeight = 384;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

struct Program {
  std::string name;
  std::vector<std::string> argv;
};

class Process {
 public:
  Process(const Program& program, const std::vector<std::string>& environment, const std::string& log) {
    startedAt_ = now();
    pid_ = fork();
    if (pid_ == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
      std::vector<char*> args;
      for (const std::string& a : program.argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Process() { stop(); }
  pid_t pid() const { return pid_; }
  std::uint64_t startedAt() const { return startedAt_; }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 300 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) sleepSeconds(0.01);
    if (kill(pid_, 0) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::uint64_t startedAt_ = 0;
};

struct Sample {
  std::uint64_t at = 0;
  double cpuSeconds = 0;
  double mainSwitches = 0;
  std::uint64_t frames = 0;
};

Sample sample(pid_t pid, const FrameLog& log) {
  Sample s;
  s.at = now();
  s.frames = log.count();
  s.cpuSeconds = cpuSeconds(pid);
  s.mainSwitches = mainSwitches(pid);
  return s;
}

struct Figures {
  double launch = NAN;  // seconds
  double cpu = NAN;     // share of one processor
  double wakeups = NAN;
  double fps = NAN;
  double missed = NAN;
};

struct Bench {
  fs::path dir;
  std::string display;
  double seconds = 10;
  double settle = 2;

  std::vector<std::string> environment(const std::string& frameLog) const {
    return {"LUMENPLAY_FRAME_TIMES=" + frameLog, "XDG_CONFIG_HOME=" + (dir / "config").string(),
            "LIBGL_ALWAYS_SOFTWARE=1", "DISPLAY=" + display};
  }

  // Starts a program and waits for its first frame; null when it draws
  // none (its output is shown).
  std::unique_ptr<Process> start(const Program& program, const std::string& logPath) const {
    fs::remove(logPath);
    FrameLog log(logPath);
    auto process = std::make_unique<Process>(program, environment(logPath), (dir / (program.name + ".log")).string());
    const std::uint64_t deadline = now() + 30'000'000'000u;
    while (log.count() == 0 && now() < deadline && process->running()) sleepSeconds(0.001);
    if (log.count() == 0) {
      std::fprintf(stderr, "process_bench: %s drew no frame; its output:\n", program.name.c_str());
      std::ifstream out(dir / (program.name + ".log"));
      std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(out), {}).c_str());
      return nullptr;
    }
    return process;
  }

  std::string logPath(const Program& program) const { return (dir / (program.name + ".times")).string(); }

  // Fork to the end of the first frame's swap, in seconds.
  double launch(const Program& program) const {
    const std::unique_ptr<Process> process = start(program, logPath(program));
    if (!process) return NAN;
    return static_cast<double>(FrameLog(logPath(program)).times(0, 1)[0] - process->startedAt()) / 1e9;
  }

  // The programs play side by side (started one after the other), and each
  // one's figures are taken over the same window of time, so that the
  // machine's load, which moves from one second to the next, falls on all
  // of them alike.
  std::vector<Figures> together(const std::vector<Program>& programs) const {
    std::vector<std::unique_ptr<Process>> processes;
    std::vector<FrameLog> logs;
    for (const Program& p : programs) {
      processes.push_back(start(p, logPath(p)));
      logs.emplace_back(logPath(p));
    }
    std::vector<Figures> figures(programs.size());
    sleepSeconds(settle);
    std::vector<Sample> a, b;
    for (std::size_t i = 0; i < programs.size(); ++i)
      a.push_back(processes[i] ? sample(processes[i]->pid(), logs[i]) : Sample{});
    sleepSeconds(seconds);
    for (std::size_t i = 0; i < programs.size(); ++i)
      b.push_back(processes[i] ? sample(processes[i]->pid(), logs[i]) : Sample{});
    for (std::size_t i = 0; i < programs.size(); ++i) {
      if (!processes[i]) continue;
      Figures& f = figures[i];
      const double wall = static_cast<double>(b[i].at - a[i].at) / 1e9;
      f.cpu = (b[i].cpuSeconds - a[i].cpuSeconds) / wall;
      f.wakeups = (b[i].mainSwitches - a[i].mainSwitches) / wall;
      f.fps = static_cast<double>(b[i].frames - a[i].frames) / wall;
      f.missed = missedRefreshes(logs[i].times(a[i].frames > 0 ? a[i].frames - 1 : 0, b[i].frames));
    }
    return figures;
  }

  // The requests of each connection and by name over the window, counted
  // from xtrace's output (one line a request: "NNN:<:SSSS: LEN: Name...").
  // Answers the requests a frame over all connections (NAN without frames).
  double traceRequests(const Program& program) const {
    const std::string logPath = (dir / (program.name + ".xtrace.times")).string();
    const std::string tracePath = (dir / (program.name + ".xtrace")).string();
    fs::remove(logPath);
    FrameLog log(logPath);
    // xtrace's own display: one that no server holds, tried from a place
    // that depends on our pid so that two benches at once do not meet. Its
    // lock file, which xtrace does not make, keeps servers started meanwhile
    // (tests choosing a free display) from taking the number too.
    int fake = 0;
    std::string lockPath;
    for (int tried = 0; tried < 900 && lockPath.empty(); ++tried) {
      fake = 100 + static_cast<int>((static_cast<unsigned>(getpid()) + tried) % 900);
      const std::string n = std::to_string(fake);
      if (fs::exists("/tmp/.X11-unix/X" + n)) continue;
      const std::string candidate = "/tmp/.X" + n + "-lock";
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
      if (fd < 0) continue;
      char pid[16];
      const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
      [[maybe_unused]] const ssize_t written = ::write(fd, pid, static_cast<std::size_t>(length));
      ::close(fd);
      lockPath = candidate;
    }
    struct Unlock {
      std::string path;
      ~Unlock() {
        if (!path.empty()) fs::remove(path);
      }
    } unlock{lockPath};
    Program traced{program.name,
                   {"xtrace", "-n", "-d", display, "-D", ":" + std::to_string(fake), "-o", tracePath, "--"}};
    traced.argv.insert(traced.argv.end(), program.argv.begin(), program.argv.end());
    std::vector<std::string> env = environment(logPath);
    Process process(traced, env, (dir / (program.name + ".xtrace.log")).string());
    const std::uint64_t deadline = now() + 30'000'000'000u;
    while (log.count() == 0 && now() < deadline && process.running()) sleepSeconds(0.01);
    if (log.count() == 0) {
      std::fprintf(stderr, "process_bench: %s drew no frame under xtrace\n", program.name.c_str());
      return NAN;
    }
    sleepSeconds(settle);
    const std::uint64_t framesBefore = log.count();
    const auto offsetBefore = fs::file_size(tracePath);
    sleepSeconds(seconds);
    const std::uint64_t framesAfter = log.count();
    const auto offsetAfter = fs::file_size(tracePath);
    process.stop();

    std::ifstream trace(tracePath);
    trace.seekg(static_cast<std::streamoff>(offsetBefore));
    std::string line;
    std::getline(trace, line);  // the rest of a line cut at the window's start
    std::map<std::string, std::map<std::string, double>> byConnection;
    while (static_cast<std::uintmax_t>(trace.tellg()) < offsetAfter && std::getline(trace, line)) {
      if (line.size() < 6 || line[3] != ':' || line[4] != '<') continue;
      // "000:<:0012:  8: Request(43): GetInputFocus" or an extension's
      // "000:<:0013: 40: MIT-SHM-Request(3,0): PutImage ..."
      const std::size_t request = line.find("Request(");
      if (request == std::string::npos) continue;
      std::size_t name = line.find("): ", request);
      if (name == std::string::npos) continue;
      name += 3;
      std::size_t kind = line.rfind(' ', request);
      std::string label =
          line.substr(kind + 1, request - kind - 1) + line.substr(name, line.find_first_of(" \t", name) - name);
      if (label.starts_with("MIT-SHM-")) label = "MIT-SHM " + label.substr(8);
      byConnection[line.substr(0, 3)][label] += 1;
    }
    const double frames = static_cast<double>(framesAfter - framesBefore);
    std::printf("  %s: %.0f frames in the window\n", program.name.c_str(), frames);
    double all = 0;
    for (const auto& [connection, requests] : byConnection) {
      double total = 0;
      std::string names;
      for (const auto& [label, count] : requests) {
        total += count;
        char part[160];
        std::snprintf(part, sizeof(part), "%s%s %.2f", names.empty() ? "" : ", ", label.c_str(), count / frames);
        names += part;
      }
      std::printf("    connection %s: %.2f requests a frame (%s)\n", connection.c_str(), total / frames, names.c_str());
      all += total;
    }
    return all / frames;
  }
};

class Load {
 public:
  Load() {
    for (unsigned i = 0, n = lp::bench::processorsToUse(); i < n; ++i) {
      threads_.emplace_back([this] {
        volatile std::uint64_t spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
      });
    }
  }
  ~Load() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  std::size_t size() const { return threads_.size(); }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

double median(std::vector<double> values) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

fs::path bundleExecutable(const fs::path& bundle) {
  for (const auto& entry : fs::directory_iterator(bundle / "Contents" / "Linux")) {
    if (entry.is_regular_file() && (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none) {
      return entry.path();
    }
  }
  return {};
}

std::string buildDir = LP_BUILD_DIR;

bool pack(const std::string& build, const fs::path& bundle, const std::string& name, bool protocol) {
  std::string command = "'" + build + "/bin/lwpack' '" + LP_SOURCE_DIR + "/bench/process/plasma.fs' -o '" +
                        bundle.string() + "' --name " + name + " --set net.morvane.lw.width=" + std::to_string(kWidth) +
                        " --set net.morvane.lw.height=" + std::to_string(kHeight) + (protocol ? " --protocol" : "") +
                        " >/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  int rounds = 3;
  int launches = 7;
  std::string also;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--seconds=")) {
      seconds = std::atof(arg.c_str() + 10);
    } else if (arg.starts_with("--rounds=")) {
      rounds = std::atoi(arg.c_str() + 9);
    } else if (arg.starts_with("--launches=")) {
      launches = std::atoi(arg.c_str() + 11);
    } else if (arg.starts_with("--build=")) {
      buildDir = arg.substr(8);
    } else if (arg.starts_with("--also=")) {
      also = arg.substr(7);
    } else if (!arg.starts_with("--benchmark_")) {
      std::fprintf(stderr,
                   "usage: process_bench [--seconds=S] [--rounds=N] [--launches=N] [--build=DIR] [--also=OTHER]\n");
      return 2;
    }
  }
  if (!lp::test::haveProgram("xtrace")) {
    std::fprintf(stderr, "process_bench: skipped, xtrace is not installed (scripts/install-deps)\n");
    return 0;
  }
  lp::test::XSession session({std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24"});
  if (!session.ok()) {
    std::fprintf(stderr, "process_bench: skipped, %s\n", session.error().c_str());
    return 0;
  }
  Bench bench;
  bench.seconds = seconds;
  bench.display = session.display();
  char pattern[] = "/tmp/process_bench.XXXXXX";
  bench.dir = mkdtemp(pattern);
  fs::create_directories(bench.dir / "config");
  std::vector<Program> programs = {
      {"bare",
       {buildDir + "/bench/programs/bare_shader_window", std::string(LP_SOURCE_DIR) + "/bench/process/plasma.fs",
        std::to_string(kWidth), std::to_string(kHeight)}}};
  for (const auto& [build, suffix] : {std::pair{buildDir, std::string()}, std::pair{also, std::string("-also")}}) {
    if (build.empty()) continue;
    for (const bool protocol : {false, true}) {
      const std::string name = (protocol ? "Protocol" : "Plain") + suffix;
      const fs::path bundle = bench.dir / (name + ".app");
      if (!pack(build, bundle, name, protocol)) {
        std::fprintf(stderr, "process_bench: lwpack of %s failed\n", build.c_str());
        return 1;
      }
      programs.push_back({(protocol ? "protocol" : "plain") + suffix, {bundleExecutable(bundle).string()}});
    }
  }
  std::printf("process_bench: %d x %d, %.0f s windows, %d rounds, %u processors, load average %s\n", kWidth, kHeight,
              seconds, rounds, lp::bench::processorsToUse(),
              lp::test::run("cut -d' ' -f1-3 /proc/loadavg | tr -d '\\n'").c_str());

  // Launch: one turn of each first, which fills the file cache.
  std::map<std::string, std::vector<double>> launch;
  for (const Program& p : programs) bench.launch(p);
  for (int i = 0; i < launches; ++i) {
    for (const Program& p : programs) launch[p.name].push_back(bench.launch(p));
  }
  std::printf("\nLaunch to the end of the first frame's swap (median of %d)\n", launches);
  const double bareLaunch = median(launch["bare"]);
  for (const Program& p : programs) {
    const double m = median(launch[p.name]);
    std::printf("  %-13s %.3f s  %.2fx the bare program  (", p.name.c_str(), m, m / bareLaunch);
    for (double v : launch[p.name]) std::printf(" %.3f", v);
    std::printf(" )\n");
  }

  for (const bool loaded : {false, true}) {
    std::optional<Load> load;
    if (loaded) load.emplace();
    std::printf("\n%s, %d rounds of %.0f s (CPU as a share of one processor)\n",
                loaded ? "Every processor busy (one spinning thread each)" : "As the machine is", rounds, seconds);
    std::map<std::string, std::vector<Figures>> figures;
    for (int r = 0; r < rounds; ++r) {
      // Each round starts the programs in another order: the one started
      // in a given place misses more or fewer refreshes under load whatever
      // it is, and turning the order shares that out.
      std::vector<Program> order = programs;
      std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(r % order.size()), order.end());
      const std::vector<Figures> round = bench.together(order);
      for (std::size_t i = 0; i < order.size(); ++i) figures[order[i].name].push_back(round[i]);
    }
    std::vector<double> bareCpu;
    for (const Figures& f : figures["bare"]) bareCpu.push_back(f.cpu);
    for (const Program& p : programs) {
      std::vector<double> cpu, ratio, wakeups, fps, missed;
      for (std::size_t r = 0; r < figures[p.name].size(); ++r) {
        const Figures& f = figures[p.name][r];
        cpu.push_back(f.cpu);
        ratio.push_back(f.cpu / bareCpu[r]);
        wakeups.push_back(f.wakeups);
        fps.push_back(f.fps);
        missed.push_back(f.missed);
      }
      double missedTotal = 0;
      for (double m : missed) missedTotal += std::isnan(m) ? 0 : m;
      std::printf("  %-13s CPU %5.1f %%  ratio %.3f (rounds:", p.name.c_str(), 100 * median(cpu), median(ratio));
      for (double v : ratio) std::printf(" %.3f", v);
      std::printf(")  main-thread wake-ups %.1f/s  %.2f frames/s  missed %.0f in %d rounds\n", median(wakeups),
                  median(fps), missedTotal, rounds);
    }
  }

  // The pointer rests where it is put before the program starts: at the
  // screen's centre, inside every program's window (centred there), and in
  // a corner, outside them.
  struct Place {
    const char* name;
    int x, y;
  };
  const Place places[] = {{"the pointer resting inside the window", kScreenWidth / 2, kScreenHeight / 2},
                          {"the pointer resting outside the window", 5, 5}};
  for (const Place& place : places) {
    const std::string move = "DISPLAY=" + bench.display + " xdotool mousemove " + std::to_string(place.x) + " " +
                             std::to_string(place.y) + " >/dev/null 2>&1";
    if (std::system(move.c_str()) != 0) {
      std::fprintf(stderr, "process_bench: xdotool could not move the pointer; X requests with it as it is\n");
    }
    std::printf("\nX requests a frame, %.0f s window after %.0f s (xtrace), %s\n", seconds, bench.settle, place.name);
    std::vector<double> perFrame;
    for (const Program& p : programs) perFrame.push_back(bench.traceRequests(p));
    for (std::size_t i = 1; i < programs.size(); ++i) {
      std::printf("  %-13s %+.2f requests a frame beyond the bare program's\n", programs[i].name.c_str(),
                  perFrame[i] - perFrame[0]);
    }
  }
  fs::remove_all(bench.dir);
  return 0;
}
