#include "platform/foundation/ns_directory_enumerator.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSDirectoryEnumerator, NSObject)

NSDirectoryEnumerator::NSDirectoryEnumerator(std::string root) : root_(std::move(root)) {
  struct stat st {};
  // The starting point itself may be a link to a folder: that is followed.
  if (!root_.empty() && ::stat(root_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) open("");
}

void NSDirectoryEnumerator::open(const std::string& relative) {
  Level level;
  level.relative = relative;
  const std::string path = relative.empty() ? root_ : root_ + "/" + relative;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      level.names.emplace_back(e->d_name);
    }
    ::closedir(dir);
  }
  std::sort(level.names.begin(), level.names.end());
  stack_.push_back(std::move(level));
}

Ref<NSString> NSDirectoryEnumerator::nextObject() {
  if (descendPending_) {
    descendPending_ = false;
    open(lastRelative_);
  }
  while (!stack_.empty() && stack_.back().next == stack_.back().names.size()) stack_.pop_back();
  if (stack_.empty()) {
    lastIsDirectory_ = false;
    lastLevel_ = 0;
    return nullptr;
  }
  Level& level = stack_.back();
  const std::string& name = level.names[level.next++];
  lastRelative_ = level.relative.empty() ? name : level.relative + "/" + name;
  lastLevel_ = stack_.size();
  struct stat st {};
  const std::string full = root_ + "/" + lastRelative_;
  lastIsDirectory_ = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  // The folder is read when the caller asks for the next entry, so that
  // skipDescendants can still decline it.
  descendPending_ = lastIsDirectory_;
  return NSString::fromBytes(lastRelative_);
}

void NSDirectoryEnumerator::skipDescendants() { descendPending_ = false; }
