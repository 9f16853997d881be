#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/ns_date.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"

namespace {

Ref<NSString> S(const char* s) { return NSString::create(s); }

Ref<NSData> bytesOf(const std::string& s) { return NSData::dataWithBytes(s.data(), s.size()); }

Ref<NSObject> parse(const NSData* data, Ref<NSString>* error = nullptr,
                    NSPropertyListMutabilityOptions options = NSPropertyListImmutable,
                    NSPropertyListFormat* format = nullptr) {
  return NSPropertyListSerialization::propertyListFromData(data, options, format, error);
}

// A binary property list made by hand from encoded objects (whose
// references are refSize bytes) with four-byte offsets, so that a test
// can say exactly what a hostile file holds.
std::string binaryList(const std::vector<std::string>& objects, std::uint64_t top = 0, std::uint64_t declaredCount = 0,
                       int refSize = 1) {
  std::string out = "bplist00";
  std::vector<std::uint32_t> offsets;
  for (const std::string& o : objects) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    out += o;
  }
  const std::uint64_t table = out.size();
  for (std::uint32_t off : offsets) {
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((off >> s) & 0xFF);
  }
  out += std::string(6, '\0');
  out += '\x04';  // offset size
  out += static_cast<char>(refSize);
  auto be64 = [&](std::uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
  };
  be64(declaredCount ? declaredCount : objects.size());
  be64(top);
  be64(table);
  return out;
}

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// A dictionary with every kind of value, nested, with text that XML must
// escape and that is not ASCII, and data holding every byte value.
Ref<NSDictionary> sampleList(double dateSeconds) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  auto inner = NSMutableArray::create();
  inner->addObject(S("\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xA8 <&> \"q\""));
  inner->addObject(NSNumber::numberWithLongLong(-9007199254740993LL));
  inner->addObject(NSNumber::numberWithDouble(0.1));
  inner->addObject(NSNumber::numberWithDouble(-1.5e300));
  inner->addObject(kCFBooleanFalse);
  inner->addObject(NSArray::array());
  auto deeper = NSMutableDictionary::create();
  deeper->setObject(NSDate::dateWithTimeIntervalSinceReferenceDate(dateSeconds), S("when"));
  deeper->setObject(NSData::dataWithVector(all), S("bytes"));
  deeper->setObject(NSData::dataWithBytes(nullptr, 0), S("empty"));
  auto top = NSMutableDictionary::create();
  top->setObject(S("z first"), S("z"));
  top->setObject(inner, S("list"));
  top->setObject(deeper, S("\xE6\x97\xA5\xE6\x9C\xAC"));  // a key in Japanese
  top->setObject(kCFBooleanTrue, S("a last"));
  top->setObject(NSNumber::numberWithInt(0), S("zero"));
  return top->copy();
}

TEST(PropertyListTest, RoundTripsEveryKindInBothFormats) {
  struct Case {
    NSPropertyListFormat format;
    double date;  // XML keeps whole seconds, binary keeps microseconds
  } cases[] = {{NSPropertyListXMLFormat_v1_0, 788000000.0},
               {NSPropertyListBinaryFormat_v1_0, 788000000.25},
               {NSPropertyListXMLFormat_v1_0, -31536000.0},
               // Before 2001 with a fraction, within a second of 2001, and
               // a microsecond that is not exact in binary.
               {NSPropertyListBinaryFormat_v1_0, -31536000.25},
               {NSPropertyListBinaryFormat_v1_0, -0.5},
               {NSPropertyListBinaryFormat_v1_0, 12345.000976}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Ref<NSDictionary> original = sampleList(c.date);
    Ref<NSString> error;
    Ref<NSData> data = NSPropertyListSerialization::dataFromPropertyList(original, c.format, &error);
    ASSERT_TRUE(data) << (error ? error->str() : "");
    NSPropertyListFormat format{};
    Ref<NSObject> back = parse(data, &error, NSPropertyListImmutable, &format);
    ASSERT_TRUE(back) << (error ? error->str() : "");
    EXPECT_FALSE(error);
    EXPECT_EQ(format, c.format);
    EXPECT_TRUE(back->isEqual(original)) << back->descriptionString();

    auto* dict = lp::as<NSDictionary>(back.get());
    ASSERT_TRUE(dict);
    // The file's order is kept, and booleans are the shared objects.
    Ref<NSArray> keys = dict->allKeys();
    EXPECT_TRUE(keys->objectAtIndex(0)->isEqual(S("z")));
    EXPECT_TRUE(keys->objectAtIndex(3)->isEqual(S("a last")));
    EXPECT_EQ(dict->objectForKey("a last"), kCFBooleanTrue);
    auto* list = lp::as<NSArray>(dict->objectForKey("list"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->objectAtIndex(4), kCFBooleanFalse);
    auto* date =
        lp::as<NSDate>(lp::as<NSDictionary>(dict->objectForKey("\xE6\x97\xA5\xE6\x9C\xAC"))->objectForKey("when"));
    ASSERT_TRUE(date);
    EXPECT_DOUBLE_EQ(date->timeIntervalSinceReferenceDate(), c.date);
  }
}

TEST(PropertyListTest, MutabilityOptionChoosesTheContainerClasses) {
  Ref<NSData> data =
      NSPropertyListSerialization::dataFromPropertyList(sampleList(0), NSPropertyListXMLFormat_v1_0, nullptr);
  ASSERT_TRUE(data);
  Ref<NSObject> frozen = parse(data);
  ASSERT_TRUE(frozen);
  EXPECT_FALSE(lp::as<NSMutableDictionary>(frozen.get()));
  EXPECT_FALSE(lp::as<NSMutableArray>(lp::as<NSDictionary>(frozen.get())->objectForKey("list")));

  for (auto option : {NSPropertyListMutableContainers, NSPropertyListMutableContainersAndLeaves}) {
    Ref<NSObject> open = parse(data, nullptr, option);
    auto* dict = lp::as<NSMutableDictionary>(open.get());
    ASSERT_TRUE(dict);
    EXPECT_TRUE(lp::as<NSMutableArray>(dict->objectForKey("list")));
    EXPECT_TRUE(lp::as<NSMutableDictionary>(dict->objectForKey("\xE6\x97\xA5\xE6\x9C\xAC")));
    dict->setObject(S("added"), S("new"));  // usable as the caller's own
    EXPECT_EQ(dict->count(), 6u);
  }
}

TEST(PropertyListTest, ReadsAHandWrittenXmlFileWithATopLevelScalar) {
  Ref<NSObject> s =
      parse(bytesOf("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><string>caf&amp;\xC3\xA9</string></plist>"));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->isEqual(S("caf&\xC3\xA9")));
  Ref<NSObject> d =
      parse(bytesOf("<plist><dict><key>n</key><integer>-42</integer><key>r</key><real>2.5</real>"
                    "<key>t</key><true/></dict></plist>"));
  ASSERT_TRUE(lp::as<NSDictionary>(d.get()));
  EXPECT_EQ(lp::as<NSNumber>(lp::as<NSDictionary>(d.get())->objectForKey("n"))->longLongValue(), -42);
  EXPECT_EQ(lp::as<NSDictionary>(d.get())->objectForKey("t"), kCFBooleanTrue);
  for (const char* extreme : {"9223372036854775807", "-9223372036854775808"}) {
    Ref<NSObject> n = parse(bytesOf(std::string("\n <plist><integer>") + extreme + "</integer></plist>"));
    ASSERT_TRUE(lp::as<NSNumber>(n.get())) << extreme;
    EXPECT_EQ(std::to_string(lp::as<NSNumber>(n.get())->longLongValue()), extreme);
  }
}

std::string nestedXml(int depth) {
  std::string s = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < depth; ++i) s += "<array>";
  s += "<string>x</string>";
  for (int i = 0; i < depth; ++i) s += "</array>";
  return s + "</plist>";
}

// A chain of arrays, each holding the next, the last an integer; with
// three-byte references so that the chain can be long.
Ref<NSData> binaryChain(int depth) {
  auto ref = [](int n) { return bytes({(n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF}); };
  std::vector<std::string> objects;
  for (int i = 0; i < depth; ++i) objects.push_back(bytes({0xA1}) + ref(i + 1));
  objects.push_back(bytes({0x10, 7}));
  return bytesOf(binaryList(objects, 0, 0, 3));
}

TEST(PropertyListTest, NestingWithinTheLimitIsRead) {
  EXPECT_TRUE(parse(bytesOf(nestedXml(500))));
  EXPECT_TRUE(parse(binaryChain(500)));
}

TEST(PropertyListTest, MalformedAndHostileInputGivesNilAndAReason) {
  Ref<NSData> good =
      NSPropertyListSerialization::dataFromPropertyList(sampleList(0), NSPropertyListBinaryFormat_v1_0, nullptr);
  ASSERT_TRUE(good);
  const std::string goodBytes(good->view());
  std::mt19937 random(12345);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());

  // Forty arrays, each naming the next fifteen times: 15^40 objects when
  // expanded, in a file of a few hundred bytes.
  std::vector<std::string> bomb;
  for (int i = 0; i < 40; ++i) {
    std::string a = bytes({0xAF, 0x10, 15});
    a += std::string(15, static_cast<char>(i + 1));
    bomb.push_back(a);
  }
  bomb.push_back(bytes({0x10, 1}));

  struct Case {
    const char* name;
    Ref<NSData> data;
    const char* reason;  // a part of the reason, or "" for any
  } cases[] = {
      {"nil", nullptr, "no data"},
      {"empty", bytesOf(""), "no data"},
      {"random bytes", bytesOf(noise), "neither a binary nor a well-formed XML"},
      {"random bytes after a '<'", bytesOf("<" + noise), "neither a binary nor a well-formed XML"},
      {"plain text", bytesOf("just some words"), "neither a binary nor a well-formed XML"},
      {"integer beyond 64 bits", bytesOf("<plist><integer>99999999999999999999</integer></plist>"), "out of the range"},
      {"integer just beyond", bytesOf("<plist><integer>9223372036854775808</integer></plist>"), "out of the range"},
      {"negative beyond", bytesOf("<plist><integer>-9223372036854775809</integer></plist>"), "out of the range"},
      {"truncated XML", bytesOf("<?xml version=\"1.0\"?><plist><dict><key>a</key><str"), ""},
      {"unclosed XML", bytesOf("<plist><array><string>a</string>"), ""},
      {"truncated binary", bytesOf(goodBytes.substr(0, goodBytes.size() / 2)), ""},
      {"binary header only", bytesOf("bplist00"), "truncated"},
      {"deep XML", bytesOf(nestedXml(600)), "deeper than 512"},
      {"very deep XML", bytesOf(nestedXml(200000)), "deeper than 512"},
      {"deep binary", binaryChain(100000), "deeper than 512"},
      {"expanding binary", bytesOf(binaryList(bomb)), "too many objects"},
      {"huge declared array count", bytesOf(binaryList({bytes({0xAF, 0x13, 0, 0, 1, 0, 0, 0, 0, 0, 0})})),
       "more entries than the file holds"},
      {"huge declared object count", bytesOf(binaryList({bytes({0x10, 1})}, 0, std::uint64_t(1) << 40)),
       "too many objects"},
      {"top object out of range", bytesOf(binaryList({bytes({0x10, 1})}, 5)), "top object"},
      {"reference out of range", bytesOf(binaryList({bytes({0xA1, 9})})), "out of range"},
      {"array containing itself", bytesOf(binaryList({bytes({0xA1, 0})})), "contains itself"},
      {"integer dictionary key", bytesOf(binaryList({bytes({0xD1, 1, 2}), bytes({0x10, 5}), bytes({0x51, 'v'})})),
       "key that is not a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<NSString> error;
    NSPropertyListFormat format = NSPropertyListOpenStepFormat;
    EXPECT_FALSE(parse(c.data, &error, NSPropertyListImmutable, &format));
    ASSERT_TRUE(error);
    EXPECT_NE(error->str().find(c.reason), std::string::npos) << error->str();
    EXPECT_EQ(error->str().find('\n'), std::string::npos);
    EXPECT_EQ(format, NSPropertyListOpenStepFormat);  // untouched on failure
  }
}

TEST(PropertyListTest, DamagedBinaryListsNeverCrash) {
  Ref<NSData> good =
      NSPropertyListSerialization::dataFromPropertyList(sampleList(0), NSPropertyListBinaryFormat_v1_0, nullptr);
  ASSERT_TRUE(good);
  std::mt19937 random(777);
  int parsed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string b(good->view());
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < flips; ++k) b[random() % b.size()] = static_cast<char>(random());
    if (parse(bytesOf(b))) ++parsed;
  }
  // Most single-byte changes land in data or text and still parse; what
  // matters is that every round came back.
  EXPECT_GT(parsed, 0);
}

// XML damaged the way files are: bytes changed, cut short, or markup that
// does not belong (entities, CDATA, stray tags, numbers no type can hold)
// put anywhere. Every round gives a list or a one-line reason.
TEST(PropertyListTest, DamagedXmlListsNeverCrash) {
  Ref<NSData> good =
      NSPropertyListSerialization::dataFromPropertyList(sampleList(0), NSPropertyListXMLFormat_v1_0, nullptr);
  ASSERT_TRUE(good);
  const char* const fragments[] = {"<dict>",
                                   "</array>",
                                   "<key>",
                                   "<string>",
                                   "&#0;",
                                   "&#xD800;",
                                   "&bogus;",
                                   "<![CDATA[",
                                   "<!DOCTYPE p [<!ENTITY e \"eeee\">]>",
                                   "&e;",
                                   "<integer>99999999999999999999999</integer>",
                                   "<real>nan</real>",
                                   "<date>9999-99-99T99:99:99Z</date>",
                                   "<data>!!</data>",
                                   "\xff\xfe"};
  std::mt19937 random(4242);
  int parsed = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string b(good->view());
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < changes; ++k) {
      const std::size_t at = random() % b.size();
      switch (random() % 3) {
        case 0:
          b[at] = static_cast<char>(random());
          break;
        case 1:
          b.insert(at, fragments[random() % std::size(fragments)]);
          break;
        default:
          b.resize(at + 1);
          break;
      }
    }
    Ref<NSString> error;
    if (parse(bytesOf(b), &error)) {
      ++parsed;
    } else {
      ASSERT_TRUE(error) << "round " << round;
      ASSERT_EQ(error->str().find('\n'), std::string::npos) << error->str();
    }
  }
  EXPECT_GT(parsed, 0);
}

TEST(PropertyListTest, WritingRefusesWhatAListCannotHold) {
  auto selfHolding = NSMutableArray::create();
  selfHolding->addObject(selfHolding);
  auto numberKey = NSMutableDictionary::create();
  numberKey->setObject(S("v"), NSNumber::numberWithInt(1));
  auto withValue = NSMutableArray::create();
  withValue->addObject(NSValue::valueWithPoint(NSMakePoint(1, 2)));

  struct Case {
    const char* name;
    Ref<NSObject> plist;
    NSPropertyListFormat format;
    const char* reason;
  } cases[] = {
      {"nil", nullptr, NSPropertyListXMLFormat_v1_0, "nil"},
      {"a value object", withValue, NSPropertyListXMLFormat_v1_0, "NSValue"},
      {"a number key", numberKey, NSPropertyListBinaryFormat_v1_0, "key must be a string"},
      {"an array holding itself", selfHolding, NSPropertyListXMLFormat_v1_0, "deeper"},
      {"a far date", NSDate::dateWithTimeIntervalSinceReferenceDate(1e12), NSPropertyListXMLFormat_v1_0, "68 years"},
      {"a NUL in a string", NSString::create(std::string_view("a\0b", 3)), NSPropertyListXMLFormat_v1_0, "NUL"},
      {"the OpenStep format", S("x"), NSPropertyListOpenStepFormat, "only the XML and binary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<NSString> error;
    EXPECT_FALSE(NSPropertyListSerialization::dataFromPropertyList(c.plist, c.format, &error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->str().find(c.reason), std::string::npos) << error->str();
    EXPECT_FALSE(NSPropertyListSerialization::propertyListIsValidForFormat(c.plist, c.format));
  }
  selfHolding->removeAllObjects();  // break the cycle so the array can go
}

TEST(NSDateTest, ConvertsBetweenEpochsAndDescribesInUtc) {
  Ref<NSDate> d = NSDate::dateWithTimeIntervalSince1970(NSTimeIntervalSince1970 + 86400.5);
  EXPECT_DOUBLE_EQ(d->timeIntervalSinceReferenceDate(), 86400.5);
  EXPECT_EQ(d->descriptionString(), "2001-01-02 00:00:00 +0000");
  EXPECT_EQ(NSDate::dateWithTimeIntervalSinceReferenceDate(-1)->descriptionString(), "2000-12-31 23:59:59 +0000");
  EXPECT_TRUE(d->isEqual(NSDate::dateWithTimeIntervalSinceReferenceDate(86400.5)));
  EXPECT_FALSE(d->isEqual(NSDate::dateWithTimeIntervalSinceReferenceDate(86400.0)));
  EXPECT_LT(std::abs(NSDate::date()->timeIntervalSinceNow()), 60.0);
}

}  // namespace
