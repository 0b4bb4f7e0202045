#pragma once
// The content build: turns the sources under a content folder into what the program loads.
//
//   <content>/Quillwind-app.tc    the start-up file, checked and written beside the program
//   <content>/data/...            every file goes into the archive "Quillwind.tarc" under its path
//                                 relative to data/ ("text/GUI-EN.inf"); ".tc" and ".inf" files are
//                                 checked first
//   <content>/packages/<P>.tc     a listing of rc_Resource values; package "<P>.tp2" holds their records,
//                                 each made from its src_file (relative to packages/) by the recipe
//                                 kind of its class_id
//
// Each output is rebuilt only when one of its sources (or the tool) is newer than it, and is written
// under a temporary name and renamed, so a failed build leaves the previous output in place.
#include <string>
#include <vector>

namespace qwpack {

constexpr const char* ArchiveName = "Quillwind.tarc";
constexpr const char* StartupName = "Quillwind-app.tc";
// Beside the outputs: every name the build made, one "<kind> <name> [<package>]" a line, sorted. Kinds:
// "file" (an archive path), "entity" (an entity type of config/entity), "key" (a string table's key,
// "key GUI-EN MENU__PLAY"), "record" (a package's record, "record StaticMesh3 sky-dome QW-Common"),
// "image", "material" and "preset" (what an atlas or a material set holds).
constexpr const char* ManifestName = "content.manifest";

struct BuildOptions {
  std::string content_dir;
  std::string out_dir;
  // The start-up source under the content folder (a developer variant may take its place).
  std::string startup_source = StartupName;
  // "NAME VALUE" defines put in front of the start-up file's text ("#define NAME VALUE").
  std::vector<std::string> startup_defines;
  // Developer mode: a folder laid out as the archive, each file a link to its source and the music
  // built in place, which the program reads instead of the archive. Empty: none.
  std::string source_tree;
  // Files every output depends on besides its sources (the tool itself).
  std::vector<std::string> extra_inputs;
  bool force = false;
};

struct BuildReport {
  std::vector<std::string> built;       // output file names written
  std::vector<std::string> up_to_date;  // output file names left alone
  std::vector<std::string> removed;     // packages deleted because their listing is gone
  std::vector<std::string> errors;      // "file(line): error: ..." and the like
};

// False when any output failed; the outputs that could be built are written all the same.
bool build_content(const BuildOptions& options, BuildReport* report);
// Only the package of one listing (which may lie outside packages/), written as "<out>/<stem>.tp2".
bool build_package(const BuildOptions& options, const std::string& listing, BuildReport* report);

} // namespace qwpack
