// NSDirectoryEnumerator: walks a folder tree and hands out the path of each
// entry relative to the folder it started in ("a", "a/b.txt", "c").
//
// The order is stable: within a folder, entries are sorted by name (bytes
// of their UTF-8 names), and a folder's own entry comes before its
// contents. Symbolic links are listed but never followed, so a link to a
// folder (or a loop of links) is one entry. A folder that cannot be read is
// listed without contents. Folders are read as the walk reaches them. A
// name that is not UTF-8 comes back repaired (U+FFFD), as strings do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/ns_string.h"

class NSDirectoryEnumerator : public NSObject {
  LP_OBJC_CLASS(NSDirectoryEnumerator)
 public:
  // An enumerator over the folder at root; one that gives nothing when root
  // is not a folder.
  explicit NSDirectoryEnumerator(std::string root);
  NSDirectoryEnumerator() : NSDirectoryEnumerator(std::string()) {}

  // The next relative path, or nil at the end.
  Ref<NSString> nextObject();
  // Does not descend into the entry nextObject gave last (when a folder).
  void skipDescendants();
  // How deep the entry nextObject gave last lies: 1 for the root's entries.
  NSUInteger level() const { return lastLevel_; }
  // Whether the entry nextObject gave last is a folder (not a link to one).
  BOOL lastIsDirectory() const { return lastIsDirectory_; }

 private:
  struct Level {
    std::string relative;  // "" for the root, else "a/b"
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  void open(const std::string& relative);

  std::string root_;
  std::vector<Level> stack_;
  std::string lastRelative_;
  bool lastIsDirectory_ = false;
  bool descendPending_ = false;
  NSUInteger lastLevel_ = 0;
};
