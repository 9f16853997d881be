// lwpack run as a process, as scripts run it: the bundle it makes and what
// the player reads from it, extraction, byte-for-byte repeatability, and
// every refusal leaving the folder as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "package/stub_keystream.h"
#include "platform/appkit/media/image_codec.h"
#include "package/stub_reader.h"
#include "platform/composer/qc_composition.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"
#include "tests/unit/lwpack/lwpack_test_support.h"
#include "tools/lwpack/carried_libraries.h"
#include "authoring/interface_file.h"

namespace {

namespace fs = std::filesystem;
using namespace lp::lwpack::testing;

constexpr const char* kComposition = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>rootPatch</key>
  <dict><key>nodes</key><array><dict><key>class</key><string>Clear</string></dict></array></dict>
  <key>net.morvane.lw.width</key><integer>320</integer>
</dict>
</plist>
)";

constexpr const char* kShader = R"(/*{"ISFVSN": "2", "INPUTS": [{"NAME": "level", "TYPE": "float", "DEFAULT": 0.5}]}*/
void main() { gl_FragColor = vec4(level); }
)";

Ref<NSDictionary> plistAt(const std::string& path) {
  Ref<NSObject> plist = NSPropertyListSerialization::propertyListFromData(
      NSData::dataWithContentsOfFile(std::string_view(path)).get(), NSPropertyListImmutable, nullptr, nullptr);
  return Ref<NSDictionary>(lp::as<NSDictionary>(plist.get()));
}

std::vector<std::uint8_t> binaryOf(const std::string& xmlPath) {
  return NSPropertyListSerialization::dataFromPropertyList(plistAt(xmlPath).get(), NSPropertyListBinaryFormat_v1_0,
                                                           nullptr)
      ->vector();
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(lwpackPath())) GTEST_SKIP() << "lwpack is not built at " << lwpackPath();
    player_ = folder_.write("player", "#!/bin/sh\necho stand-in player\n");
    fs::permissions(player_, fs::perms(0755));
  }

  ToolRun lwpack(std::vector<std::string> args, bool withPlayer = true) {
    if (withPlayer) {
      args.push_back("--player");
      args.push_back(player_);
    }
    return runLwpack(args, folder_.path());
  }

  ScratchFolder folder_;
  std::string player_;
};

TEST_F(Tool, PacksABundleThePlayerCanRead) {
  folder_.write("comp.qtz", kComposition);
  fs::create_directories(folder_.path() / "Glow.plugin/Contents/Linux");
  folder_.write("Glow.plugin/Contents/Info.plist", "<plist/>");
  folder_.write("Glow.plugin/Contents/Linux/Glow.so", "not really a library");
  const std::string map =
      "<plist version=\"1.0\"><array><dict><key>key</key><string>level</string>"
      "<key>controller</key><integer>7</integer></dict></array></plist>";
  folder_.write("desk.plist", map);
  const ToolRun run =
      lwpack({"comp.qtz", "-o", "Aurora Demo.app", "--name", "Aurora", "--set", "net.morvane.lw.borderless=true",
              "--info", "helpURL=https://example.org/aurora", "--plugin", "Glow.plugin", "--midi-map=desk.plist"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const fs::path app = folder_.path() / "Aurora Demo.app";

  Ref<NSDictionary> info = plistAt((app / "Contents/Info.plist").string());
  ASSERT_TRUE(info);
  EXPECT_EQ(lp::as<NSString>(info->objectForKey("CFBundleName"))->str(), "Aurora");
  EXPECT_EQ(lp::as<NSString>(info->objectForKey("CFBundleExecutable"))->str(), "Aurora");
  EXPECT_EQ(lp::as<NSString>(info->objectForKey("CFBundleIdentifier"))->str(), "net.morvane.lw.app.Aurora");
  EXPECT_EQ(lp::as<NSString>(info->objectForKey("NSMainNibFile"))->str(), "MainMenu");
  EXPECT_EQ(lp::as<NSString>(info->objectForKey("helpURL"))->str(), "https://example.org/aurora");

  const fs::path executable = app / "Contents/Linux/Aurora";
  EXPECT_EQ(readBytes(executable.string()), readBytes(player_));
  EXPECT_EQ(fs::status(executable).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(readBytes((app / "Contents/Resources/MainMenu.plist").string()),
            lp::authoring::defaultInterfaceFileBytes());
  EXPECT_EQ(readText((app / "Contents/PlugIns/Glow.plugin/Contents/Linux/Glow.so").string()), "not really a library");
  EXPECT_EQ(readText((app / "Contents/Resources/midi.plist").string()), map);

  // The player's own reading of the stub: the bundle found by path, the
  // composition built, the options parsed.
  NSBundle::setMainBundlePathForTesting(app.string());
  Ref<NSString> stub = lp::stub::stubPath();
  ASSERT_TRUE(stub);
  // (The player links the framework whole and finds the class by name;
  // naming it here links it into the test.)
  Class compositionClass = QCComposition::classObject();
  const auto builder = reinterpret_cast<lp::framework::CompositionWithDataIMP>(
      method_getImplementation(class_getClassMethod(compositionClass, LP_SEL("compositionWithData:"))));
  ASSERT_TRUE(builder);
  lp::AutoreleaseScope pool;
  lp::stub::StubContents contents = lp::stub::readStub(stub, builder, compositionClass);
  NSBundle::setMainBundlePathForTesting(nullptr);
  EXPECT_TRUE(lp::as<QCComposition>(contents.composition.get()));
  ASSERT_TRUE(contents.options);
  EXPECT_EQ(lp::as<NSString>(contents.options->objectForKey("name"))->str(), "Aurora");
  EXPECT_TRUE(lp::boolValue(contents.options->objectForKey("net.morvane.lw.borderless")));
  EXPECT_EQ(lp::intValue(contents.options->objectForKey("net.morvane.lw.width")), 320);
}

TEST_F(Tool, ThePlayerGoesInStrippedUnlessDebugAndTheIconWithIt) {
  const std::string real = builtToolPath("lumenplay");
  if (!fs::exists(real)) GTEST_SKIP() << "the player is not built at " << real;
  folder_.write("gen.fs", "/*{\"ISFVSN\": \"2\"}*/\nvoid main() { gl_FragColor = vec4(1.0); }\n");
  const std::vector<std::uint8_t> png =
      lp::encodePng(lp::RasterImage{2, 2, std::vector<std::uint8_t>(16, 200)}).value();
  folder_.write("logo.png", std::string(png.begin(), png.end()));

  ToolRun run = lwpack({"gen.fs", "-o", "Small.app", "--player", real, "--icon", "logo.png"}, false);
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path app = folder_.path() / "Small.app";
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(app)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  // A trivial shader's bundle stays small: the player without its symbols
  // (a sanitizer build's player is large however it is stripped).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(total, 5u << 20);
#endif
  EXPECT_LT(fs::file_size(app / "Contents/Linux/Small"), fs::file_size(real));
  EXPECT_EQ(readBytes((app / "Contents/Resources/logo.png").string()), png);
  EXPECT_EQ(lp::as<NSString>(plistAt((app / "Contents/Info.plist").string())->objectForKey("CFBundleIconFile"))->str(),
            "logo.png");

  run = lwpack({"gen.fs", "-o", "Debug.app", "--player", real, "--debug"}, false);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fs::file_size(folder_.path() / "Debug.app/Contents/Linux/Debug"), fs::file_size(real));

  // An icon that is no image is refused in one line, and nothing is made.
  folder_.write("notes.png", "not a picture");
  run = lwpack({"gen.fs", "-o", "Bad.app", "--icon", "notes.png"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("the icon notes.png is no image the player can show"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  EXPECT_FALSE(fs::exists(folder_.path() / "Bad.app"));
}

TEST_F(Tool, APortableBundleCarriesThePlayersLibrariesButNotTheSystems) {
  const std::string real = builtToolPath("lumenplay");
  if (!fs::exists(real)) GTEST_SKIP() << "the player is not built at " << real;
  folder_.write("gen.fs", "/*{\"ISFVSN\": \"2\"}*/\nvoid main() { gl_FragColor = vec4(1.0); }\n");
  ToolRun run = lwpack({"gen.fs", "-o", "Kiosk.app", "--player", real, "--portable"}, false);
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path frameworks = folder_.path() / "Kiosk.app/Contents/Frameworks";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(frameworks)) {
    // A file under the name the loader looks for, not a link out of the
    // bundle.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry.path()))) << entry.path();
    names.push_back(entry.path().filename().string());
  }
  const auto has = [&](const std::string& prefix) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(prefix); });
  };
  // The player's own libraries and one only a library of them needs.
  for (const char* wanted :
       {"libSDL2-2.0.so.0", "liblua5.4.so.0", "libplist-2.0.so.3", "libavcodec.so.", "liblo.so."}) {
    EXPECT_TRUE(has(wanted)) << wanted;
  }
  EXPECT_TRUE(has("libswresample.so.")) << "what libavcodec needs goes along";
  for (const char* system :
       {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1", "libGL.so.1", "libEGL.so.1", "libOpenGL.so.0",
        "libX11.so.6", "libxcb.so.1", "libasound.so.2", "libpulse.so.0", "ld-linux"}) {
    EXPECT_FALSE(has(system)) << system;
  }
  // The library itself where the loader's answer is a link to it.
  for (const lp::lwpack::CarriedLibrary& library : lp::lwpack::librariesToCarry(real)) {
    if (library.name != "libSDL2-2.0.so.0") continue;
    EXPECT_TRUE(fs::is_symlink(library.source)) << library.source << " (Debian installs the name as a link)";
    EXPECT_EQ(fs::file_size(frameworks / library.name), fs::file_size(fs::canonical(library.source)));
  }

  // A player that does not look in its bundle for libraries cannot be made
  // portable; nothing is made.
  run = lwpack({"gen.fs", "-o", "Plain.app", "--player", "/bin/true", "--portable"}, false);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("does not look for libraries in its bundle"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(folder_.path() / "Plain.app"));
}

TEST(PortableLibraries, TheSystemKeepsItsCLibraryDriversDisplayAndSoundLibraries) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"libc.so.6", true},          {"ld-linux-x86-64.so.2", true}, {"libGLX_mesa.so.0", true},
      {"libX11-xcb.so.1", true},    {"libxcb-shm.so.0", true},      {"libpulsecommon-16.1.so", true},
      {"libdrm_amdgpu.so.1", true}, {"libstdc++.so.6", true},       {"libSDL2-2.0.so.0", false},
      {"libx264.so.164", false},    {"libxvidcore.so.4", false},    {"liblua5.4.so.0", false},
      {"libcrypto.so.3", true},     {"libcrypt-extra.so.1", false}, {"libGLEW.so.2.2", false}};
  for (const auto& [name, system] : cases) EXPECT_EQ(lp::lwpack::staysTheSystems(name), system) << name;
}

TEST_F(Tool, InstallAutostartAndTheUserUnitStartTheBundleWhereverItLies) {
  folder_.write("gen.fs", "/*{\"ISFVSN\": \"2\"}*/\nvoid main() { gl_FragColor = vec4(1.0); }\n");
  const std::vector<std::uint8_t> png = lp::encodePng(lp::RasterImage{2, 2, std::vector<std::uint8_t>(16, 9)}).value();
  folder_.write("logo.png", std::string(png.begin(), png.end()));
  setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
  // A folder a shell or a key file would misread: a space, a percent, a
  // dollar and a quote.
  fs::create_directories(folder_.path() / "my 100% $\"kiosks\"");
  const ToolRun run = lwpack({"gen.fs", "-o", "my 100% $\"kiosks\"/Wall.app", "--name", "Wall Piece", "--icon",
                              "logo.png", "--install", "--autostart", "--systemd-user"});
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string id = "net.morvane.lw.app.Wall-Piece";
  const std::string program = (folder_.path() / "my 100% $\"kiosks\"/Wall.app/Contents/Linux/Wall Piece").string();
  ASSERT_TRUE(fs::exists(folder_.path() / "my 100% $\"kiosks\"/Wall.app/Contents/Linux/Wall Piece")) << run.err;

  const std::string entry = readText(folder_ / ("data/applications/" + id + ".desktop"));
  EXPECT_NE(entry.find("Name=Wall Piece\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("StartupWMClass=Wall Piece\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Icon=" + id + "\n"), std::string::npos) << entry;
  EXPECT_EQ(readBytes(folder_ / ("data/icons/hicolor/256x256/apps/" + id + ".png")), png);
  // Quoted, % doubled, $ and " escaped, the escapes' backslashes doubled.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '$') quoted += "\\\\";
    if (c == '%') quoted += '%';
    quoted += c;
  }
  EXPECT_NE(entry.find("Exec=" + quoted + "\"\n"), std::string::npos) << entry;
  const std::string autostart = readText(folder_ / ("config/autostart/" + id + ".desktop"));
  EXPECT_NE(autostart.find("Exec=" + quoted + "\"\n"), std::string::npos) << autostart;

  const std::string unit = readText(folder_ / ("config/systemd/user/" + id + ".service"));
  std::string unitQuoted = "\"";
  for (char c : program) {
    if (c == '"') unitQuoted += '\\';
    if (c == '%' || c == '$') unitQuoted += c;
    unitQuoted += c;
  }
  EXPECT_NE(unit.find("ExecStart=" + unitQuoted + "\"\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("WantedBy=graphical-session.target\n"), std::string::npos) << unit;
}

TEST_F(Tool, APlugInsLinkedLibraryGoesInAsAFile) {
  // A plug-in as a build leaves it: its library a link into the build folder.
  folder_.write("comp.qtz", kComposition);
  folder_.write("build/Glow.so", "the library itself");
  folder_.write("Glow.plugin/Contents/Info.plist", "<plist/>");
  fs::create_directories(folder_.path() / "Glow.plugin/Contents/Linux");
  fs::create_symlink(folder_.path() / "build/Glow.so", folder_.path() / "Glow.plugin/Contents/Linux/Glow.so");
  folder_.write("Lens.plugin/Contents/Info.plist", "<plist/>");
  folder_.write("build/Linux/Lens.so", "another library");
  fs::create_symlink(folder_.path() / "build/Linux", folder_.path() / "Lens.plugin/Contents/Linux");
  const ToolRun run = lwpack({"comp.qtz", "-o", "Lit.app", "--plugin", "Glow.plugin", "--plugin", "Lens.plugin"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"Glow", "Lens"}) {
    const fs::path plugin = folder_.path() / "Lit.app/Contents/PlugIns" / (std::string(name) + ".plugin");
    for (const fs::path& p : {plugin / "Contents/Linux", plugin / "Contents/Linux" / (std::string(name) + ".so")}) {
      EXPECT_FALSE(fs::is_symlink(p)) << p;
    }
  }
  EXPECT_EQ(readText((folder_.path() / "Lit.app/Contents/PlugIns/Glow.plugin/Contents/Linux/Glow.so").string()),
            "the library itself");
  EXPECT_EQ(readText((folder_.path() / "Lit.app/Contents/PlugIns/Lens.plugin/Contents/Linux/Lens.so").string()),
            "another library");
}

TEST_F(Tool, ExtractGivesBackTheCompositionInItsOwnFormat) {
  const std::string xml = folder_.write("comp.qtz", kComposition);
  const std::vector<std::uint8_t> binary = binaryOf(xml);
  folder_.write("bin.qtz", std::string(binary.begin(), binary.end()));
  for (const char* input : {"comp.qtz", "bin.qtz"}) {
    SCOPED_TRACE(input);
    const std::vector<std::uint8_t> original = readBytes(folder_ / input);
    ASSERT_EQ(lwpack({input, "-o", "Plain.app", "--force"}).status, 0);
    // The stub is scrambled on disk, and unscrambles to the very file.
    std::vector<std::uint8_t> stored = readBytes(folder_ / "Plain.app/Contents/Resources/.stub.qtz");
    EXPECT_NE(stored, original);
    applyStubKeystream(stored.data(), static_cast<std::uint32_t>(stored.size()));
    EXPECT_EQ(stored, original);
    ASSERT_EQ(lwpack({"--extract", "Plain.app", "-o", "back.qtz", "--force"}, false).status, 0);
    EXPECT_EQ(readBytes(folder_ / "back.qtz"), original);

    // With an option written in, the file is rewritten in the same format.
    ASSERT_EQ(lwpack({input, "-o", "Set.app", "--force", "--set", "net.morvane.lw.screen=2"}).status, 0);
    const ToolRun out = lwpack({"--extract", "Set.app", "-o", "-"}, false);
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out.starts_with("bplist"), std::string(input) == "bin.qtz");
    Ref<NSDictionary> extracted = plistAt(folder_.write("set.qtz", out.out));
    ASSERT_TRUE(extracted);
    EXPECT_EQ(lp::intValue(extracted->objectForKey("net.morvane.lw.screen")), 2);
    EXPECT_TRUE(extracted->objectForKey("rootPatch")->isEqual(plistAt(xml)->objectForKey("rootPatch")));
  }
}

TEST_F(Tool, TheSameInputsGiveTheSameBytes) {
  folder_.write("gen.fs", kShader);
  folder_.write("s.lua", "function main(inputs) return {} end\n");
  folder_.write("comp.qtz", kComposition);
  const std::vector<std::vector<std::string>> commands = {
      {"gen.fs", "--script", "s.lua", "--protocol", "--set", "net.morvane.lw.parameters=1"},
      {"comp.qtz", "--name", "Same", "--info", "CFBundleVersion=3"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    std::map<std::string, std::vector<std::uint8_t>> first;
    for (const char* where : {"one", "two"}) {
      fs::create_directories(folder_.path() / where);
      std::vector<std::string> args = command;
      args.push_back("-o");
      args.push_back(std::string(where) + "/Same.app");
      ASSERT_EQ(lwpack(args).status, 0);
      const auto contents = treeContents(folder_.path() / where / "Same.app");
      if (first.empty()) {
        first = contents;
      } else {
        EXPECT_EQ(contents, first);
      }
      fs::remove_all(folder_.path() / where);
    }
  }
}

TEST_F(Tool, ForceReplacesAnExistingBundleOnlyWithACompleteOne) {
  folder_.write("comp.qtz", kComposition);
  folder_.write("gen.fs", kShader);
  ASSERT_EQ(lwpack({"comp.qtz", "-o", "Demo.app"}).status, 0);
  const auto before = treeContents(folder_.path() / "Demo.app");

  // A run that fails part-way through writing leaves the old bundle alone.
  fs::create_directories(folder_.path() / "Broken.plugin");
  ASSERT_EQ(::mkfifo((folder_ / "Broken.plugin/pipe").c_str(), 0644), 0);
  const ToolRun failed = lwpack({"gen.fs", "-o", "Demo.app", "--force", "--plugin", "Broken.plugin"});
  EXPECT_NE(failed.status, 0);
  EXPECT_TRUE(failed.err.starts_with("lwpack: ")) << failed.err;
  EXPECT_EQ(treeContents(folder_.path() / "Demo.app"), before);

  ASSERT_EQ(lwpack({"gen.fs", "-o", "Demo.app", "--force"}).status, 0);
  EXPECT_NE(treeContents(folder_.path() / "Demo.app"), before);
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"Broken.plugin", "Demo.app", "comp.qtz", "gen.fs", "player"}));
}

TEST_F(Tool, EveryRefusalIsOneLineAndLeavesNothingBehind) {
  folder_.write("comp.qtz", kComposition);
  folder_.write("plain.fs", "float level() { return 1.0; }\n");
  folder_.write("notes.txt", "just some words\n");
  folder_.write("broken.fs", "/*{\"INPUTS\": [}*/\nvoid main() {}\n");
  folder_.write("bad.lua", "function main(\n");
  folder_.write("list.plist", "<plist version=\"1.0\"><array/></plist>");
  folder_.write("map.plist",
                "<plist version=\"1.0\"><array><dict><key>key</key><string>level</string>"
                "<key>note</key><integer>60</integer><key>channel</key><integer>0</integer></dict></array></plist>");
  folder_.write("lost.qtz",
                "<plist version=\"1.0\"><dict><key>rootPatch</key><dict><key>nodes</key><array><dict>"
                "<key>class</key><string>ISF</string><key>path</key><string>lost.fs</string>"
                "</dict></array></dict></dict></plist>");
  fs::create_directories(folder_.path() / "folder.qtz");
  fs::create_directories(folder_.path() / "Pipe.plugin");
  ASSERT_EQ(::mkfifo((folder_ / "Pipe.plugin/fifo").c_str(), 0644), 0);
  folder_.write("Bare.plugin/Contents/Info.plist", "<plist/>");
  folder_.write("Far.plugin/Contents/Info.plist",
                "<plist><dict><key>CFBundleExecutable</key><string>/usr/lib/far.so</string></dict></plist>");
  // Bundles to extract from: random bytes and a FIFO as the stub.
  folder_.write("Noise.app/Contents/Resources/.stub.qtz", std::string("\x93\x11<\xfe<<\x02 random <<<<"));
  fs::create_directories(folder_.path() / "Fifo.app/Contents/Resources");
  ASSERT_EQ(::mkfifo((folder_ / "Fifo.app/Contents/Resources/.stub.qtz").c_str(), 0644), 0);
  const std::vector<std::string> untouched = folder_.names();

  struct Case {
    std::vector<std::string> args;
    const char* reason;
    bool withPlayer = true;
    int status = 1;  // 2: a command line lwpack cannot mean
  } cases[] = {
      {{"missing.qtz", "-o", "Out.app"}, "cannot read the input missing.qtz"},
      {{"folder.qtz", "-o", "Out.app"},
       "folder.qtz is no Shadertoy program (Shadertoy: the folder folder.qtz has no image.glsl)"},
      {{"plain.fs", "-o", "Out.app"}, "no ISF shader"},
      {{"broken.fs", "-o", "Out.app"}, "broken.fs is not a usable ISF shader: "},
      {{"notes.txt", "-o", "Out.app"}, "no composition"},
      {{"list.plist", "-o", "Out.app"}, "no composition"},
      {{"lost.qtz", "-o", "Out.app"}, "the ISF patch of the composition: cannot read the shader"},
      {{"comp.qtz", "-o", "Out.app", "--set", "width"}, "--set wants KEY=VALUE", true, 2},
      {{"comp.qtz", "-o", "Out.app", "--set", "rootPatch=1"}, "rootPatch", true, 2},
      {{"comp.qtz", "-o", "Out.app", "--script", "bad.lua"}, "already a composition"},
      {{"--script", "bad.lua", "-o", "Out.app"}, "bad.lua:"},
      {{"comp.qtz", "-o", "Out.app", "--frobnicate"}, "unknown option --frobnicate", true, 2},
      {{"comp.qtz", "-o", "Out.app", "--plugin", "Nowhere.plugin"}, "no plug-in bundle"},
      {{"comp.qtz", "-o", "Out.app", "--midi-map", "map.plist"}, "MIDI map: entry 1: \"channel\" should be 1 to 16"},
      {{"comp.qtz", "-o", "Out.app", "--midi-map", "notes.txt"}, "MIDI map: notes.txt is no property list"},
      {{"comp.qtz", "-o", "Out.app", "--midi-map", "none.plist"}, "MIDI map: cannot read none.plist"},
      {{"comp.qtz", "-o", "Out.app", "--plugin", "Pipe.plugin"}, "cannot copy"},
      {{"comp.qtz", "-o", "Out.app", "--plugin", "Bare.plugin"}, "has no library Contents/Linux/Bare.so"},
      {{"comp.qtz", "-o", "Out.app", "--plugin", "Far.plugin"}, "its CFBundleExecutable \"/usr/lib/far.so\""},
      {{"comp.qtz", "-o", "Out.app", "--player", "no-player"}, "no player at no-player", false},
      {{"comp.qtz", "-o", "Out.app", "--player", "notes.txt"}, "notes.txt is not a program", false},
      {{"--extract", "Noise.app", "-o", "x.qtz"}, "neither a binary nor a well-formed XML", false},
      {{"--extract", "Fifo.app", "-o", "x.qtz"}, "it is a FIFO, not a regular file", false},
      {{"comp.qtz", "-o", "nowhere/Out.app"}, "does not exist"},
      {{"--extract", "comp.qtz", "-o", "x.qtz"}, "no bundle at comp.qtz", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " ... " + c.reason);
    const ToolRun run = lwpack(c.args, c.withPlayer);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(run.err.starts_with("lwpack: ")) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folder_.names(), untouched);
  }
}

TEST_F(Tool, AnExistingBundleOrFileIsKeptWithoutForce) {
  folder_.write("comp.qtz", kComposition);
  ASSERT_EQ(lwpack({"comp.qtz", "-o", "Demo.app"}).status, 0);
  const auto before = treeContents(folder_.path() / "Demo.app");
  const ToolRun again = lwpack({"comp.qtz", "-o", "Demo.app", "--name", "Other"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "lwpack: Demo.app already exists (--force replaces it)\n");
  EXPECT_EQ(treeContents(folder_.path() / "Demo.app"), before);

  folder_.write("keep.qtz", "mine");
  EXPECT_EQ(lwpack({"--extract", "Demo.app", "-o", "keep.qtz"}, false).status, 1);
  EXPECT_EQ(readText(folder_ / "keep.qtz"), "mine");
}

TEST_F(Tool, RefusesOptionKeysAndValuesThePlayerCannotMean) {
  folder_.write("comp.qtz", kComposition);
  const std::vector<std::string> untouched = folder_.names();
  struct Case {
    std::vector<std::string> set;
    const char* message;
  } cases[] = {
      {{"--set", "width=800"}, "unknown option key \"width\" (did you mean \"net.morvane.lw.width\"?)"},
      {{"--set", "net.morvane.lw.fulscreen=true"},
       "unknown option key \"net.morvane.lw.fulscreen\" (the keys are listed in --help)"},
      {{"--set", "net.morvane.lw.escToexit=true"},
       "unknown option key \"net.morvane.lw.escToexit\" (did you mean \"net.morvane.lw.escToExit\"?)"},
      {{"--set", "net.morvane.lw.heigth=300"},
       "unknown option key \"net.morvane.lw.heigth\" (did you mean \"net.morvane.lw.height\"?)"},
      {{"--set", "net.morvane.lw.width=wide"}, "net.morvane.lw.width takes a number, not \"wide\""},
      {{"--set", "net.morvane.lw.resizable=yes"},
       "net.morvane.lw.resizable takes a boolean (true or false), not \"yes\""},
      {{"--set", "net.morvane.lw.screen=1.5"}, "net.morvane.lw.screen takes an integer, not \"1.5\""},
      {{"--set", "net.morvane.lw.parameters=4294967296"},
       "net.morvane.lw.parameters takes an integer, not \"4294967296\""},
      {{"--set-string", "net.morvane.lw.width=640"},
       "net.morvane.lw.width takes a number; --set-string stores text (use --set)"},
      {{"--set", "net.morvane.lw.width"}, "--set wants KEY=VALUE, not \"net.morvane.lw.width\""},
      {{"--set=width"}, "--set wants KEY=VALUE, not \"width\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set.back());
    std::vector<std::string> args = {"comp.qtz", "-o", "Out.app"};
    args.insert(args.end(), c.set.begin(), c.set.end());
    const ToolRun run = lwpack(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string("lwpack: ") + c.message + "\n");
    EXPECT_EQ(folder_.names(), untouched);
  }
  // What the table takes, each kind once, packs.
  const ToolRun good = lwpack({"comp.qtz", "-o", "Good.app", "--set", "net.morvane.lw.width=640.5", "--set",
                               "net.morvane.lw.resizable=true", "--set", "net.morvane.lw.screen=-1", "--set",
                               "net.morvane.lw.autosaveName=42", "--set", "name=2024"});
  ASSERT_EQ(good.status, 0) << good.err;
  Ref<NSDictionary> stored = plistAt(folder_.write("x.qtz", lwpack({"--extract", "Good.app", "-o", "-"}, false).out));
  EXPECT_TRUE(lp::as<NSString>(stored->objectForKey("net.morvane.lw.autosaveName")));
  EXPECT_TRUE(lp::as<NSString>(stored->objectForKey("name")));
  EXPECT_EQ(lp::intValue(stored->objectForKey("net.morvane.lw.screen")), -1);
}

TEST_F(Tool, AShaderThatDoesNotCompileIsRefusedWithItsLine) {
  folder_.write("bad.fs",
                "/*{\"INPUTS\": [{\"NAME\": \"level\", \"TYPE\": \"float\"}]}*/\n"
                "void main() {\n"
                "  gl_FragColor = vec4(level);\n"
                "  undeclaredName = 1.0;\n"
                "}\n");
  const ToolRun run = lwpack({"bad.fs", "-o", "Bad.app"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("lwpack: a shader does not compile")) << run.err;
  EXPECT_NE(run.err.find("patch 'shader' (ISF)"), std::string::npos) << run.err;
  // Mesa writes "0:<line>(<column>)": the line of the file, not of the
  // source the player generates around it.
  EXPECT_NE(run.err.find("0:4("), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("undeclaredName"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(folder_ / "Bad.app"));
  // --no-check packs it all the same.
  EXPECT_EQ(lwpack({"bad.fs", "-o", "Bad.app", "--no-check"}).status, 0);
}

TEST_F(Tool, AStubThatWasCutShortIsNotExtracted) {
  folder_.write("comp.qtz", kComposition);
  ASSERT_EQ(lwpack({"comp.qtz", "-o", "Demo.app"}).status, 0);
  const std::string stub = folder_ / "Demo.app/Contents/Resources/.stub.qtz";
  const std::vector<std::uint8_t> bytes = readBytes(stub);
  folder_.write("Demo.app/Contents/Resources/.stub.qtz", std::string(bytes.begin(), bytes.end() - 1));
  const ToolRun run = lwpack({"--extract", "Demo.app", "-o", "x.qtz"}, false);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("does not unscramble into a composition"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(folder_ / "x.qtz"));
}

}  // namespace
