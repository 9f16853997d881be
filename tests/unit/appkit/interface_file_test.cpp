// The main interface file, NSApplicationMain and terminate:.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/appkit/app/interface_file.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_exception.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

namespace {

// The object a test interface file names. Its awakeFromNib writes "awake"
// to the trace file, becomes the application's delegate, sets the
// termination status it is given and terminates, then writes "after";
// applicationWillTerminate: writes "willTerminate".
std::string gTracePath;
int gStatusToSet = 0;
bool gTerminateWhenAwake = true;

void trace(const char* line) { std::ofstream(gTracePath, std::ios::app) << line << "\n"; }

class NibController : public NSObject {
  LP_OBJC_CLASS(NibController)
};

void awake(id self, SEL) {
  trace("awake");
  NSApp->setDelegate(self);
  if (gStatusToSet) lp::setTerminationStatus(gStatusToSet);
  if (gTerminateWhenAwake) NSApp->terminate(nullptr);
  trace("after");
}
void willTerminate(id, SEL, NSObject*) { trace("willTerminate"); }

LP_DEFINE_CLASS(NibController, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "awakeFromNib", lp::rt::impOf<&awake>(), "v@:");
  lp::rt::addInstanceMethod(cls, "applicationWillTerminate:", lp::rt::impOf<&willTerminate>(), "v@:@");
})

Ref<NSDictionary> dict(std::initializer_list<std::pair<const char*, NSObject*>> pairs) {
  auto d = NSMutableDictionary::create();
  for (const auto& [k, v] : pairs) d->setObject(v, k);
  return d->copy();
}
Ref<NSString> str(const char* s) { return NSString::create(s); }

// The interface file of the player's bundles, in short. Its controller's
// class is registered first, as the player's entry registers its own.
Ref<NSDictionary> playerInterface(const char* className = "NibController") {
  NibController::classObject();
  Ref<NSDictionary> quit =
      dict({{"title", str("Quit %@")}, {"action", str("terminate:")}, {"keyEquivalent", str("q")}});
  Ref<NSDictionary> params = dict({{"title", str("Show Parameters")},
                                   {"action", str("parameters:")},
                                   {"keyEquivalent", str("p")},
                                   {"target", str("object")}});
  Ref<NSDictionary> separator = dict({{"separator", kCFBooleanTrue}});
  Ref<NSDictionary> appMenu =
      dict({{"title", str("%@")}, {"items", NSArray::arrayWithObjects({params.get(), separator.get(), quit.get()})}});
  Ref<NSDictionary> helpItem =
      dict({{"title", str("%@ Help")}, {"action", str("showHelp:")}, {"keyEquivalent", str("F1")}});
  Ref<NSDictionary> helpMenu = dict({{"title", str("Help")}, {"items", NSArray::arrayWithObjects({helpItem.get()})}});
  Ref<NSDictionary> top =
      dict({{"title", str("Main Menu")},
            {"items", NSArray::arrayWithObjects({dict({{"title", str("%@")}, {"submenu", appMenu.get()}}).get(),
                                                 dict({{"title", str("Help")}, {"submenu", helpMenu.get()}}).get()})}});
  return dict({{"LPInterfaceFormat", NSNumber::numberWithInt(1).get()},
               {"object", dict({{"class", str(className)}}).get()},
               {"mainMenu", top.get()}});
}

TEST(InterfaceFile, BuildsTheObjectByClassNameAndTheMenuWithActionsAndKeys) {
  auto file = lp::buildInterface(playerInterface());
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(file->object);
  EXPECT_EQ(object_getClass(file->object), objc_getClass("NibController"));

  NSMenu* menu = file->mainMenu;
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->numberOfItems(), 2);
  NSMenu* app = menu->itemAtIndex(0)->submenu();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->numberOfItems(), 3);
  EXPECT_TRUE(app->itemAtIndex(1)->isSeparatorItem());
  NSMenuItem* quit = app->itemWithTitle("Quit %@");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->action(), sel_registerName("terminate:"));
  EXPECT_EQ(quit->target(), nullptr) << "no target: the responder chain";
  EXPECT_EQ(quit->keyEquivalent()->str(), "q");
  EXPECT_EQ(quit->keyEquivalentModifierMask(), NSEventModifierFlagCommand);
  EXPECT_EQ(app->itemAtIndex(0)->target(), file->object.get());

  NSMenuItem* help = menu->itemWithTitle("Help")->submenu()->itemAtIndex(0);
  EXPECT_EQ(help->keyEquivalent()->str(), "\uF704");
  EXPECT_EQ(help->keyEquivalentModifierMask(), 0u);

  // The controller trims its menus by index, as the platform allows.
  app->removeItemAtIndex(1);
  EXPECT_EQ(app->numberOfItems(), 2);
  EXPECT_THROW(app->itemAtIndex(2), lp::Exception);
  EXPECT_THROW(app->removeItemAtIndex(-1), lp::Exception);
  EXPECT_EQ(app->itemWithTitle("Nothing"), nullptr);
}

TEST(InterfaceFile, AFileOfTheWrongFormIsRefusedWithAReason) {
  auto menuWith = [](NSObject* anItem) {
    return dict({{"object", dict({{"class", str("NibController")}}).get()},
                 {"mainMenu", dict({{"items", NSArray::arrayWithObjects({anItem})}}).get()}});
  };
  struct Case {
    Ref<NSDictionary> file;
    const char* reason;
  };
  const Case cases[] = {
      {dict({}), "names no object"},
      {dict({{"object", dict({}).get()}}), "no class name"},
      {dict({{"object", dict({{"class", str("NoSuchClassAnywhere")}}).get()}}), "no class named NoSuchClassAnywhere"},
      {dict({{"LPInterfaceFormat", NSNumber::numberWithInt(2).get()}}), "LPInterfaceFormat"},
      {menuWith(str("not a dictionary")), "is not a dictionary"},
      {menuWith(dict({{"action", str("hide:")}})), "has no title"},
      {menuWith(dict({{"title", str("x")}, {"action", NSNumber::numberWithInt(3).get()}})),
       "\"action\" has the wrong type"},
      // Only the documented commands' actions: any other selector a
      // responder answers would be one key press away.
      {menuWith(dict({{"title", str("x")}, {"action", str("awakeFromNib")}})), "\"awakeFromNib\" is none of"},
      {menuWith(dict({{"title", str("x")}, {"action", str("applicationWillTerminate:")}})), "is none of"},
      {menuWith(dict({{"title", str("x")}, {"action", str("terminate")}})), "is none of"},
      {menuWith(dict({{"title", str("x")}, {"keyEquivalent", str("ab")}})), "neither one character"},
      {menuWith(dict({{"title", str("x")}, {"keyEquivalent", str("F36")}})), "neither one character"},
      {menuWith(dict(
           {{"title", str("x")}, {"keyEquivalentModifiers", NSArray::arrayWithObjects({str("hyper").get()}).get()}})),
       "unknown modifier"},
      {menuWith(dict({{"title", str("x")}, {"target", str("someone")}})), "unknown target"},
      {menuWith(dict({{"title", str("x")}, {"submenu", str("no")}})), "\"submenu\" has the wrong type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const auto built = lp::buildInterface(c.file);
    EXPECT_FALSE(built);
    EXPECT_NE(built.error().find(c.reason), std::string::npos) << built.error();
  }
}

// A bundle in a temporary folder, the main bundle while it lives.
class TestBundle {
 public:
  explicit TestBundle(NSDictionary* info, NSDictionary* interface) {
    // A death test's child runs the test again from its start: it finds
    // the same folder through the variable its parent set.
    if (!std::getenv("LP_NIB_TEST_PARENT")) ::setenv("LP_NIB_TEST_PARENT", std::to_string(::getpid()).c_str(), 1);
    root_ = std::filesystem::temp_directory_path() /
            ("lp-nib-" + std::string(std::getenv("LP_NIB_TEST_PARENT")) + "-" + std::to_string(++made_));
    const auto contents = root_ / "Player.app" / "Contents";
    std::filesystem::create_directories(contents / "Resources");
    write(info, contents / "Info.plist");
    if (interface) write(interface, contents / "Resources" / "MainMenu.plist");
    NSBundle::setMainBundlePathForTesting((root_ / "Player.app").string());
    gTracePath = (root_ / "trace.txt").string();
  }
  ~TestBundle() {
    NSBundle::setMainBundlePathForTesting(nullptr);
    std::filesystem::remove_all(root_);
  }
  std::string traced() const {
    std::ifstream in(gTracePath);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path root_;

 private:
  static void write(NSDictionary* plist, const std::filesystem::path& path) {
    Ref<NSData> data = NSPropertyListSerialization::dataFromPropertyList(plist, NSPropertyListXMLFormat_v1_0, nullptr);
    ASSERT_TRUE(data && data->writeToFile(path.string(), YES));
  }
  static inline int made_ = 0;
};

Ref<NSDictionary> infoNaming(const char* nib) {
  return dict({{"CFBundleIdentifier", str("net.morvane.test.nib")}, {"NSMainNibFile", str(nib)}});
}

class ApplicationMainDeath : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ApplicationMainDeath, AwakeFromNibIsSentAndATerminationThereEndsTheProcessAtOnce) {
  TestBundle bundle(infoNaming("MainMenu"), playerInterface());
  EXPECT_EXIT(NSApplicationMain(0, nullptr), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(bundle.traced(), "awake\nwillTerminate\n") << "nothing after terminate: ran";
}

TEST_F(ApplicationMainDeath, AFailedStartUpEndsWithTheStatusItSet) {
  TestBundle bundle(infoNaming("MainMenu"), playerInterface());
  gStatusToSet = 3;
  EXPECT_EXIT(NSApplicationMain(0, nullptr), ::testing::ExitedWithCode(3), "");
  gStatusToSet = 0;
}

TEST_F(ApplicationMainDeath, TheMenusKeyEquivalentReachesTerminateThroughTheResponderChain) {
  // awakeFromNib only makes itself the delegate here; Ctrl+Q then quits.
  TestBundle bundle(infoNaming("MainMenu"), playerInterface());
  EXPECT_EXIT(
      {
        gTerminateWhenAwake = false;
        lp::setTerminationStatus(0);
        NSApplication* app = NSApp;
        lp::InterfaceFile file = *lp::loadInterfaceFile(*lp::mainInterfacePath(NSBundle::mainBundle()));
        app->setMainMenu(file.mainMenu);
        lp::InputEvent key;
        key.type = NSEventTypeKeyDown;
        key.characters = key.charactersIgnoringModifiers = "q";
        key.modifierFlags = NSEventModifierFlagControl;
        app->handleWindowSystemEvent(key);
        std::exit(7);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ApplicationMain, AMissingOrBrokenInterfaceFileIsOneLogLineAndStatusOne) {
  struct Case {
    Ref<NSDictionary> info;
    bool writeFile;
    const char* logged;
  };
  const Case cases[] = {
      {dict({{"CFBundleIdentifier", str("net.morvane.test.nib")}}), false, "names no NSMainNibFile"},
      {infoNaming("MainMenu"), false, "no resource MainMenu.plist"},
      {infoNaming("MainMenu"), true, "no class named Nobody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    TestBundle bundle(c.info, c.writeFile ? playerInterface("Nobody").get() : nullptr);
    ::testing::internal::CaptureStderr();
    const int status = NSApplicationMain(0, nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find(c.logged), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// A copy of node with its position-th value (counting every value of every
// dictionary and array, depth first) replaced by `with`; position ends
// below zero once the replacement was made.
Ref<NSObject> replacedAt(const NSObject* node, int& position, NSObject* with) {
  if (const auto* d = lp::as<NSDictionary>(node)) {
    auto copy = NSMutableDictionary::create();
    for (const auto& e : *d) {
      copy->setObject(position-- == 0 ? Ref<NSObject>(with) : replacedAt(e.value.get(), position, with), e.key.get());
    }
    return copy->copy();
  }
  if (const auto* a = lp::as<NSArray>(node)) {
    auto copy = NSMutableArray::create();
    for (const auto& item : *a) {
      copy->addObject(position-- == 0 ? Ref<NSObject>(with) : replacedAt(item.get(), position, with));
    }
    return copy->copy();
  }
  return const_cast<NSObject*>(node);
}

// Every value of the player's interface file in turn, replaced by each value
// of another kind or shape: the file builds or is refused with one line.
TEST(InterfaceFile, AnyValueOfTheWrongKindAnywhereIsRefusedWithOneLine) {
  const Ref<NSDictionary> good = playerInterface();
  const Ref<NSObject> strangers[] = {str(""),
                                     str("F99"),
                                     NSNumber::numberWithInt(-1),
                                     NSNumber::numberWithDouble(1e300),
                                     kCFBooleanTrue,
                                     NSArray::array(),
                                     NSDictionary::dictionary(),
                                     NSData::dataWithBytes("x", 1),
                                     NSArray::arrayWithObjects({NSNumber::numberWithInt(3).get()})};
  int positions = 0;
  for (int p = 0;; ++p) {
    int left = p;
    replacedAt(good, left, kCFBooleanFalse);
    if (left >= 0) break;  // past the last value
    ++positions;
    for (const Ref<NSObject>& stranger : strangers) {
      int at = p;
      Ref<NSObject> file = replacedAt(good, at, stranger.get());
      SCOPED_TRACE(testing::Message() << "value " << p << " as " << stranger->descriptionString());
      const auto built = lp::buildInterface(lp::as<NSDictionary>(file.get()));
      if (!built) {
        EXPECT_FALSE(built.error().empty());
        EXPECT_EQ(built.error().find('\n'), std::string::npos) << built.error();
      }
    }
  }
  EXPECT_GT(positions, 20) << "the sweep reached the file's values";
}

TEST(InterfaceFile, AFileThatIsNoPropertyListSaysSo) {
  const auto path = std::filesystem::temp_directory_path() / ("lp-nib-garbage-" + std::to_string(::getpid()));
  std::ofstream(path) << "this is not a property list";
  const auto garbage = lp::loadInterfaceFile(path.string());
  EXPECT_FALSE(garbage);
  EXPECT_NE(garbage.error().find("not a property list"), std::string::npos) << garbage.error();
  std::filesystem::remove(path);
  const auto missing = lp::loadInterfaceFile(path.string());
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.error().find("cannot be read"), std::string::npos) << missing.error();
}

}  // namespace
