#include "platform/foundation/property_list_bounds.h"

#include <cstring>
#include <vector>

namespace lp::plist {

namespace {

// --- Binary lists -----------------------------------------------------------
//
// Layout: "bplist00", the objects, an offset table (one big-endian offset of
// offsetSize bytes per object) and a 32-byte trailer: 6 unused bytes, the
// offset size, the reference size, then three big-endian 64-bit numbers: the
// object count, the top object's number and the offset table's position.
// Each object starts with a marker byte: the high nibble is its type, the low
// nibble a count, 15 meaning "the count follows as an integer object".

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

class BinaryScan {
 public:
  BinaryScan(const std::uint8_t* bytes, std::size_t length, const Bounds& bounds)
      : bytes_(bytes), length_(length), bounds_(bounds) {}

  std::string run() {
    if (length_ < kHeaderSize + kTrailerSize) return "truncated binary property list";
    if (std::memcmp(bytes_, "bplist00", kHeaderSize) != 0) return "not a binary property list of version 00";
    const std::uint8_t* trailer = bytes_ + length_ - kTrailerSize;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    const std::uint64_t objectCount = readBigEndian(trailer + 8, 8);
    const std::uint64_t top = readBigEndian(trailer + 16, 8);
    tableStart_ = readBigEndian(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
      return "malformed binary property list (bad offset or reference size)";
    }
    if (objectCount == 0 || top >= objectCount) return "malformed binary property list (bad top object)";
    // Every object is at least one byte and counts once, so a count beyond
    // the limit is refused before anything is allocated for it.
    if (objectCount > bounds_.maxObjects) return "binary property list declares too many objects";
    const std::uint64_t tableEnd = length_ - kTrailerSize;
    if (tableStart_ < kHeaderSize || tableStart_ > tableEnd || (tableEnd - tableStart_) / offsetSize_ < objectCount) {
      return "truncated binary property list (offset table out of range)";
    }
    objectCount_ = static_cast<std::size_t>(objectCount);
    return walk(static_cast<std::size_t>(top));
  }

 private:
  enum class Mark : std::uint8_t { Unseen, Open, Done };

  struct Container {
    std::uint64_t refsAt = 0;  // position of the first reference
    std::uint64_t refCount = 0;
    bool isDict = false;  // the first half of the references are keys
  };

  struct Frame {
    std::size_t object;
    Container c;
    std::uint64_t next = 0;  // next reference to visit
    std::uint64_t size = 1;  // the object itself
    std::size_t height = 1;  // containers on the longest path down, this one included
  };

  // The position of an object, or an error.
  bool offsetOf(std::size_t object, std::uint64_t& at, std::string& error) const {
    at = readBigEndian(bytes_ + tableStart_ + object * offsetSize_, offsetSize_);
    if (at < kHeaderSize || at >= tableStart_) {
      error = "malformed binary property list (object offset out of range)";
      return false;
    }
    return true;
  }

  // The count of the object at `at` and where its contents start.
  bool countAt(std::uint64_t at, std::uint64_t& pos, std::uint64_t& count, std::string& error) const {
    pos = at + 1;
    count = bytes_[at] & 0x0F;
    if (count != 0x0F) return true;
    // The count is an integer object of 1, 2, 4 or 8 bytes.
    if (pos >= tableStart_ || (bytes_[pos] >> 4) != 0x1 || (bytes_[pos] & 0x0F) > 3) {
      error = "malformed binary property list (bad count)";
      return false;
    }
    const std::size_t n = std::size_t(1) << (bytes_[pos] & 0x0F);
    if (tableStart_ - pos - 1 < n) {
      error = "truncated binary property list (count)";
      return false;
    }
    count = readBigEndian(bytes_ + pos + 1, n);
    pos += 1 + n;
    return true;
  }

  // For a container (array, set, dictionary), where its references are;
  // false with an empty error for any other object.
  bool containerAt(std::uint64_t at, Container& c, std::string& error) const {
    const std::uint8_t marker = bytes_[at];
    const std::uint8_t type = marker >> 4;
    if (type != 0xA && type != 0xB && type != 0xC && type != 0xD) return false;
    std::uint64_t pos = 0;
    std::uint64_t count = 0;
    if (!countAt(at, pos, count, error)) return false;
    c.isDict = type == 0xD;
    const std::uint64_t perEntry = c.isDict ? 2 * refSize_ : refSize_;
    if (pos > tableStart_ || count > (tableStart_ - pos) / perEntry) {
      error = "truncated binary property list (a container counts more entries than the file holds)";
      return false;
    }
    c.refsAt = pos;
    c.refCount = c.isDict ? 2 * count : count;
    return true;
  }

  // A dictionary key must be a string, and one without NUL: the file
  // library stops the process (an assertion) when it hands out such a key.
  std::string keyProblem(std::size_t object) const {
    std::string error;
    std::uint64_t at = 0;
    if (!offsetOf(object, at, error)) return error;
    const std::uint8_t type = bytes_[at] >> 4;
    if (type != 0x5 && type != 0x6) return "binary property list has a dictionary key that is not a string";
    std::uint64_t pos = 0;
    std::uint64_t count = 0;
    if (!countAt(at, pos, count, error)) return error;
    const std::uint64_t unit = type == 0x6 ? 2 : 1;
    if (pos > tableStart_ || count > (tableStart_ - pos) / unit) return "truncated binary property list (a key)";
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint8_t* u = bytes_ + pos + i * unit;
      if (u[0] == 0 && (unit == 1 || u[1] == 0)) return "binary property list has a dictionary key holding NUL";
    }
    return {};
  }

  // Depth-first over the object graph with an explicit stack. A shared
  // object is measured once; its expanded size counts at every use, since
  // that is what the parser will build.
  std::string walk(std::size_t top) {
    std::vector<Mark> marks(objectCount_, Mark::Unseen);
    std::vector<std::uint64_t> sizes(objectCount_, 0);
    std::vector<std::size_t> heights(objectCount_, 0);
    std::vector<bool> keyChecked(objectCount_, false);
    std::vector<Frame> stack;
    std::string error;

    auto enter = [&](std::size_t object) -> bool {
      std::uint64_t at = 0;
      if (!offsetOf(object, at, error)) return false;
      Frame f{object, {}};
      if (!containerAt(at, f.c, error)) {
        if (!error.empty()) return false;
        marks[object] = Mark::Done;
        sizes[object] = 1;
        heights[object] = 0;
        return true;
      }
      if (stack.size() + 1 > bounds_.maxDepth) {
        error = "property list nests deeper than " + std::to_string(bounds_.maxDepth) + " levels";
        return false;
      }
      marks[object] = Mark::Open;
      stack.push_back(f);
      return true;
    };

    if (!enter(top)) return error;
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next == f.c.refCount) {
        const Frame done = f;
        stack.pop_back();
        marks[done.object] = Mark::Done;
        sizes[done.object] = done.size;
        heights[done.object] = done.height;
        if (!stack.empty()) {
          Frame& parent = stack.back();
          parent.size += done.size;
          if (done.height + 1 > parent.height) parent.height = done.height + 1;
          if (parent.size > bounds_.maxObjects) return "property list expands to too many objects";
        }
        continue;
      }
      const std::uint64_t ref = readBigEndian(bytes_ + f.c.refsAt + f.next * refSize_, refSize_);
      const bool isKey = f.c.isDict && f.next < f.c.refCount / 2;
      ++f.next;
      if (ref >= objectCount_) return "malformed binary property list (reference out of range)";
      const std::size_t child = static_cast<std::size_t>(ref);
      if (isKey && !keyChecked[child]) {
        error = keyProblem(child);
        if (!error.empty()) return error;
        keyChecked[child] = true;
      }
      switch (marks[child]) {
        case Mark::Open:
          return "malformed binary property list (an object contains itself)";
        case Mark::Done:
          f.size += sizes[child];
          if (heights[child] + 1 > f.height) f.height = heights[child] + 1;
          if (f.size > bounds_.maxObjects) return "property list expands to too many objects";
          if (stack.size() + heights[child] > bounds_.maxDepth) {
            return "property list nests deeper than " + std::to_string(bounds_.maxDepth) + " levels";
          }
          break;
        case Mark::Unseen: {
          // enter() may grow the stack, so f is not used after it.
          const std::size_t before = stack.size();
          if (!enter(child)) return error;
          if (stack.size() == before) {
            Frame& parent = stack.back();
            parent.size += 1;
            if (parent.size > bounds_.maxObjects) return "property list expands to too many objects";
          }
          break;
        }
      }
    }
    return {};
  }

  const std::uint8_t* bytes_;
  std::size_t length_;
  const Bounds& bounds_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::uint64_t tableStart_ = 0;
  std::size_t objectCount_ = 0;
};

// --- XML lists ----------------------------------------------------------------

// Finds needle at or after pos; the length when it is absent.
std::size_t findFrom(const std::uint8_t* b, std::size_t n, std::size_t pos, const char* needle) {
  const std::size_t k = std::strlen(needle);
  for (std::size_t i = pos; i + k <= n; ++i) {
    if (std::memcmp(b + i, needle, k) == 0) return i;
  }
  return n;
}

bool startsWith(const std::uint8_t* b, std::size_t n, std::size_t pos, const char* prefix) {
  const std::size_t k = std::strlen(prefix);
  return pos + k <= n && std::memcmp(b + pos, prefix, k) == 0;
}

constexpr const char* kNotXml = "neither a binary nor a well-formed XML property list";

bool isNameStart(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

// The text of an <integer> element starting at pos holds a whole number
// that a signed 64-bit integer holds; libplist would wrap a larger one
// round (to -1, say) without a word.
bool integerInRange(const std::uint8_t* b, std::size_t n, std::size_t pos) {
  std::size_t i = pos;
  while (i < n && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r')) ++i;
  bool negative = false;
  if (i < n && (b[i] == '-' || b[i] == '+')) negative = b[i++] == '-';
  const bool hex = i + 1 < n && b[i] == '0' && (b[i + 1] == 'x' || b[i + 1] == 'X');
  if (hex) i += 2;
  const unsigned base = hex ? 16 : 10;
  // |value| must stay within 2^63 (negative) or 2^63 - 1.
  const std::uint64_t limit = negative ? (std::uint64_t(1) << 63) : (std::uint64_t(1) << 63) - 1;
  std::uint64_t v = 0;
  for (; i < n; ++i) {
    unsigned d = 0;
    if (b[i] >= '0' && b[i] <= '9') {
      d = b[i] - '0';
    } else if (hex && (b[i] | 0x20) >= 'a' && (b[i] | 0x20) <= 'f') {
      d = (b[i] | 0x20) - 'a' + 10;
    } else {
      break;
    }
    if (v > (limit - d) / base) return false;
    v = v * base + d;
  }
  return true;
}

}  // namespace

std::string checkBinaryBounds(const std::uint8_t* bytes, std::size_t length, const Bounds& bounds) {
  return BinaryScan(bytes, length, bounds).run();
}

std::string checkXmlBounds(const std::uint8_t* b, std::size_t n, const Bounds& bounds) {
  // The <plist> element wraps the top value and a leaf (<string>, <key>)
  // is an element too, so two more levels than containers are allowed.
  const std::size_t maxDepth = bounds.maxDepth + 2;
  std::size_t depth = 0;
  std::size_t elements = 0;
  std::size_t i = 0;
  // Nothing but a byte-order mark and white space comes before the markup;
  // anything else is no XML at all (and counting its stray '<' as tags
  // would give a misleading reason).
  if (startsWith(b, n, 0, "\xEF\xBB\xBF")) i = 3;
  while (i < n && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r')) ++i;
  if (i < n && b[i] != '<') return kNotXml;
  while (i < n) {
    if (b[i] != '<') {
      ++i;
      continue;
    }
    if (startsWith(b, n, i, "<!--")) {
      i = findFrom(b, n, i + 4, "-->") + 3;
    } else if (startsWith(b, n, i, "<![CDATA[")) {
      i = findFrom(b, n, i + 9, "]]>") + 3;
    } else if (startsWith(b, n, i, "<?")) {
      i = findFrom(b, n, i + 2, "?>") + 2;
    } else if (startsWith(b, n, i, "<!")) {
      // A document type, possibly with an internal subset in brackets.
      std::size_t j = i + 2;
      int brackets = 0;
      while (j < n && !(b[j] == '>' && brackets == 0)) {
        if (b[j] == '[') ++brackets;
        if (b[j] == ']' && brackets > 0) --brackets;
        ++j;
      }
      i = j + 1;
    } else if (startsWith(b, n, i, "</")) {
      if (depth > 0) --depth;
      i = findFrom(b, n, i + 2, ">") + 1;
    } else {
      // An opening tag; quoted attribute values may hold '>'. A '<' that
      // opens no name cannot stand in well-formed XML.
      if (i + 1 < n && !isNameStart(b[i + 1])) return kNotXml;
      std::size_t j = i + 1;
      std::uint8_t quote = 0;
      while (j < n) {
        if (quote) {
          if (b[j] == quote) quote = 0;
        } else if (b[j] == '"' || b[j] == '\'') {
          quote = b[j];
        } else if (b[j] == '>') {
          break;
        }
        ++j;
      }
      if (j >= n) break;  // unterminated: the parser refuses it
      const bool selfClosing = b[j - 1] == '/';
      if (++elements > bounds.maxObjects) return "property list has too many objects";
      if (!selfClosing && ++depth > maxDepth) {
        return "property list nests deeper than " + std::to_string(bounds.maxDepth) + " levels";
      }
      if (startsWith(b, n, i, "<integer>") && !integerInRange(b, n, j + 1)) {
        return "property list has an <integer> out of the range of 64-bit integers";
      }
      i = j + 1;
    }
  }
  return {};
}

}  // namespace lp::plist
