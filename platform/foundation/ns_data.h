// NSData: an immutable run of bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/ns_object.h"

class NSString;

class NSData : public NSObject {
  LP_OBJC_CLASS(NSData)
 public:
  // Copies the bytes.
  static Ref<NSData> dataWithBytes(const void* bytes, NSUInteger length);
  static Ref<NSData> dataWithVector(std::vector<std::uint8_t> bytes);
  // The whole file, or nil when it cannot be read (missing, not a regular
  // file, unreadable, or larger than maxBytes); why, when given, receives
  // the reason as a phrase ("No such file or directory", "it is a FIFO, not
  // a regular file"). Links are followed. A FIFO or a device is refused
  // without being opened, so reading never waits for a writer.
  static Ref<NSData> dataWithContentsOfFile(const NSString* path);
  static Ref<NSData> dataWithContentsOfFile(std::string_view path,
                                            std::uint64_t maxBytes = std::uint64_t(1) << 31,
                                            std::string* why = nullptr);
  // The phrase for a file's kind that is not a regular file ("a FIFO").
  static const char* kindOfFile(unsigned mode);

  NSData() = default;
  explicit NSData(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  const std::uint8_t* bytes() const { return bytes_.data(); }
  NSUInteger length() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& vector() const { return bytes_; }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

  // Writes the bytes; atomically means through a temporary file in the same
  // folder that is flushed and renamed into place, so a crash leaves the old
  // file or the new one, never a torn one.
  BOOL writeToFile(std::string_view path, BOOL atomically) const;

  BOOL isEqual(const NSObject* other) const override;
  NSUInteger hash() const override;
  std::string descriptionString() const override;

 private:
  std::vector<std::uint8_t> bytes_;
};
