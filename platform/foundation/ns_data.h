// NSData: an immutable run of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/ns_object.h"
#include "platform/runtime/result.h"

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
  static Ref<NSData> dataWithContentsOfFile(std::string_view path, std::uint64_t maxBytes = std::uint64_t(1) << 31,
                                            std::string* why = nullptr);
  // The phrase for a file's kind that is not a regular file ("a FIFO").
  static const char* kindOfFile(unsigned mode);

  // Bytes read from a file land in a block of their own, never zero-filled
  // before the read; `length` of them are the data.
  struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t length = 0;
  };
  // Reads the whole file into a block, as dataWithContentsOfFile does, for a
  // caller that changes the bytes before they become data; a failure holds
  // the same phrase as `why`.
  static lp::Result<Block> readFile(std::string_view path, std::uint64_t maxBytes);
  static Ref<NSData> dataWithBlock(Block block);

  NSData() = default;
  explicit NSData(std::vector<std::uint8_t> bytes)
      : vector_(std::move(bytes)), bytes_(vector_.data()), length_(vector_.size()) {}
  explicit NSData(Block block) : block_(std::move(block.bytes)), bytes_(block_.get()), length_(block.length) {}
  NSData(const NSData&) = delete;
  NSData& operator=(const NSData&) = delete;

  const std::uint8_t* bytes() const { return bytes_; }
  NSUInteger length() const { return length_; }
  // A copy of the bytes.
  std::vector<std::uint8_t> vector() const { return {bytes_, bytes_ + length_}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_), length_}; }

  // Writes the bytes; atomically means through a temporary file in the same
  // folder that is flushed and renamed into place, so a crash leaves the old
  // file or the new one, never a torn one.
  BOOL writeToFile(std::string_view path, BOOL atomically) const;

  BOOL isEqual(const NSObject* other) const override;
  NSUInteger hash() const override;
  std::string descriptionString() const override;

 private:
  // The bytes live in one of the two; bytes_ and length_ describe them.
  std::vector<std::uint8_t> vector_;
  std::unique_ptr<std::uint8_t[]> block_;
  const std::uint8_t* bytes_ = nullptr;
  std::size_t length_ = 0;
};
