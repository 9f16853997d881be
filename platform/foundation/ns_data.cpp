#include "platform/foundation/ns_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/foundation/ns_string.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSData, NSObject)

Ref<NSData> NSData::dataWithBytes(const void* bytes, NSUInteger length) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  return makeRef<NSData>(std::vector<std::uint8_t>(p, p + (p ? length : 0)));
}

Ref<NSData> NSData::dataWithVector(std::vector<std::uint8_t> bytes) { return makeRef<NSData>(std::move(bytes)); }

Ref<NSData> NSData::dataWithContentsOfFile(const NSString* path) {
  return path ? dataWithContentsOfFile(path->view()) : nullptr;
}

Ref<NSData> NSData::dataWithContentsOfFile(std::string_view path, std::uint64_t maxBytes) {
  const std::string p(path);
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return nullptr;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file that shrank while it was read gives what it had.
  bytes.resize(got);
  return makeRef<NSData>(std::move(bytes));
}

BOOL NSData::writeToFile(std::string_view path, BOOL atomically) const {
  const std::string target(path);
  const std::string temp = atomically ? target + ".tmp." + std::to_string(::getpid()) : target;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return NO;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes_.size()) {
    const ssize_t n = ::write(fd, bytes_.data() + done, bytes_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (atomically) {
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
  }
  return ok;
}

BOOL NSData::isEqual(const NSObject* other) const {
  auto* o = dynamic_cast<const NSData*>(other);
  return o && o->bytes_ == bytes_;
}

NSUInteger NSData::hash() const { return NSString::hashOf(view().substr(0, 80)) ^ bytes_.size(); }

std::string NSData::descriptionString() const { return "<" + std::to_string(bytes_.size()) + " bytes>"; }
