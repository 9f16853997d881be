#include "platform/foundation/ns_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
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

const char* NSData::kindOfFile(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return "a regular file";
    case S_IFDIR:
      return "a folder";
    case S_IFIFO:
      return "a FIFO";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFSOCK:
      return "a socket";
    case S_IFLNK:
      return "a symbolic link";
    default:
      return "of an unknown kind";
  }
}

Ref<NSData> NSData::dataWithContentsOfFile(std::string_view path, std::uint64_t maxBytes, std::string* why) {
  lp::Result<Block> block = readFile(path, maxBytes);
  if (block) return dataWithBlock(std::move(block.value()));
  if (why) *why = block.error();
  return nullptr;
}

Ref<NSData> NSData::dataWithBlock(Block block) { return makeRef<NSData>(std::move(block)); }

lp::Result<NSData::Block> NSData::readFile(std::string_view path, std::uint64_t maxBytes) {
  const std::string p(path);
  const auto fail = [](std::string reason) { return lp::Failure{std::move(reason)}; };
  const auto notRegular = [](const struct stat& st) {
    return std::string("it is ") + kindOfFile(st.st_mode) + ", not a regular file";
  };
  const auto tooLarge = [maxBytes]() {
    return maxBytes % (1u << 20) == 0 ? "it is larger than " + std::to_string(maxBytes >> 20) + " MiB"
                                      : "it is larger than " + std::to_string(maxBytes) + " bytes";
  };
  // The kind is checked before opening (opening a FIFO waits for a writer),
  // and again on the open file, which may have been swapped in between; the
  // open itself does not wait.
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(notRegular(st));
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return fail(tooLarge());
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(std::strerror(errno));
  std::string refused;
  if (::fstat(fd, &st) != 0) {
    refused = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    refused = notRegular(st);
  } else if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    refused = tooLarge();
  }
  if (!refused.empty()) {
    ::close(fd);
    return fail(std::move(refused));
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  std::unique_ptr<std::uint8_t[]> bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  std::size_t got = 0;
  int err = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, bytes.get() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (err != 0) return fail(std::strerror(err));
  // A file that shrank while it was read gives what it had.
  return Block{std::move(bytes), got};
}

BOOL NSData::writeToFile(std::string_view path, BOOL atomically) const {
  const std::string target(path);
  const std::string temp = atomically ? target + ".tmp." + std::to_string(::getpid()) : target;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return NO;
  std::size_t done = 0;
  bool ok = true;
  while (done < length_) {
    const ssize_t n = ::write(fd, bytes_ + done, length_ - done);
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
  return o && o->view() == view();
}

NSUInteger NSData::hash() const { return NSString::hashOf(view().substr(0, 80)) ^ length_; }

std::string NSData::descriptionString() const { return "<" + std::to_string(length_) + " bytes>"; }
