#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/runtime/os_spin_lock.h"

namespace {

// A small class hierarchy with registered methods, as the platform classes
// declare theirs.
class Animal : public NSObject {
  LP_OBJC_CLASS(Animal)
 public:
  int sound(int x) { return lp::rt::msgSend<int>(this, LP_SEL("sound:"), x); }
  static int kind() { return lp::rt::msgSend<int>(classObject(), LP_SEL("kind")); }
  int soundImpl(int x) { return x + 1; }
  std::uint32_t legs = 4;
  std::uint64_t flags = 0;
};

class Dog : public Animal {
  LP_OBJC_CLASS(Dog)
 public:
  std::uint32_t tail = 1;
};

class Puppy : public Dog {
  LP_OBJC_CLASS(Puppy)
};

int animalKind(id, SEL) { return 10; }
int animalSoundClassSide(id, SEL, int) { return -1; }

}  // namespace

LP_DEFINE_CLASS(Animal, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "sound:", lp::rt::impOf<&Animal::soundImpl>(), "i@:i");
  lp::rt::addClassMethod(cls, "kind", lp::rt::impOf<&animalKind>(), "i@:");
  LP_IVAR(cls, Animal, legs, "I");
  LP_IVAR(cls, Animal, flags, "Q");
})
LP_DEFINE_CLASS(Dog, Animal, [](Class cls) { LP_IVAR(cls, Dog, tail, "I"); })
LP_DEFINE_CLASS(Puppy, Dog)

namespace {

int times100(id, SEL, int x) { return x * 100; }
int dogSound(id, SEL, int x) { return x * 2; }

TEST(Runtime, ClassesAreFoundByNameWithTheirChain) {
  // A class registers on first use, so it is used before it is looked up.
  Class dog = Dog::classObject();
  EXPECT_EQ(objc_getClass("Dog"), dog);
  EXPECT_EQ(class_getSuperclass(Dog::classObject()), Animal::classObject());
  EXPECT_EQ(objc_getClass("NoSuchClass"), nullptr);
  auto puppy = makeRef<Puppy>();
  EXPECT_EQ(object_getClass(puppy), Puppy::classObject());
  EXPECT_TRUE(puppy->isKindOfClass(Animal::classObject()));
  EXPECT_FALSE(makeRef<Animal>()->isKindOfClass(Dog::classObject()));
  EXPECT_STREQ(class_getName(object_getClass(Dog::classObject())), "Dog");
  EXPECT_TRUE(class_isMetaClass(object_getClass(Dog::classObject())));
}

TEST(Runtime, ReplacementIsSeenByDispatchWhileTheKeptImplementationStillRuns) {
  // A fresh class of its own, so the replacement does not leak into other tests.
  Class cls = objc_allocateClassPair(Animal::classObject(), "ReplaceProbe", 0);
  ASSERT_NE(cls, nullptr);
  objc_registerClassPair(cls);
  ASSERT_TRUE(class_addMethod(cls, sel_registerName("sound:"), lp::rt::impOf<&dogSound>(), "i@:i"));
  Ref<Animal> probe = Ref<Animal>::adopt(static_cast<Animal*>(class_createInstance(cls)));
  ASSERT_TRUE(probe);
  EXPECT_EQ(object_getClass(probe), cls);
  EXPECT_EQ(probe->sound(5), 10);  // fills the cache

  Method m = class_getInstanceMethod(cls, sel_registerName("sound:"));
  IMP kept = method_getImplementation(m);
  IMP old = method_setImplementation(m, lp::rt::impOf<&times100>());
  EXPECT_EQ(old, kept);
  EXPECT_EQ(probe->sound(5), 500);
  EXPECT_EQ((lp::rt::callIMP<int, int>(kept, probe.get(), sel_registerName("sound:"), 5)), 10);
  EXPECT_EQ(probe->methodForSelector(sel_registerName("sound:")), lp::rt::impOf<&times100>());
}

TEST(Runtime, ClassAndInstanceMethodsStayApart) {
  SEL kind = sel_registerName("kind");
  SEL sound = sel_registerName("sound:");
  EXPECT_EQ(class_getInstanceMethod(Animal::classObject(), kind), nullptr);
  EXPECT_NE(class_getClassMethod(Animal::classObject(), kind), nullptr);
  EXPECT_EQ(class_getClassMethod(Animal::classObject(), sound), nullptr);
  EXPECT_EQ(Animal::kind(), 10);
  // Class methods are inherited along the metaclass chain.
  EXPECT_EQ(lp::rt::msgSend<int>(Puppy::classObject(), kind), 10);
  // methodForSelector sent to a class finds the class method;
  // instanceMethodForSelector finds the instance one.
  EXPECT_EQ(Dog::classObject()->methodForSelector(kind), lp::rt::impOf<&animalKind>());
  EXPECT_EQ(Dog::classObject()->instanceMethodForSelector(sound), lp::rt::impOf<&Animal::soundImpl>());
  EXPECT_EQ(Dog::classObject()->instanceMethodForSelector(kind), nullptr);

  // A class method of the same name does not change the instance method.
  Class cls = objc_allocateClassPair(Animal::classObject(), "ClassSideProbe", 0);
  objc_registerClassPair(cls);
  EXPECT_TRUE(class_addMethod(object_getClass(cls), sound, lp::rt::impOf<&animalSoundClassSide>(), "i@:i"));
  Ref<Animal> probe = Ref<Animal>::adopt(static_cast<Animal*>(class_createInstance(cls)));
  EXPECT_EQ(probe->sound(1), 2);
  EXPECT_EQ(lp::rt::msgSend<int>(cls, sound, 1), -1);
}

TEST(Runtime, AddMethodKeepsOwnAndShadowsInherited) {
  Class mid = objc_allocateClassPair(Animal::classObject(), "AddMid", 0);
  objc_registerClassPair(mid);
  Class leaf = objc_allocateClassPair(mid, "AddLeaf", 0);
  objc_registerClassPair(leaf);
  SEL sound = sel_registerName("sound:");
  Ref<Animal> leafObj = Ref<Animal>::adopt(static_cast<Animal*>(class_createInstance(leaf)));
  EXPECT_EQ(leafObj->sound(1), 2);  // inherited, now cached in the leaf

  // Adding to the middle class shadows the inherited one, also for the leaf
  // whose cache already held the old answer.
  EXPECT_TRUE(class_addMethod(mid, sound, lp::rt::impOf<&dogSound>(), "i@:i"));
  EXPECT_EQ(leafObj->sound(3), 6);
  // A second add to the same class keeps the first.
  EXPECT_FALSE(class_addMethod(mid, sound, lp::rt::impOf<&times100>(), "i@:i"));
  EXPECT_EQ(leafObj->sound(3), 6);
  // The superclass is unchanged.
  EXPECT_EQ(makeRef<Animal>()->sound(3), 4);
  EXPECT_TRUE(leafObj->respondsToSelector(sound));
  EXPECT_FALSE(leafObj->respondsToSelector(sel_registerName("bark")));
}

TEST(Runtime, IvarOffsetsReachTheRealFields) {
  auto dog = makeRef<Dog>();
  dog->legs = 3;
  dog->tail = 7;
  Ivar legs = class_getInstanceVariable(Dog::classObject(), "legs");  // inherited
  Ivar tail = class_getInstanceVariable(Dog::classObject(), "tail");
  Ivar flags = class_getInstanceVariable(Dog::classObject(), "flags");
  ASSERT_NE(legs, nullptr);
  ASSERT_NE(tail, nullptr);
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(class_getInstanceVariable(Animal::classObject(), "tail"), nullptr);
  auto* base = reinterpret_cast<unsigned char*>(static_cast<NSObject*>(dog.get()));
  EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(base + ivar_getOffset(legs)), 3u);
  EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(base + ivar_getOffset(tail)), 7u);
  // A write through the offset lands in the field: byte 3 of the flags word.
  base[ivar_getOffset(flags) + 3] |= 0x20;
  EXPECT_EQ(dog->flags, 0x20ull << 24);
}

TEST(Runtime, SelectorsAreInterned) {
  EXPECT_EQ(sel_registerName("a:b:"), sel_registerName(std::string("a:b:").c_str()));
  EXPECT_NE(sel_registerName("a:b:"), sel_registerName("a:"));
  EXPECT_STREQ(sel_getName(sel_registerName("a:b:")), "a:b:");
}

TEST(Runtime, ReferenceCountsAcrossThreads) {
  static std::atomic<int> deallocs{0};
  struct Counted : NSObject {
    ~Counted() override { deallocs.fetch_add(1); }
  };
  auto* obj = new Counted;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([obj] {
      for (int i = 0; i < 10000; ++i) {
        Ref<NSObject> r(obj);
        Ref<NSObject> copy = r;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(obj->retainCount(), 1u);
  EXPECT_EQ(deallocs.load(), 0);
  obj->release();
  EXPECT_EQ(deallocs.load(), 1);
}

TEST(Runtime, SpinLockExcludes) {
  OSSpinLock lock = OS_SPINLOCK_INIT;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        OSSpinLockLock(&lock);
        ++counter;
        OSSpinLockUnlock(&lock);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  EXPECT_TRUE(OSSpinLockTry(&lock));
  EXPECT_FALSE(OSSpinLockTry(&lock));
  OSSpinLockUnlock(&lock);
  EXPECT_EQ(lock, 0);
}

TEST(Runtime, InstancesByClassName) {
  Dog::classObject();  // a class found only by name is registered first
  Ref<NSObject> dog = Ref<NSObject>::adopt(class_createInstance(objc_getClass("Dog")));
  ASSERT_TRUE(dog);
  EXPECT_EQ(object_getClass(dog), Dog::classObject());
  EXPECT_EQ(class_createInstance(nullptr), nullptr);
}

}  // namespace
