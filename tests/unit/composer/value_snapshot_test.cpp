// An input's snapshots: kept while the collection handed over is unchanged,
// taken again after any change at any depth, never taken of what cannot
// change.
#include <gtest/gtest.h>

#include <functional>

#include "platform/composer/value_snapshot.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/value_conversions.h"

using lp::composer::InputSnapshot;

namespace {

Ref<NSObject> S(const char* s) { return NSString::create(s); }
Ref<NSObject> N(int i) { return NSNumber::numberWithInt(i); }

// Shaped like the window's input: plain keys, a nested dictionary and a
// list, all mutable.
struct Input {
  Ref<NSMutableDictionary> top = NSMutableDictionary::create();
  Ref<NSMutableDictionary> nested = NSMutableDictionary::create();
  Ref<NSMutableArray> list = NSMutableArray::create();

  Input() {
    nested->setObject(N(1), "b");
    list->addObject(N(1));
    top->setObject(N(1), "a");
    top->setObject(nested, "nested");
    top->setObject(list, "list");
  }
};

// Every collection in a snapshot is immutable.
bool frozen(const NSObject* value) {
  if (value->isKindOfClass(NSMutableDictionary::classObject()) || value->isKindOfClass(NSMutableArray::classObject())) {
    return false;
  }
  if (const auto* d = lp::as<NSDictionary>(value)) {
    for (const auto& e : *d) {
      if (!frozen(e.value.get())) return false;
    }
  } else if (const auto* a = lp::as<NSArray>(value)) {
    for (const auto& item : *a) {
      if (!frozen(item.get())) return false;
    }
  }
  return true;
}

TEST(InputSnapshotTest, AnUnchangedCollectionKeepsItsSnapshot) {
  Input input;
  InputSnapshot snapshots;
  Ref<NSObject> first = snapshots.take(input.top);
  ASSERT_NE(first.get(), input.top.get());
  EXPECT_TRUE(frozen(first));
  EXPECT_TRUE(first->isEqual(input.top));
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(snapshots.take(input.top).get(), first.get());
}

TEST(InputSnapshotTest, AnyChangeGivesAFreshSnapshotWithTheNewContents) {
  // Made before the input, so that it is the older of the two.
  auto other = NSMutableDictionary::create();
  other->setObject(N(3), "b");
  const std::pair<const char*, std::function<void(Input&)>> changes[] = {
      {"top: new key", [](Input& in) { in.top->setObject(N(2), "c"); }},
      {"top: replaced value", [](Input& in) { in.top->setObject(N(2), "a"); }},
      {"top: removed key", [](Input& in) { in.top->removeObjectForKey("a"); }},
      {"nested dictionary", [](Input& in) { in.nested->setObject(N(2), "b"); }},
      {"nested list", [](Input& in) { in.list->addObject(N(2)); }},
      {"nested list emptied", [](Input& in) { in.list->removeAllObjects(); }},
      {"nested dictionary replaced by an older one", [&](Input& in) { in.top->setObject(other, "nested"); }},
  };
  for (const auto& [what, change] : changes) {
    Input input, untouched;
    InputSnapshot snapshots;
    Ref<NSObject> before = snapshots.take(input.top);
    change(input);
    Ref<NSObject> after = snapshots.take(input.top);
    EXPECT_NE(after.get(), before.get()) << what;
    EXPECT_TRUE(after->isEqual(input.top)) << what;
    EXPECT_TRUE(frozen(after)) << what;
    EXPECT_TRUE(before->isEqual(untouched.top)) << what << ": the old snapshot changed";
    EXPECT_EQ(snapshots.take(input.top).get(), after.get()) << what << ": the fresh one is kept";
  }
}

TEST(InputSnapshotTest, AnotherCollectionOrAPlainValueIsNeverTakenForTheLastOne) {
  InputSnapshot snapshots;
  Input one, other;
  Ref<NSObject> first = snapshots.take(one.top);
  Ref<NSObject> second = snapshots.take(other.top);
  EXPECT_NE(second.get(), first.get());
  EXPECT_TRUE(second->isEqual(other.top));

  Ref<NSObject> number = N(7);
  EXPECT_EQ(snapshots.take(number).get(), number.get());
  EXPECT_EQ(snapshots.take(nullptr).get(), nullptr);
  Ref<NSObject> again = snapshots.take(other.top);
  EXPECT_NE(again.get(), second.get());
  EXPECT_TRUE(again->isEqual(other.top));
}

TEST(InputSnapshotTest, ImmutableCollectionsAreCopiedOnlyForTheMutableOnesInside) {
  InputSnapshot snapshots;
  Ref<NSDictionary> plain =
      NSDictionary::dictionaryWithPairs({{S("a"), N(1)}, {S("list"), NSArray::arrayWithObjects({N(1)})}});
  EXPECT_EQ(snapshots.take(plain).get(), plain.get());
  EXPECT_EQ(lp::composer::snapshotValue(plain).get(), plain.get());

  auto list = NSMutableArray::create();
  list->addObject(N(1));
  Ref<NSDictionary> holder = NSDictionary::dictionaryWithPairs({{S("list"), list}});
  Ref<NSObject> first = snapshots.take(holder);
  ASSERT_NE(first.get(), holder.get());
  EXPECT_TRUE(frozen(first));
  EXPECT_EQ(snapshots.take(holder).get(), first.get());
  list->addObject(N(2));
  Ref<NSObject> second = snapshots.take(holder);
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(lp::as<NSArray>(lp::as<NSDictionary>(second.get())->objectForKey("list"))->count(), 2u);
}

}  // namespace
