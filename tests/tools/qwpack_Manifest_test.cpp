// The content build's manifest against the names the game looks up: every image, font, texture,
// material, preset, package, file, entity type, camera animation, effect preset, sound, music track and
// string key the program asks for by name is one the build made, and every package it builds is loaded.
// A second build that finds everything current writes the same manifest, and every language holds every
// key of the English table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support_Files.h"
#include "tests/support/support_TempDir.h"
#include "tools/qwpack/qwpack_ContentBuild.h"

namespace {

namespace fs = std::filesystem;

// Who asks for a name, and the manifest lines ("<kind> <name>[ <package>]") it needs.
struct Wanted {
  // Only labels the failure message, so a missing name can be traced to the part of the game that
  // needs it. It is never compared with the manifest.
  const char* user;
  // Each entry is looked up as a whole manifest line. The kind, the spacing and the package must
  // all match, so an asset that moves to another package fails here even though it is still built.
  std::vector<std::string> lines;
};

// Builds an unbroken run of names with both ends included, padding numbers below ten with one
// zero. With head "image bg.", 1 to 40 and tail " QW-Images" it gives "image bg.01 QW-Images" up
// to "image bg.40 QW-Images". The tail must bring its own leading space, and a from above to gives
// an empty list.
std::vector<std::string> manifest_numbered(const std::string& head, int from, int to, const std::string& tail = "")
{
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(head + (i < 10 ? "0" : "") + std::to_string(i) + tail);
  return out;
}

// The table is kept by hand, so a name the game newly asks for is checked only once its line is
// added here. Regular families of names are generated after the literal table instead of being
// spelled out.
std::vector<Wanted> wanted_names()
{
  // The line's shape depends on its kind. "record" lines carry a class, a name and a package;
  // "image", "material" and "preset" lines carry a name and a package; "entity" and "file" lines
  // end after the name, with no package.
  std::vector<Wanted> w = {
      {"start-up packages",
       {"record LuaScript boot QW-Base", "record MaterialSet3 engine CommonMaterials", "record MaterialSet3 pipeline QW-Pipeline",
        "record MaterialSet3 base QW-Base", "record ShaderSet tint QW-Base", "record StaticScene3 w01-straight QW-World01", "record StaticScene3 zone-straight QW-Zone"}},
      {"the mission's sky and streaks",
       {"record StaticMesh3 sky-dome QW-Common", "record StaticMesh3 flow-fx QW-Common", "material Sky QW-Base",
        "material flow QW-Base", "preset Sky/SkyDefault QW-Base", "preset Sky/sky QW-Base", "preset flow/flow-fx QW-Base",
        "record ShaderSet Sky QW-Base", "record ShaderSet flow QW-Base", "record Texture3 sky-default QW-Base",
        "record Texture3 fx-2 QW-Base"}},
      {"the zone's towers", {"material tower QW-Base", "preset tower/greeble.base QW-Base", "record ShaderSet tower QW-Base"}},
      {"the render pipeline",
       {"material rp.shading QW-Pipeline", "material rp.ssao QW-Pipeline", "material rp.blur QW-Pipeline",
        "material rp.post-effect QW-Pipeline", "material rp.decal QW-Pipeline", "record Texture3 null QW-Pipeline",
        "record Texture3 noise QW-Pipeline", "record Texture3 grain QW-Pipeline", "record Texture3 lut32-neutral QW-Pipeline",
        "record Texture3 sky-01--irradiance QW-Pipeline", "file config/v3indirect--shading-param.tc"}},
      {"the world materials", {"material mesh CommonMaterials", "material skinned CommonMaterials", "material particle CommonMaterials",
                               "material billboard CommonMaterials"}},
      {"fonts", {"record Font2 ui Fonts", "record Font2 celestial Fonts", "record Font2 zhs Fonts", "record Font2 ja Fonts",
                 "file fonts/LICENSE-DejaVu.txt", "file fonts/LICENSE-WenQuanYi-Micro-Hei-Apache-2.0.txt"}},
      {"the theme and the HUD",
       {"image ui.button-corner QW-Images", "image ui.checkmark QW-Images", "image ui.arrow-left QW-Images",
        "image ui.icon-fuel QW-Images", "image ui.icon-portal QW-Images", "image ui.tutor QW-Images", "image ui.bg QW-Images",
        "image ui.world-thumb QW-Images", "image hud.capsule-horz QW-Images", "image hud.portal QW-Images",
        "image hud.warning QW-Images", "image hud.frame0__left_top QW-Images", "image hud.cell0 QW-Images",
        "image ui-char01.portrait QW-Images", "image ui-char02.portrait QW-Images", "image ui-world01.thumbnail QW-Images",
        "image ui-zone.thumbnail QW-Images", "record Texture3 stone_white QW-Images"}},
      {"the ships",
       {"record SkeletalMesh3 ship01 QW-Char01", "record MeshSkeleton ship01-skel QW-Char01", "record SkeletalMesh3 ship02 QW-Char02",
        "record Animation2 ship-run QW-Common", "record Animation2 ship-damage QW-Common"}},
      {"entity types the mission, the course and the behaviours spawn",
       {"entity Rock01", "entity Rock02", "entity ThrownRock01", "entity ThrownRock02", "entity RockLauncher",
        "entity RollingStone", "entity FuelSmall", "entity Fuel", "entity FuelLarge", "entity PickupPowerSmall",
        "entity PickupPower", "entity PickupPowerLarge", "entity PickupPowerDark", "entity fx.FuelLoss", "entity fx.Dodge",
        "entity fx.WallHit", "entity fx.RockHit", "entity fx.AsteroidHit", "entity fx.SpireHit", "entity Proximity",
        "entity Key", "entity KeySpawner", "entity Portal", "entity PortalSpawner", "entity rb.TechCube01",
        "entity TechSpawner", "entity f1.SpireShot", "entity f1.BogSpire", "entity d5.spire", "entity c1.GolemStep",
        "entity Missile0", "entity Golem", "entity Dolem", "entity Demon19", "entity Bot", "entity Drift", "entity f1.Bog",
        "entity BogBase", "entity BogTurret", "entity Turret", "entity PlayerLight", "entity fx.HitDecal", "file config/part/bhv--fadeout.tc"}},
      {"the monsters' bodies and clips",
       {"record SkeletalMesh3 golem QW-Common", "record SkeletalMesh3 demon19 QW-Common", "record SkeletalMesh3 bog QW-Common",
        "record SkeletalMesh3 bot QW-Common", "record SkeletalMesh3 turret QW-Common", "record Animation2 golem.walk QW-Common",
        "record Animation2 golem.idle QW-Common", "record Animation2 golem.punch QW-Common",
        "record Animation2 demon19.descend QW-Common", "record Animation2 demon19.idle QW-Common"}},
      {"camera animations",
       {"file config/camera/player-hitfall.1.tcs", "file config/camera/player-outfall.1.tcs",
        "file config/camera/player-hit.enemy-bullet.tcs", "file config/camera/player-hit.obstacle.tcs",
        "file config/camera/player-hit.ground.tcs", "file config/camera/golem-step.tcs", "file config/camera/rock-hit.tcs"}},
      {"sounds",
       {"record AudioBuffer engine-main QW-Audio", "record AudioBuffer engine-down QW-Audio", "record AudioBuffer engine-turn QW-Audio",
        "record AudioBuffer proximity QW-Audio", "record AudioBuffer fall QW-Audio", "record AudioBuffer golem-step QW-Audio",
        "record AudioBuffer key-pickup QW-Audio", "record AudioBuffer key-unlock QW-Audio", "record AudioBuffer key-unlock-portal QW-Audio",
        "record AudioBuffer wrong-one QW-Audio", "record AudioBuffer fuel-warning-loop QW-Audio", "record AudioBuffer score-inc QW-Audio",
        "record AudioBuffer ui--sel-change QW-Audio", "record AudioBuffer ui--activate QW-Audio"}},
      {"music", {"file music/original-menu.ogg", "file music/original-level.ogg", "file music/drift-menu.ogg", "file music/drift-level.ogg"}},
      {"texts", {"file text/changelog.txt", "file text/GUI-buttons-keyboard.inf", "file text/GUI-buttons-X360.inf",
                 "file text/GUI-buttons-DualShock.inf"}},
      {"levels and tuning",
       {"file config/param.tc", "file level/w01-arcade.tc", "file level/w01-challenge.tc", "file level/w01-zen.tc",
        "file level/w01-darkflight.tc", "file level/zone-01.tc", "file level/zone-02.tc", "file level/zone-03.tc",
        "file level/level--gb-00.tc"}},
  };
  Wanted letters{"the key letters and the backgrounds", {}};
  // The std::string wrapper is needed: adding a char to a bare literal would move the pointer
  // instead of appending the letter. The loop gives 26 lines, from "image celestial.a QW-Images"
  // to "image celestial.z QW-Images".
  for (char c = 'a'; c <= 'z'; ++c) letters.lines.push_back(std::string("image celestial.") + c + " QW-Images");
  for (const std::string& b : manifest_numbered("image bg.", 1, 40, " QW-Images")) letters.lines.push_back(b);
  w.push_back(letters);
  Wanted debris{"the debris tower", {}};
  // These numbers have gaps, so they are listed as text rather than made by manifest_numbered,
  // which can only produce unbroken runs.
  for (const char* n : {"01", "03", "05", "11", "13", "15", "21", "23", "25"}) debris.lines.push_back(std::string("entity rb-debris-") + n);
  w.push_back(debris);
  Wanted keys{"string keys in every language", {}};
  // Seven languages times four keys gives 28 lines, such as "key GUI-EN MENU__TITLE". English is
  // included on purpose: the later comparison starts from the keys English has, so it could not
  // notice one missing from English itself.
  for (const char* lang : {"EN", "ES", "DE", "FR", "RU", "ZHS", "JA"})
    for (const char* k : {"MENU_LANGUAGE_NAME", "MENU__TITLE", "SCORE_MULTIPLIER", "IDS_LOADING"})
      keys.lines.push_back(std::string("key GUI-") + lang + " " + k);
  w.push_back(keys);
  return w;
}

// Returns the manifest as a set of whole lines, so the order of lines and any repeats play no part
// in later comparisons. Only the newline is stripped; a trailing space or carriage return would
// stay in the entry and make its lookup fail.
std::set<std::string> read_manifest(const fs::path& p)
{
  std::set<std::string> out;
  std::istringstream lines(support::read_file(p.string()));
  for (std::string l; std::getline(lines, l);) out.insert(l);
  return out;
}

class Manifest : public support::InTempDirTest {};

// One full build feeds all the checks: wanted names, then languages, then packages, then a repeat
// build. The builds use ASSERT because nothing after them makes sense without a manifest, while
// the name checks use EXPECT so that one run reports every missing name.
TEST_F(Manifest, EveryNameTheGameLooksUpIsMadeAndAnUpToDateBuildListsTheSame)
{
  qwpack::BuildOptions o;
  o.content_dir = TARNIS_CONTENT_DIR;
  // The output goes to the test's own temporary folder, so the first build finds no earlier
  // results there. The second build reuses the same options and so meets what the first one left.
  o.out_dir = tmp / "out";
  qwpack::BuildReport report;
  // Shows the first build error if there is one; the empty check keeps errors[0] from being read
  // on an empty list.
  ASSERT_TRUE(qwpack::build_content(o, &report)) << (report.errors.empty() ? "" : report.errors[0]);
  const fs::path file = fs::path(tmp / "out") / qwpack::ManifestName;
  const std::set<std::string> made = read_manifest(file);
  for (const Wanted& w : wanted_names())
    for (const std::string& l : w.lines) EXPECT_TRUE(made.count(l)) << w.user << ": \"" << l << "\" is not made";

  // Every key of the English table in each other language.
  std::set<std::string> english;
  // rfind with position 0 can match only at the start, so this is a prefix test. The prefix "key
  // GUI-EN " is 11 characters long, so substr(11) turns "key GUI-EN MENU__TITLE" into
  // "MENU__TITLE".
  for (const std::string& l : made)
    if (l.rfind("key GUI-EN ", 0) == 0) english.insert(l.substr(11));
  // Guards the loop below, which would pass without checking anything if no English keys were
  // found, for example after a change to the manifest's line format.
  EXPECT_GT(english.size(), 90u);
  // The comparison runs one way: a key that another language has and English lacks is not
  // reported.
  for (const char* lang : {"ES", "DE", "FR", "RU", "ZHS", "JA"})
    for (const std::string& k : english) EXPECT_TRUE(made.count(std::string("key GUI-") + lang + " " + k)) << lang << " " << k;

  // Nothing built goes unloaded: each package is one the program loads at start (by its name in the
  // application's sources, or the visual world's common materials) or one a character or world names.
  std::set<std::string> loaded = {"CommonMaterials"};
  // Accepts only letters, digits and hyphens between the quotes, so "QW-Base" matches while a
  // string with a dot, slash or space does not. Any such quoted word in the source is collected,
  // not just package names.
  const std::regex quoted("\"([A-Za-z0-9-]+)\"");
  // The App folder is found beside the content folder, through its parent. The content path must
  // not end in a slash, because parent_path would then remove only the slash.
  const std::string app = support::read_file((fs::path(TARNIS_CONTENT_DIR).parent_path() / "App/Game/qw_App.cpp").string());
  // The iterator points into the searched string, so app has to be a named variable that outlives
  // the loop. Group 1 is the word without its quotes.
  for (std::sregex_iterator m(app.begin(), app.end(), quoted), end; m != end; ++m) loaded.insert((*m)[1]);
  // Matches the exact spelling with one space on each side of the equals sign: package = "QW-Zone"
  // yields QW-Zone. A data file that spaces it differently would not count as naming its package.
  const std::regex package_key("package = \"([^\"]+)\"");
  // Looks only at the entries directly in the game folder; subfolders are not searched.
  for (const auto& e : fs::directory_iterator(fs::path(TARNIS_CONTENT_DIR) / "game")) {
    const std::string text = support::read_file(e.path().string());
    for (std::sregex_iterator m(text.begin(), text.end(), package_key), end; m != end; ++m) loaded.insert((*m)[1]);
  }
  std::set<std::string> packages;
  // The package is the last word of a record line, so "record Font2 ui Fonts" gives "Fonts". Other
  // kinds are skipped, since "file", "entity" and "key" lines end in something that is not a
  // package.
  for (const std::string& l : made)
    if (l.rfind("record ", 0) == 0) packages.insert(l.substr(l.rfind(' ') + 1));
  // As with the English keys, a minimum count keeps the next loop from passing on an empty set.
  EXPECT_GE(packages.size(), 10u);
  for (const std::string& p : packages) EXPECT_TRUE(loaded.count(p)) << "package " << p << " is built but never loaded";

  // Nothing to do the second time: the packages' names come from what the first build kept.
  qwpack::BuildReport again;
  ASSERT_TRUE(qwpack::build_content(o, &again));
  // The report's built list must not name this package again, which shows that the second run took
  // it as current.
  EXPECT_TRUE(std::find(again.built.begin(), again.built.end(), "QW-Common.tp2") == again.built.end());
  // Comparing whole sets catches lines lost as well as lines added by the second build.
  EXPECT_EQ(read_manifest(file), made);
}

} // namespace
