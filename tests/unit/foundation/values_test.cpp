#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_date.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_exception.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

namespace {

Ref<NSString> S(const char* s) { return NSString::create(s); }

TEST(NSStringTest, LengthCountsUtf16UnitsAndInvalidBytesAreRepaired) {
  EXPECT_EQ(S("")->length(), 0u);
  EXPECT_EQ(S("abc")->length(), 3u);
  EXPECT_EQ(S("\xC3\xA9t\xC3\xA9")->length(), 3u);  // "été"
  EXPECT_EQ(S("\xF0\x9F\x8E\xA8")->length(), 2u);   // one emoji, a surrogate pair
  EXPECT_EQ(S("\xF0\x9F\x8E\xA8")->characterAtIndex(1), 0xDFA8);
  Ref<NSString> broken =
      NSString::create(std::string_view("a\xFF"
                                        "b",
                                        3));
  EXPECT_EQ(broken->str(),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(S("\x1B")->characterAtIndex(0), 27);
}

TEST(NSStringTest, PathOperations) {
  struct Case {
    const char* path;
    const char* last;
    const char* parent;
  } cases[] = {
      {"/a/b/c.plugin", "c.plugin", "/a/b"}, {"/a/b/", "b", "/a"}, {"/", "/", "/"}, {"name", "name", ""}, {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(S(c.path)->lastPathComponent()->str(), c.last);
    EXPECT_EQ(S(c.path)->stringByDeletingLastPathComponent()->str(), c.parent);
  }
  EXPECT_EQ(S("/a/")->stringByAppendingPathComponent("b")->str(), "/a/b");
  EXPECT_EQ(S("/")->stringByAppendingPathComponent("b")->str(), "/b");
  EXPECT_EQ(S("")->stringByAppendingPathComponent("b")->str(), "b");
  EXPECT_EQ(S("A.plugin")->pathComponents()->count(), 1u);
  EXPECT_EQ(S("Sub/C.plugin")->pathComponents()->count(), 2u);
  Ref<NSArray> abs = S("/x//y/")->pathComponents();
  ASSERT_EQ(abs->count(), 3u);
  EXPECT_TRUE(abs->objectAtIndex(0)->isEqual(S("/")));
  EXPECT_EQ(S("/d/Name.qtz")->pathExtension()->str(), "qtz");
  EXPECT_EQ(S("/d/Name.qtz")->stringByDeletingPathExtension()->str(), "/d/Name");
}

TEST(NSStringTest, PrefixSuffixAndReplacing) {
  EXPECT_TRUE(S("_protocolInput_NSWindow")->hasPrefix("_protocolInput"));
  EXPECT_FALSE(S("abc")->hasPrefix(""));
  EXPECT_TRUE(S("Eplugin")->hasSuffix("plugin"));
  EXPECT_FALSE(S("plugi")->hasSuffix("plugin"));
  EXPECT_EQ(S("About %@")->stringByReplacingOccurrencesOfString(S("%@"), S("Demo"))->str(), "About Demo");
  EXPECT_EQ(S("%@ and %@")->stringByReplacingOccurrencesOfString(S("%@"), S("X"))->str(), "X and X");
  EXPECT_EQ(S("abc")->stringByReplacingOccurrencesOfString(S(""), S("X"))->str(), "abc");
}

TEST(NSStringTest, NumericReadings) {
  EXPECT_EQ(S("  42px")->intValue(), 42);
  EXPECT_EQ(S("-7.9")->intValue(), -7);
  EXPECT_EQ(S("abc")->intValue(), 0);
  EXPECT_EQ(S("99999999999")->intValue(), std::numeric_limits<int>::max());
  EXPECT_FLOAT_EQ(S("15.9")->floatValue(), 15.9f);
  EXPECT_EQ(S("nan")->doubleValue(), 0.0);
  EXPECT_EQ(S("0x10")->doubleValue(), 0.0);
  EXPECT_TRUE(S("YES")->boolValue());
  EXPECT_TRUE(S("true")->boolValue());
  EXPECT_TRUE(S(" 2")->boolValue());
  EXPECT_FALSE(S("0")->boolValue());
  EXPECT_FALSE(S("no")->boolValue());
}

TEST(NSNumberTest, EqualityAcrossKindsAndSafeConversions) {
  EXPECT_TRUE(NSNumber::numberWithInt(1)->isEqual(NSNumber::numberWithDouble(1.0)));
  EXPECT_TRUE(NSNumber::numberWithBool(YES)->isEqual(NSNumber::numberWithInt(1)));
  EXPECT_EQ(NSNumber::numberWithInt(1)->hash(), NSNumber::numberWithDouble(1.0)->hash());
  EXPECT_FALSE(NSNumber::numberWithFloat(0.5f)->isEqual(NSNumber::numberWithInt(0)));
  EXPECT_FALSE(NSNumber::numberWithInt(1)->isEqual(S("1")));
  EXPECT_EQ(NSNumber::numberWithBool(YES).get(), kCFBooleanTrue);
  EXPECT_EQ(NSNumber::numberWithBool(NO).get(), kCFBooleanFalse);

  EXPECT_EQ(NSNumber::numberWithDouble(15.9)->intValue(), 15);
  EXPECT_EQ(NSNumber::numberWithDouble(-15.9)->intValue(), -15);
  EXPECT_EQ(NSNumber::numberWithDouble(std::nan(""))->intValue(), 0);
  EXPECT_EQ(NSNumber::numberWithDouble(1e30)->intValue(), std::numeric_limits<int>::max());
  EXPECT_EQ(NSNumber::numberWithDouble(-1e30)->intValue(), std::numeric_limits<int>::min());
  EXPECT_FALSE(NSNumber::numberWithDouble(std::nan(""))->boolValue());
  EXPECT_EQ(NSNumber::numberWithUnsignedLongLong(~0ull)->intValue(), std::numeric_limits<int>::max());
}

TEST(Conversions, AbsentAndUnsuitableValuesReadAsZero) {
  const Ref<NSObject> values[] = {nullptr, NSDictionary::dictionary(), NSArray::array(), NSData::dataWithBytes("x", 1)};
  for (const NSObject* v : values) {
    EXPECT_FALSE(lp::boolValue(v));
    EXPECT_EQ(lp::intValue(v), 0);
    EXPECT_EQ(lp::floatValue(v), 0.0f);
    EXPECT_EQ(lp::doubleValue(v), 0.0);
    EXPECT_EQ(lp::stringLength(v), 0u);
  }
  EXPECT_TRUE(lp::boolValue(kCFBooleanTrue));
  EXPECT_EQ(lp::intValue(S("3")), 3);
  EXPECT_FLOAT_EQ(lp::floatValue(NSNumber::numberWithDouble(2.5)), 2.5f);
  EXPECT_EQ(lp::stringLength(S("abcdefg")), 7u);
}

TEST(NSDictionaryTest, InsertionOrderReplacementAndRemoval) {
  auto d = NSMutableDictionary::create();
  d->setObject(NSNumber::numberWithInt(1), "b");
  d->setObject(NSNumber::numberWithInt(2), "a");
  d->setObject(NSNumber::numberWithInt(3), "c");
  d->setObject(NSNumber::numberWithInt(4), S("b"));  // replaces in place
  std::string order;
  for (const auto& e : *d) order += static_cast<NSString*>(e.key.get())->str();
  EXPECT_EQ(order, "bac");
  EXPECT_EQ(lp::intValue(d->objectForKey("b")), 4);
  EXPECT_EQ(d->objectForKey("missing"), nullptr);
  d->removeObjectForKey("a");
  d->setValue(nullptr, S("c"));
  EXPECT_EQ(d->count(), 1u);
  EXPECT_THROW(d->setObject(nullptr, "x"), lp::Exception);
}

TEST(NSDictionaryTest, LargeDictionariesKeepLookupsAndOrder) {
  auto d = NSMutableDictionary::create();
  for (int i = 0; i < 500; ++i) d->setObject(NSNumber::numberWithInt(i), NSString::create("k" + std::to_string(i)));
  for (int i = 0; i < 500; i += 2) d->removeObjectForKey(NSString::create("k" + std::to_string(i)));
  EXPECT_EQ(d->count(), 250u);
  for (int i = 0; i < 500; ++i) {
    NSObject* v = d->objectForKey("k" + std::to_string(i));
    if (i % 2) {
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(lp::intValue(v), i);
    } else {
      EXPECT_EQ(v, nullptr) << i;
    }
  }
  // Numbers of different kinds are one key.
  d->setObject(S("one"), NSNumber::numberWithInt(1));
  EXPECT_TRUE(d->objectForKey(NSNumber::numberWithDouble(1.0))->isEqual(S("one")));
  EXPECT_EQ(lp::intValue(d->allKeys()->objectAtIndex(0)), 0);  // "k1" is first
}

TEST(NSDictionaryTest, CopiesAreSnapshotsAndEqualityIsByContent) {
  auto d = NSMutableDictionary::create();
  d->setObject(NSNumber::numberWithInt(1), "x");
  Ref<NSDictionary> snap = d->copy();
  d->setObject(NSNumber::numberWithInt(2), "x");
  EXPECT_EQ(lp::intValue(snap->objectForKey("x")), 1);
  EXPECT_EQ(snap->copy().get(), snap.get());  // an immutable copy is itself
  auto other = NSMutableDictionary::create();
  other->setObject(NSNumber::numberWithDouble(2.0), S("x"));
  EXPECT_TRUE(d->isEqual(other));
  EXPECT_FALSE(d->isEqual(snap));
}

TEST(NSArrayTest, RangeErrorsRaiseAndAddObjectIsRegistered) {
  auto a = NSMutableArray::create();
  EXPECT_THROW(a->objectAtIndex(0), lp::Exception);
  a->addObject(S("x"));
  EXPECT_TRUE(a->containsObject(S("x")));
  EXPECT_EQ(a->indexOfObject(S("y")), NSArray::NSNotFound);
  IMP add = a->methodForSelector(sel_registerName("addObject:"));
  ASSERT_NE(add, nullptr);
  lp::rt::callIMP<void, NSObject*>(add, a.get(), sel_registerName("addObject:"), S("z").get());
  EXPECT_EQ(a->count(), 2u);
  try {
    a->removeObjectAtIndex(5);
    FAIL() << "no exception";
  } catch (const lp::Exception& e) {
    EXPECT_EQ(e.exception()->name()->str(), "NSRangeException");
  }
  a->addObject(S("w"));
  EXPECT_THROW(a->removeObjectsInRange(NSMakeRange(1, 3)), lp::Exception);
  EXPECT_THROW(a->removeObjectsInRange(NSMakeRange(4, 0)), lp::Exception);
  EXPECT_EQ(a->count(), 3u);
  a->removeObjectsInRange(NSMakeRange(0, 2));
  ASSERT_EQ(a->count(), 1u);
  EXPECT_TRUE(static_cast<NSString*>(a->objectAtIndex(0))->isEqualToString(S("w")));
}

// Every change of a mutable collection's contents gives it a generation no
// collection has had; reading leaves it alone. A missed operation here would
// let a renderer keep a stale snapshot of the collection.
TEST(CollectionGenerationTest, EveryMutationRenewsItAndReadsDoNot) {
  auto d = NSMutableDictionary::create();
  d->setObject(NSNumber::numberWithInt(1), "a");
  auto a = NSMutableArray::create();
  a->addObject(S("x"));
  std::set<std::uint64_t> seen = {d->generation(), a->generation()};
  auto renews = [&](std::uint64_t now, const char* what) { EXPECT_TRUE(seen.insert(now).second) << what; };

  const std::pair<const char*, std::function<void()>> dictionaryChanges[] = {
      {"setObject:forKey: new", [&] { d->setObject(S("v"), S("b")); }},
      {"setObject:forKey: existing", [&] { d->setObject(S("w"), S("b")); }},
      {"setObject string key, existing", [&] { d->setObject(S("v"), "a"); }},
      {"setObject string key, new", [&] { d->setObject(S("v"), "c"); }},
      {"setValue", [&] { d->setValue(S("v"), S("d")); }},
      {"setValue nil", [&] { d->setValue(nullptr, S("d")); }},
      {"setValue nil, string key", [&] { d->setValue(nullptr, "c"); }},
      {"removeObjectForKey", [&] { d->removeObjectForKey(S("b")); }},
      {"removeObjectForKey string key", [&] { d->removeObjectForKey("a"); }},
      {"addEntriesFromDictionary",
       [&] {
         d->addEntriesFromDictionary(NSDictionary::dictionaryWithPairs({{S("e"), S("v")}}));
       }},
      {"removeAllObjects", [&] { d->removeAllObjects(); }},
  };
  for (const auto& [what, change] : dictionaryChanges) {
    change();
    renews(d->generation(), what);
  }
  // The resolved implementation of setObject:forKey: is the mutation itself.
  IMP set = d->methodForSelector(sel_registerName("setObject:forKey:"));
  lp::rt::callIMP<void, NSObject*, NSObject*>(set, d.get(), sel_registerName("setObject:forKey:"), S("v").get(),
                                              S("f").get());
  renews(d->generation(), "resolved setObject:forKey:");

  const std::pair<const char*, std::function<void()>> arrayChanges[] = {
      {"addObject", [&] { a->addObject(S("y")); }},
      {"insertObject", [&] { a->insertObject(S("z"), 0); }},
      {"replaceObjectAtIndex", [&] { a->replaceObjectAtIndex(1, S("w")); }},
      {"removeObjectAtIndex", [&] { a->removeObjectAtIndex(0); }},
      {"removeObjectsInRange", [&] { a->removeObjectsInRange(NSMakeRange(0, 1)); }},
      {"removeLastObject", [&] { a->removeLastObject(); }},
      {"removeAllObjects", [&] { a->removeAllObjects(); }},
  };
  for (const auto& [what, change] : arrayChanges) {
    change();
    renews(a->generation(), what);
  }
  IMP add = a->methodForSelector(sel_registerName("addObject:"));
  lp::rt::callIMP<void, NSObject*>(add, a.get(), sel_registerName("addObject:"), S("v").get());
  renews(a->generation(), "resolved addObject:");

  // New collections, also copies of one another, never share one.
  renews(d->mutableCopy()->generation(), "mutableCopy of a dictionary");
  renews(NSMutableDictionary::dictionaryWithDictionary(d)->generation(), "dictionaryWithDictionary");
  renews(a->mutableCopy()->generation(), "mutableCopy of an array");
  renews(NSMutableArray::arrayWithCapacity(4)->generation(), "arrayWithCapacity");

  const std::uint64_t dictionaryBefore = d->generation(), arrayBefore = a->generation();
  (void)d->objectForKey("f");
  (void)d->copy();
  (void)d->allKeys();
  (void)a->objectAtIndex(0);
  (void)a->copy();
  a->reserve(64);
  EXPECT_EQ(d->generation(), dictionaryBefore);
  EXPECT_EQ(a->generation(), arrayBefore);
}

TEST(NSValueTest, PointsAndRectangles) {
  auto r = NSValue::valueWithRect(NSMakeRect(1, 2, 3, 4));
  EXPECT_EQ(r->rectValue(), NSMakeRect(1, 2, 3, 4));
  EXPECT_TRUE(r->isEqual(NSValue::valueWithRect(NSMakeRect(1, 2, 3, 4))));
  EXPECT_FALSE(r->isEqual(NSValue::valueWithPoint(NSMakePoint(1, 2))));
  EXPECT_EQ(NSValue::valueWithPoint(NSMakePoint(0.5, -1))->pointValue(), NSMakePoint(0.5, -1));
}

// A dictionary finds a value under an equal key whatever the key holds: a
// screen left of or below the first one has negative coordinates, and a
// file may hold a date of any size. (Hashing them once went through a
// conversion to an integer out of range, which is undefined behaviour and
// stops the sanitizer build.)
TEST(HashTest, RectsAndDatesOfAnySizeAreFoundAsKeys) {
  const double inf = std::numeric_limits<double>::infinity();
  const NSRect rects[] = {NSMakeRect(-1920, -1080, 1920, 1080), NSMakeRect(0.0, -0.0, 1e300, -1e300),
                          NSMakeRect(-inf, inf, 3, 4)};
  const double dates[] = {-31536000.5, 1e300, -1e19};
  auto table = NSMutableDictionary::create();
  for (const NSRect& r : rects) table->setObject(kCFBooleanTrue, NSValue::valueWithRect(r));
  for (double t : dates) table->setObject(kCFBooleanTrue, NSDate::dateWithTimeIntervalSinceReferenceDate(t));
  for (const NSRect& r : rects) {
    SCOPED_TRACE(r.origin.x);
    EXPECT_TRUE(table->objectForKey(NSValue::valueWithRect(r).get()));
  }
  EXPECT_TRUE(table->objectForKey(NSValue::valueWithRect(NSMakeRect(0.0, 0.0, 1e300, -1e300)).get()))
      << "-0.0 equals 0.0";
  for (double t : dates) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(table->objectForKey(NSDate::dateWithTimeIntervalSinceReferenceDate(t).get()));
  }
}

}  // namespace
