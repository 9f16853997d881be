// NSFileManager: the file-system questions and changes the player needs.
// Paths are plain POSIX paths. Every call is safe from any thread; none
// throws. Operations that can fail answer NO and, when errorOut is given,
// a one-line reason naming the path.
#pragma once

#include <string_view>

#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_directory_enumerator.h"
#include "platform/foundation/ns_string.h"

class NSFileManager : public NSObject {
  LP_OBJC_CLASS(NSFileManager)
 public:
  static NSFileManager* defaultManager();

  // Whether something is at path, following symbolic links (a dangling link
  // is nothing). isDirectory, when given, tells whether it is a folder.
  BOOL fileExistsAtPath(const NSString* path, BOOL* isDirectory = nullptr) const;
  BOOL fileExistsAtPath(std::string_view path, BOOL* isDirectory = nullptr) const;
  BOOL isReadableFileAtPath(std::string_view path) const;

  // Walks the folder at path; see NSDirectoryEnumerator for the order. An
  // enumerator that gives nothing when path is not a folder.
  Ref<NSDirectoryEnumerator> enumeratorAtPath(const NSString* path) const;
  Ref<NSDirectoryEnumerator> enumeratorAtPath(std::string_view path) const;
  // The names in a folder, sorted; nil when it cannot be read.
  Ref<NSArray> contentsOfDirectoryAtPath(std::string_view path, Ref<NSString>* errorOut = nullptr) const;

  // Makes the folder (and, with intermediates, its missing parents, mode
  // 0755 less the umask). An existing folder is success.
  BOOL createDirectoryAtPath(std::string_view path, BOOL withIntermediateDirectories = YES,
                             Ref<NSString>* errorOut = nullptr) const;
  // Removes a file, a link (not what it names) or a whole folder tree.
  BOOL removeItemAtPath(std::string_view path, Ref<NSString>* errorOut = nullptr) const;
  // Renames within one file system; refuses to replace an existing item.
  BOOL moveItemAtPath(std::string_view from, std::string_view to, Ref<NSString>* errorOut = nullptr) const;

  // The current working folder.
  Ref<NSString> currentDirectoryPath() const;
};
