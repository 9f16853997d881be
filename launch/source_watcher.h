// Watches an author's source files and says once when they have changed.
//
// Editors save in different ways (writing the file in place, or writing a
// new file and renaming it over the old one, often in several steps), so
// the watcher listens on the files' folders (inotify) for a file of one of
// the watched names being written, created or moved in, and waits until
// the folder has been quiet for `quiet` seconds: a burst of saves gives one
// call. The call comes on the watcher's own thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lp::launch {

class SourceWatcher {
 public:
  // Starts watching. A file whose folder cannot be watched is reported in
  // error() and left out; the others are watched all the same.
  SourceWatcher(const std::vector<std::string>& files, double quietSeconds, std::function<void()> changed);
  // Stops the thread; no call begins after it returns.
  ~SourceWatcher();
  SourceWatcher(const SourceWatcher&) = delete;
  SourceWatcher& operator=(const SourceWatcher&) = delete;

  // Why a file is not watched, one line; empty when all are.
  const std::string& error() const { return error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string error_;
};

}  // namespace lp::launch
