#include "platform/foundation/ns_file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSFileManager, NSObject)

namespace {

void setError(Ref<NSString>* errorOut, const std::string& what, const std::string& path, int err) {
  if (errorOut) *errorOut = NSString::create(what + " " + path + ": " + std::strerror(err));
}

int removeOne(const char* path, const struct stat*, int type, struct FTW*) {
  return (type == FTW_DP ? ::rmdir(path) : ::unlink(path)) == 0 ? 0 : -1;
}

}  // namespace

NSFileManager* NSFileManager::defaultManager() {
  static NSFileManager* const shared = new NSFileManager();
  return shared;
}

BOOL NSFileManager::fileExistsAtPath(const NSString* path, BOOL* isDirectory) const {
  if (!path) {
    if (isDirectory) *isDirectory = NO;
    return NO;
  }
  return fileExistsAtPath(path->view(), isDirectory);
}

BOOL NSFileManager::fileExistsAtPath(std::string_view path, BOOL* isDirectory) const {
  struct stat st {};
  const bool exists = !path.empty() && ::stat(std::string(path).c_str(), &st) == 0;
  if (isDirectory) *isDirectory = exists && S_ISDIR(st.st_mode);
  return exists;
}

BOOL NSFileManager::isReadableFileAtPath(std::string_view path) const {
  return !path.empty() && ::access(std::string(path).c_str(), R_OK) == 0;
}

Ref<NSDirectoryEnumerator> NSFileManager::enumeratorAtPath(const NSString* path) const {
  return enumeratorAtPath(path ? path->view() : std::string_view());
}

Ref<NSDirectoryEnumerator> NSFileManager::enumeratorAtPath(std::string_view path) const {
  std::string root(path);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return makeRef<NSDirectoryEnumerator>(std::move(root));
}

Ref<NSArray> NSFileManager::contentsOfDirectoryAtPath(std::string_view path, Ref<NSString>* errorOut) const {
  const std::string p(path);
  DIR* dir = ::opendir(p.c_str());
  if (!dir) {
    setError(errorOut, "cannot list", p, errno);
    return nullptr;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  std::vector<Ref<NSObject>> items;
  items.reserve(names.size());
  for (const std::string& n : names) items.push_back(NSString::fromBytes(n));
  return NSArray::arrayWithVector(std::move(items));
}

BOOL NSFileManager::createDirectoryAtPath(std::string_view path, BOOL withIntermediateDirectories,
                                          Ref<NSString>* errorOut) const {
  const std::string p(path);
  if (p.empty()) {
    if (errorOut) *errorOut = NSString::create("cannot create a folder with an empty path");
    return NO;
  }
  auto makeOne = [&](const std::string& dir) -> bool {
    if (::mkdir(dir.c_str(), 0755) == 0) return true;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    setError(errorOut, "cannot create the folder", dir, err == EEXIST ? ENOTDIR : err);
    return false;
  };
  if (withIntermediateDirectories) {
    for (std::size_t slash = p.find('/', 1); slash != std::string::npos; slash = p.find('/', slash + 1)) {
      if (!makeOne(p.substr(0, slash))) return NO;
    }
  }
  return makeOne(p) ? YES : NO;
}

BOOL NSFileManager::removeItemAtPath(std::string_view path, Ref<NSString>* errorOut) const {
  const std::string p(path);
  struct stat st {};
  if (p.empty() || ::lstat(p.c_str(), &st) != 0) {
    setError(errorOut, "cannot remove", p, p.empty() ? ENOENT : errno);
    return NO;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(p.c_str()) == 0) return YES;
    setError(errorOut, "cannot remove", p, errno);
    return NO;
  }
  // Depth first, without following links, staying on this file system.
  if (::nftw(p.c_str(), removeOne, 32, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0) return YES;
  setError(errorOut, "cannot remove all of", p, errno);
  return NO;
}

BOOL NSFileManager::moveItemAtPath(std::string_view from, std::string_view to, Ref<NSString>* errorOut) const {
  const std::string a(from), b(to);
  struct stat st {};
  if (::lstat(b.c_str(), &st) == 0) {
    setError(errorOut, "cannot move onto", b, EEXIST);
    return NO;
  }
  if (::rename(a.c_str(), b.c_str()) == 0) return YES;
  setError(errorOut, "cannot move", a, errno);
  return NO;
}

Ref<NSString> NSFileManager::currentDirectoryPath() const {
  std::vector<char> buf(PATH_MAX);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return NSString::create("");
    buf.resize(buf.size() * 2);
  }
  return NSString::fromBytes(buf.data());
}
