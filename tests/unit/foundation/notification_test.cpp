#include "platform/foundation/ns_notification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/runtime.h"

namespace {

// An observer that writes "<tag>:<name>" into a shared log for every
// notification it gets, and can run a step of its own in the handler.
class NoteProbe : public NSObject {
  LP_OBJC_CLASS(NoteProbe)
 public:
  NoteProbe() = default;
  NoteProbe(std::string tag, std::vector<std::string>* log) : tag_(std::move(tag)), log_(log) {}

  void noted(NSNotification* note) {
    log_->push_back(tag_ + ":" + note->name()->str());
    last = note;
    if (onNote) onNote(note);
  }

  Ref<NSNotification> last;
  std::function<void(NSNotification*)> onNote;

 private:
  std::string tag_;
  std::vector<std::string>* log_ = nullptr;
};

}  // namespace

LP_DEFINE_CLASS(NoteProbe, NSObject,
                [](Class cls) { lp::rt::addInstanceMethod(cls, "noted:", lp::rt::impOf<&NoteProbe::noted>(), "v@:@"); })

namespace {

SEL noted() { return LP_SEL("noted:"); }

class NotificationTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& probe : probes_) center->removeObserver(probe);
  }
  NoteProbe* probe(const char* tag) {
    probes_.push_back(makeRef<NoteProbe>(tag, &log));
    return probes_.back();
  }

  NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
  std::vector<std::string> log;

 private:
  std::vector<Ref<NoteProbe>> probes_;
};

TEST_F(NotificationTest, DeliveryFollowsNameAndSenderFiltersInRegistrationOrder) {
  auto senderA = makeRef<NSObject>();
  auto senderB = makeRef<NSObject>();
  Ref<NSString> ping = NSString::create("Ping");
  // Registered out of filter order, so that order by kind would show.
  center->addObserver(probe("anyFromA"), noted(), nullptr, senderA);
  center->addObserver(probe("pingAny"), noted(), ping, nullptr);
  center->addObserver(probe("all"), noted(), nullptr, nullptr);
  center->addObserver(probe("pingFromB"), noted(), ping, senderB);

  struct Case {
    const char* name;
    NSObject* sender;
    std::vector<std::string> expected;
  } cases[] = {
      {"Ping", senderA, {"anyFromA:Ping", "pingAny:Ping", "all:Ping"}},
      {"Ping", senderB, {"pingAny:Ping", "all:Ping", "pingFromB:Ping"}},
      {"Ping", nullptr, {"pingAny:Ping", "all:Ping"}},
      {"Pong", senderA, {"anyFromA:Pong", "all:Pong"}},
      {"Pong", senderB, {"all:Pong"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.sender == senderA ? " from A" : c.sender ? " from B" : " from nil"));
    log.clear();
    // A name made afresh: names match by content, not by identity.
    center->postNotificationName(NSString::create(c.name), c.sender);
    EXPECT_EQ(log, c.expected);
  }
}

TEST_F(NotificationTest, TheNotificationCarriesNameObjectAndUserInfoAndObserversAreNotRetained) {
  NoteProbe* observer = probe("o");
  const auto observerRefs = observer->retainCount();
  auto sender = makeRef<NSObject>();
  const auto senderRefs = sender->retainCount();
  center->addObserver(observer, noted(), LP_STR("Info"), sender);
  EXPECT_EQ(observer->retainCount(), observerRefs);
  EXPECT_EQ(sender->retainCount(), senderRefs);

  auto info = NSDictionary::dictionaryWithPairs({{LP_STR("k"), LP_STR("v")}});
  center->postNotificationName(LP_STR("Info"), sender, info);
  ASSERT_TRUE(observer->last);
  EXPECT_TRUE(observer->last->name()->isEqualToString("Info"));
  EXPECT_EQ(observer->last->object(), sender.get());
  EXPECT_EQ(observer->last->userInfo(), info.get());

  auto note = NSNotification::notificationWithName(LP_STR("Info"), sender);
  center->postNotification(note);
  EXPECT_EQ(observer->last.get(), note.get());
  EXPECT_EQ(note->userInfo(), nullptr);
}

TEST_F(NotificationTest, RemovalByObserverOrByNameAndSender) {
  auto senderA = makeRef<NSObject>();
  auto senderB = makeRef<NSObject>();
  struct Case {
    const char* what;
    NSString* name;
    NSObject* object;
    std::vector<std::string> expected;  // after the removal, posting Ping and Pong from A and B
  } cases[] = {
      {"everything", nullptr, nullptr, {}},
      {"one name", LP_STR("Ping"), nullptr, {"p:Pong", "p:Pong"}},
      {"one sender", nullptr, senderA, {"p:Ping", "p:Pong"}},
      {"one name from one sender", LP_STR("Ping"), senderA, {"p:Pong", "p:Ping", "p:Pong"}},
      {"a name never registered", LP_STR("Other"), nullptr, {"p:Ping", "p:Pong", "p:Ping", "p:Pong"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NoteProbe* p = probe("p");
    for (NSString* name : {LP_STR("Ping"), LP_STR("Pong")}) {
      for (NSObject* sender : {senderA.get(), senderB.get()}) center->addObserver(p, noted(), name, sender);
    }
    if (!c.name && !c.object) {
      center->removeObserver(p);
    } else {
      center->removeObserver(p, c.name, c.object);
    }
    log.clear();
    for (NSObject* sender : {senderA.get(), senderB.get()}) {
      center->postNotificationName(LP_STR("Ping"), sender);
      center->postNotificationName(LP_STR("Pong"), sender);
    }
    EXPECT_EQ(log, c.expected);
    center->removeObserver(p);
  }
}

TEST_F(NotificationTest, HandlersThatRemoveOrAddObserversDuringAPost) {
  NoteProbe* first = probe("first");
  NoteProbe* second = probe("second");
  NoteProbe* third = probe("third");
  NoteProbe* late = probe("late");
  center->addObserver(first, noted(), LP_STR("Go"), nullptr);
  center->addObserver(second, noted(), LP_STR("Go"), nullptr);
  center->addObserver(third, noted(), LP_STR("Go"), nullptr);
  // first removes the third before its turn, and adds a late observer;
  // second removes itself.
  first->onNote = [&](NSNotification*) {
    center->removeObserver(third);
    center->addObserver(late, noted(), LP_STR("Go"), nullptr);
    first->onNote = nullptr;
  };
  second->onNote = [&](NSNotification*) { center->removeObserver(second); };

  center->postNotificationName(LP_STR("Go"), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"first:Go", "second:Go"}));
  log.clear();
  center->postNotificationName(LP_STR("Go"), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"first:Go", "late:Go"}));
}

TEST_F(NotificationTest, MisuseStopsWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto plain = makeRef<NSObject>();
  EXPECT_DEATH(center->addObserver(plain, noted(), LP_STR("X"), nullptr), "does not respond to the selector");
  EXPECT_DEATH(center->postNotificationName(nullptr, nullptr), "needs a name");
}

}  // namespace
