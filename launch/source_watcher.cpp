#include "launch/source_watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace lp::launch {

namespace fs = std::filesystem;

struct SourceWatcher::State {
  int inotify = -1;
  int wake[2] = {-1, -1};  // written to stop the thread
  std::map<int, std::set<std::string>> namesByWatch;
  int quietMilliseconds = 100;
  std::function<void()> changed;
  std::thread thread;

  // Whether the events read name a watched file.
  bool readEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    bool relevant = false;
    for (;;) {
      const ssize_t n = ::read(inotify, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) continue;
        const auto names = namesByWatch.find(event->wd);
        if (names != namesByWatch.end() && names->second.count(event->name)) relevant = true;
      }
    }
    return relevant;
  }

  void run() {
    bool pending = false;
    for (;;) {
      pollfd fds[2] = {{inotify, POLLIN, 0}, {wake[0], POLLIN, 0}};
      const int ready = ::poll(fds, 2, pending ? quietMilliseconds : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (ready == 0) {
        pending = false;
        changed();
        continue;
      }
      if (fds[0].revents & POLLIN) pending = readEvents() || pending;
    }
  }
};

SourceWatcher::SourceWatcher(const std::vector<std::string>& files, double quietSeconds, std::function<void()> changed)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.changed = std::move(changed);
  s.quietMilliseconds = std::max(1, static_cast<int>(std::lround(quietSeconds * 1000)));
  s.inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (s.inotify < 0 || ::pipe2(s.wake, O_CLOEXEC) != 0) {
    error_ = std::string("cannot watch the source: ") + std::strerror(errno);
    return;
  }
  std::map<std::string, int> watchByFolder;
  for (const std::string& file : files) {
    std::error_code ec;
    const fs::path path = fs::absolute(file, ec);
    const std::string folder = path.parent_path().string();
    auto found = watchByFolder.find(folder);
    if (found == watchByFolder.end()) {
      const int wd = ::inotify_add_watch(s.inotify, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
      if (wd < 0) {
        if (error_.empty()) error_ = "cannot watch " + folder + ": " + std::strerror(errno);
        continue;
      }
      found = watchByFolder.emplace(folder, wd).first;
    }
    s.namesByWatch[found->second].insert(path.filename().string());
  }
  s.thread = std::thread([&s] { s.run(); });
}

SourceWatcher::~SourceWatcher() {
  State& s = *state_;
  if (s.thread.joinable()) {
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(s.wake[1], &stop, 1);
    s.thread.join();
  }
  for (int fd : {s.inotify, s.wake[0], s.wake[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace lp::launch
