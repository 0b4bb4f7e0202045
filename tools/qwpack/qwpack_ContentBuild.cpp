#include "tools/qwpack/qwpack_ContentBuild.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <cstring>

#include "Core/da_Attribute.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "resources/rc_ResourceDesc.h"
#include "tools/pack/pack_ArchiveWriter.h"
#include "tools/pack/pack_OggVorbis.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Tone.h"
#include "tools/qwpack/qwpack_GameData.h"
#include "tools/qwpack/qwpack_Recipes.h"

namespace fs = std::filesystem;

namespace qwpack {

namespace content_build_detail {

bool read_whole_file(const fs::path& p, std::string* out)
{
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *out = s.str();
  return !in.bad();
}

// The newest modification time among the files; a file that cannot be asked counts as new.
fs::file_time_type newest(const std::vector<fs::path>& files)
{
  fs::file_time_type t = fs::file_time_type::min();
  for (const fs::path& f : files) {
    std::error_code ec;
    fs::file_time_type ft = fs::last_write_time(f, ec);
    if (ec) return fs::file_time_type::max();
    t = std::max(t, ft);
  }
  return t;
}

bool up_to_date(const fs::path& output, const std::vector<fs::path>& inputs, bool force)
{
  if (force) return false;
  std::error_code ec;
  fs::file_time_type out_time = fs::last_write_time(output, ec);
  if (ec) return false;
  return out_time >= newest(inputs);
}

// Text configuration is checked by the engine's own parser, which names the file, line and column.
bool check_text_config(const fs::path& p, std::vector<std::string>* errors, DataTree* tree_out = nullptr)
{
  DataTree tree;
  DataParser parser;
  std::string name = p.string();
  if (parser.parse_file(name.c_str(), tree, DataParser::FormatText)) {
    if (tree_out) tree_out->swap(tree);
    return true;
  }
  std::string e = parser.last_error();
  while (!e.empty() && (e.back() == '\n' || e.back() == '\r')) e.pop_back();
  if (e.empty()) e = name + ": error: does not parse";
  errors->push_back(e);
  return false;
}

// String tables: "[Strings]", "IDI_STRINGCOUNT = <n>", then n entries 'ID = "text"'. The engine reads
// exactly n non-empty lines, so a count that does not match the entries loses texts silently.
bool check_string_table(const fs::path& p, const std::string& text, std::vector<std::string>* errors)
{
  std::string name = p.string();
  auto fail = [&](unsigned line, const std::string& what) {
    errors->push_back(name + "(" + std::to_string(line) + "): error: " + what);
    return false;
  };
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(at, end - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
    at = end + 1;
  }
  if (lines.empty() || lines[0].size() != 9 ||
      !std::equal(lines[0].begin(), lines[0].end(), "[Strings]",
                  [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); }))
    return fail(1, "expected \"[Strings]\"");
  unsigned wanted = 0;
  if (lines.size() < 2 || std::sscanf(lines[1].c_str(), "IDI_STRINGCOUNT = %u", &wanted) != 1)
    return fail(2, "expected \"IDI_STRINGCOUNT = <count>\"");
  unsigned entries = 0;
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty()) continue;
    size_t id = l.find_first_not_of(' ');
    size_t space = id == std::string::npos ? id : l.find(' ', id);
    if (id == std::string::npos || space == std::string::npos || l.find('"', space) == std::string::npos)
      return fail(unsigned(i + 1), "expected an entry 'IDENTIFIER = \"text\"'");
    ++entries;
  }
  if (entries != wanted)
    return fail(2, "IDI_STRINGCOUNT is " + std::to_string(wanted) + " but the file holds " + std::to_string(entries) +
                       " entries");
  return true;
}

// The keys of a string table, in file order.
std::vector<std::string> string_table_keys(const std::string& text)
{
  std::vector<std::string> keys;
  std::istringstream lines(text);
  std::string l;
  while (std::getline(lines, l)) {
    const size_t id = l.find_first_not_of(" \t");
    const size_t end = id == std::string::npos ? id : l.find_first_of(" \t=", id);
    if (end == std::string::npos || l[id] == '[' || l.find('"', end) == std::string::npos) continue;
    const std::string key = l.substr(id, end - id);
    if (key != "IDI_STRINGCOUNT") keys.push_back(key);
  }
  return keys;
}

// String tables named "<family>-<variant>.inf" in one folder are translations of each other ("GUI-EN",
// "GUI-DE"; "GUI-buttons-X360", "GUI-buttons-keyboard"): a key one of them has and another lacks would
// show its bare name to the players of that language, so every table of a family must hold every key.
bool check_string_families(const std::vector<std::pair<fs::path, std::string>>& tables, std::vector<std::string>* errors)
{
  std::map<std::string, std::vector<size_t>> families;
  for (size_t i = 0; i < tables.size(); ++i) {
    const fs::path& p = tables[i].first;
    const std::string stem = p.stem().string();
    const size_t dash = stem.rfind('-');
    if (dash == std::string::npos || dash == 0) continue;
    families[(p.parent_path() / stem.substr(0, dash)).string()].push_back(i);
  }
  bool ok = true;
  for (const auto& [family, members] : families) {
    if (members.size() < 2) continue;
    // Each key once, with the first table that has it, in the family's file order.
    std::map<std::string, size_t> owner;
    std::vector<std::vector<std::string>> keys;
    for (size_t m = 0; m < members.size(); ++m) {
      keys.push_back(string_table_keys(tables[members[m]].second));
      for (const std::string& k : keys.back()) owner.emplace(k, m);
      std::sort(keys.back().begin(), keys.back().end());
    }
    for (size_t m = 0; m < members.size(); ++m)
      for (const auto& [k, first] : owner) {
        if (std::binary_search(keys[m].begin(), keys[m].end(), k)) continue;
        errors->push_back(tables[members[m]].first.string() + ": error: key \"" + k + "\" is missing (" +
                          tables[members[first]].first.filename().string() + " has it)");
        ok = false;
      }
  }
  return ok;
}

std::string relative_name(const fs::path& file, const fs::path& base)
{
  return file.lexically_relative(base).generic_string();
}

// Every regular file under the folder, sorted by relative name so the archive does not depend on the
// order in which the disk lists them.
std::vector<fs::path> files_under(const fs::path& dir)
{
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) out.push_back(it->path());
  std::sort(out.begin(), out.end(),
            [&](const fs::path& a, const fs::path& b) { return relative_name(a, dir) < relative_name(b, dir); });
  return out;
}

bool ends_with(const std::string& s, const char* tail)
{
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

class Builder {
public:
  Builder(const BuildOptions& o, BuildReport* r) : _o(o), _r(r), _content(o.content_dir), _out(o.out_dir)
  {
    for (const std::string& e : o.extra_inputs) _extra.push_back(e);
  }

  bool run()
  {
    std::error_code ec;
    if (!fs::is_directory(_content, ec)) return fail(_o.content_dir + ": error: no such content folder");
    fs::create_directories(_out, ec);
    if (!fs::is_directory(_out, ec)) return fail(_o.out_dir + ": error: cannot create the output folder");
    bool ok = startup_file();
    ok &= archive();
    for (const fs::path& listing : files_under(_content / "packages"))
      if (listing.parent_path() == _content / "packages" && listing.extension() == ".tc") ok &= package(listing);
    remove_stale_packages();
    if (ok) ok &= write_manifest();
    return ok;
  }

  // One listing alone, for packages compiled into the program.
  bool run_one(const fs::path& listing)
  {
    std::error_code ec;
    fs::create_directories(_out, ec);
    if (!fs::is_directory(_out, ec)) return fail(_o.out_dir + ": error: cannot create the output folder");
    return package(listing);
  }

private:
  // For each package the build keeps the files its recipes read (".qwpack-deps/<package>.tp2", one a
  // line, relative to the content folder when inside it): the programs, fonts and material files its
  // descriptions name, which the up-to-date check then sees. A package without that list is built
  // again. The folder keeps them out of the cache's look-up of "<package>.*".
  static constexpr const char* DepsFolder = ".qwpack-deps";
  static fs::path deps_of(const fs::path& package)
  {
    return package.parent_path() / DepsFolder / package.filename();
  }

  // Beside it, the names the package holds ("<kind> <name> <package>" a line), for the manifest of an
  // up-to-date build.
  static fs::path names_of(const fs::path& package)
  {
    return package.parent_path() / DepsFolder / (package.filename().string() + ".names");
  }

  // Every name the build made, one "<kind> <name> [<package>]" a line, sorted: the archive's files, the
  // entity types of its configuration, the keys of each string file, and each package's records with
  // the images, materials and presets they hold. Written only when it changes.
  bool write_manifest()
  {
    std::sort(_manifest.begin(), _manifest.end());
    _manifest.erase(std::unique(_manifest.begin(), _manifest.end()), _manifest.end());
    std::string text;
    for (const std::string& l : _manifest) text += l + "\n";
    const fs::path out = _out / ManifestName;
    if (!_o.force && current_text_is(out, text)) return true;
    return write(out, text.data(), text.size());
  }

  // The names inside the archive's files that the game looks up: entity types and string keys.
  void archive_names(const std::string& entry, const std::string& ext, const std::string& bytes)
  {
    _manifest.push_back("file " + entry);
    if (ext == ".tc" && entry.rfind("config/entity/", 0) == 0) {
      DataTree tree;
      DataParser parser;
      if (!parser.parse_memory(bytes.data(), uint32_t(bytes.size()), tree, DataParser::FormatText, entry.c_str())) return;
      const DataNode* root = tree.root_node();
      for (uint32_t i = 0; root && i < root->child_count(); ++i) {
        const DataNode* n = root->child(i);
        const da::Attribute* type = n->find_attribute("type");
        if (std::strcmp(n->name(), "entity") == 0 && type && type->type() == da::typeString)
          _manifest.push_back(std::string("entity ") + type->get_string());
      }
    }
    if (ext == ".inf" && entry.rfind("text/", 0) == 0) {
      const std::string table = entry.substr(5, entry.size() - 9);
      for (const std::string& k : string_table_keys(bytes)) _manifest.push_back("key " + table + " " + k);
    }
  }

  bool read_deps(const fs::path& package, std::vector<fs::path>* inputs) const
  {
    std::string text;
    if (!read_whole_file(deps_of(package), &text)) return false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      fs::path p(line);
      inputs->push_back(p.is_absolute() ? p : _content / p);
    }
    return true;
  }

  void write_deps(const fs::path& package, std::vector<std::string> reads)
  {
    std::string text;
    const fs::path base = _content.lexically_normal();
    for (std::string& r : reads) {
      fs::path p = fs::path(r).lexically_normal();
      fs::path rel = p.lexically_relative(base);
      bool inside = !rel.empty() && *rel.begin() != "..";
      std::error_code ec;
      r = inside ? rel.generic_string() : fs::absolute(p, ec).generic_string();
    }
    std::sort(reads.begin(), reads.end());
    reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
    for (const std::string& r : reads) text += r + "\n";
    std::error_code ec;
    fs::create_directories(deps_of(package).parent_path(), ec);
    if (!pack::save_file_atomically(deps_of(package).string(), text.data(), text.size()))
      fail(deps_of(package).string() + ": error: cannot be written");
  }

  // A package this build made (it has its list of reads) whose listing is gone is deleted with it, so
  // the program does not keep loading what no longer exists.
  void remove_stale_packages()
  {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (const auto& e : fs::directory_iterator(_out / DepsFolder, ec)) {
      fs::path name = e.path().filename();
      if (name.extension() != ".tp2") continue;
      if (!fs::exists(_content / "packages" / name.stem().concat(".tc"), ec)) stale.push_back(_out / name);
    }
    for (const fs::path& package : stale) {
      fs::remove(package, ec);
      fs::remove(deps_of(package), ec);
      fs::remove(names_of(package), ec);
      _r->removed.push_back(package.filename().string());
    }
  }

  bool fail(const std::string& e)
  {
    _r->errors.push_back(e);
    return false;
  }

  std::vector<fs::path> with_extra(std::vector<fs::path> inputs) const
  {
    inputs.insert(inputs.end(), _extra.begin(), _extra.end());
    return inputs;
  }

  bool write(const fs::path& out, const void* data, size_t size)
  {
    if (!pack::save_file_atomically(out.string(), data, size))
      return fail(out.string() + ": error: cannot be written");
    _r->built.push_back(out.filename().string());
    return true;
  }

  bool startup_file()
  {
    fs::path src = _content / _o.startup_source;
    fs::path out = _out / StartupName;
    std::string text;
    if (!read_whole_file(src, &text)) return fail(src.string() + ": error: cannot be read");
    std::string head;
    for (const std::string& d : _o.startup_defines) head += "#define " + d + "\n";
    // What the program will read: the defines first, then the source. The check reads that same text.
    std::string whole = head + text;
    if (!_o.force && current_text_is(out, whole)) {
      _r->up_to_date.push_back(StartupName);
      return true;
    }
    DataTree tree;
    DataParser parser;
    if (!parser.parse_memory(whole.data(), uint32_t(whole.size()), tree, DataParser::FormatText,
                             src.string().c_str())) {
      std::string e = parser.last_error();
      while (!e.empty() && e.back() == '\n') e.pop_back();
      return fail(e.empty() ? src.string() + ": error: does not parse" : e);
    }
    return write(out, whole.data(), whole.size());
  }

  // The file is written as it is read, so the text itself says whether it is current (the defines
  // change with the build's options, not with any file's time).
  static bool current_text_is(const fs::path& out, const std::string& text)
  {
    std::string now;
    return read_whole_file(out, &now) && now == text;
  }

  // Music is made from its tone description: an Ogg Vorbis file of the same name.
  static std::string archive_entry(const fs::path& f, const std::string& name)
  {
    const std::string ext = f.extension().string();
    return ext == ".tone" ? name.substr(0, name.size() - ext.size()) + ".ogg" : name;
  }

  // Encoded once a build: the developer's source folder and the archive take the same bytes.
  bool music(const fs::path& f, std::string* bytes)
  {
    auto built = _music.find(f);
    if (built != _music.end()) {
      *bytes = built->second;
      return true;
    }
    pack::ToneDesc tone;
    std::string what;
    if (!pack::parse_ToneDescription(*bytes, &tone, &what)) return fail(f.string() + ":" + what);
    *bytes = pack::write_ogg_vorbis(pack::tone_pcm16(tone), tone.rate, tone.channels);
    _music.emplace(f, *bytes);
    return true;
  }

  // The developer's source folder: the archive's layout on the disk, each entry a link to its source,
  // so an edited file is read (and reloaded) at once; what the build makes from a source (the music)
  // is written there as a file. Entries whose source is gone are removed.
  bool source_tree(const std::vector<std::pair<fs::path, std::string>>& files)
  {
    const fs::path root = fs::absolute(_o.source_tree);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (!fs::is_directory(root, ec)) return fail(_o.source_tree + ": error: cannot create the source folder");
    bool ok = true;
    std::vector<fs::path> wanted;
    for (const auto& [f, name] : files) {
      const fs::path at = root / archive_entry(f, name);
      wanted.push_back(at.lexically_normal());
      fs::create_directories(at.parent_path(), ec);
      if (f.extension() == ".tone") {
        if (!fs::is_symlink(fs::symlink_status(at, ec)) && up_to_date(at, with_extra({f}), _o.force)) continue;
        std::string bytes;
        if (!read_whole_file(f, &bytes)) {
          ok = fail(f.string() + ": error: cannot be read");
          continue;
        }
        fs::remove(at, ec);
        if (!music(f, &bytes) || !write(at, bytes.data(), bytes.size())) ok = false;
        continue;
      }
      const fs::path target = fs::absolute(f).lexically_normal();
      if (fs::is_symlink(fs::symlink_status(at, ec)) && fs::read_symlink(at, ec) == target) continue;
      fs::remove(at, ec);
      fs::create_symlink(target, at, ec);
      if (ec) ok = fail(at.string() + ": error: cannot link to " + target.string());
    }
    std::sort(wanted.begin(), wanted.end());
    std::vector<fs::path> stale;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
      if (!std::binary_search(wanted.begin(), wanted.end(), it->path().lexically_normal())) stale.push_back(it->path());
    }
    for (const fs::path& p : stale) fs::remove(p, ec);
    return ok;
  }

  bool archive()
  {
    // Data files under their path below data/, the catalogs of game/ at the root; the shader and material
    // sources under "shaders/" and "materials/", the paths materials name their programs by.
    struct Source {
      fs::path dir;
      const char* prefix;
    };
    const Source sources[] = {{_content / "data", ""}, {_content / "game", ""},
                              {_content / "shaders", "shaders/"}, {_content / "materials", "materials/"}};
    fs::path out = _out / ArchiveName;
    std::vector<std::pair<fs::path, std::string>> files;
    // A folder listing changes when a file is added or removed: its time is an input as well.
    std::vector<fs::path> inputs;
    std::error_code ec;
    for (const Source& src : sources) {
      for (const fs::path& f : files_under(src.dir)) {
        files.emplace_back(f, src.prefix + relative_name(f, src.dir));
        inputs.push_back(f);
        inputs.push_back(f.parent_path());
      }
      if (fs::is_directory(src.dir, ec)) inputs.push_back(src.dir);
    }
    for (const auto& [f, name] : files) {
      std::string bytes;
      const std::string ext = f.extension().string();
      if ((ext == ".tc" || ext == ".inf") && !read_whole_file(f, &bytes)) continue;
      archive_names(archive_entry(f, name), ext, bytes);
    }
    bool tree_ok = _o.source_tree.empty() || source_tree(files);
    if (up_to_date(out, with_extra(inputs), _o.force)) {
      _r->up_to_date.push_back(ArchiveName);
      return tree_ok;
    }
    pack::ArchiveWriter w;
    bool ok = true;
    std::vector<std::pair<fs::path, std::string>> string_tables;
    for (const auto& [f, name] : files) {
      std::string bytes;
      if (!read_whole_file(f, &bytes)) {
        ok = fail(f.string() + ": error: cannot be read");
        continue;
      }
      std::string ext = f.extension().string();
      if (ext == ".tc") {
        DataTree tree;
        if (!check_text_config(f, &_r->errors, &tree) || !check_game_data(name, f.string(), tree, &_r->errors))
          ok = false;
      }
      if (ext == ".inf" && !check_string_table(f, bytes, &_r->errors)) ok = false;
      if (ext == ".inf") string_tables.emplace_back(f, bytes);
      if (ext == ".tone" && !music(f, &bytes)) {
        ok = false;
        continue;
      }
      w.add(archive_entry(f, name), bytes, bytes.size() <= MaxCompressedFile ? 4u : 0u);
    }
    if (!check_string_families(string_tables, &_r->errors)) ok = false;
    if (!ok || !tree_ok) return false;
    std::vector<uint8_t> b = w.bytes();
    return write(out, b.data(), b.size());
  }

  bool package(const fs::path& listing)
  {
    std::string package_name = listing.stem().string();
    fs::path out = _out / (package_name + ".tp2");
    fs::path src_dir = listing.parent_path();
    DataTree tree;
    if (!check_text_config(listing, &_r->errors, &tree)) return false;

    struct Item {
      rc_Resource desc;
      fs::path source;
    };
    std::vector<Item> items;
    std::vector<std::string> references;
    bool ok = true;
    const DataNode* root = tree.root_node();
    for (uint32_t i = 0; root && i < root->attribute_count(); ++i) {
      const da::Attribute* a = root->attribute(i);
      if (std::strcmp(a->name(), "reference") == 0 && a->type() == da::typeString)
        references.push_back(a->get_string());
      else
        ok = fail(listing.string() + ": error: unexpected key \"" + a->name() + "\" (only \"reference\")");
    }
    for (uint32_t i = 0; root && i < root->child_count(); ++i) {
      const DataNode* n = root->child(i);
      if (std::strcmp(n->name(), "rc_Resource") != 0) {
        ok = fail(listing.string() + ": error: unexpected node \"" + n->name() + "\" (only \"rc_Resource\")");
        continue;
      }
      Item it;
      rc_Resource::da_desc().load(n, &it.desc);
      std::string rname = it.desc.name.c_str();
      if (rname.empty() || !*it.desc.class_id.c_str() || !*it.desc.src_file.c_str()) {
        ok = fail(listing.string() + ": error: resource " + std::to_string(i + 1) +
                  " needs class_id, name and src_file");
        continue;
      }
      for (const Item& other : items)
        if (rname == other.desc.name.c_str()) ok = fail(listing.string() + ": error: resource \"" + rname + "\" listed twice");
      it.source = src_dir / it.desc.src_file.c_str();
      items.push_back(it);
    }
    if (!ok) return false;

    std::vector<fs::path> inputs = {listing};
    for (const Item& it : items) inputs.push_back(it.source);
    std::string held;
    if (read_deps(out, &inputs) && read_whole_file(names_of(out), &held) && up_to_date(out, with_extra(inputs), _o.force)) {
      std::istringstream lines(held);
      for (std::string l; std::getline(lines, l);)
        if (!l.empty()) _manifest.push_back(l);
      _r->up_to_date.push_back(out.filename().string());
      return true;
    }
    std::vector<std::string> names;
    std::vector<std::string> reads;
    struct ReadLog {
      explicit ReadLog(std::vector<std::string>* log) { log_source_reads(log); }
      ~ReadLog() { log_source_reads(nullptr); }
    } read_log(&reads);
    pack::PackageWriter w;
    for (const std::string& r : references) w.reference(r);
    for (const Item& it : items) {
      const RecipeKind* kind = find_recipe_kind(it.desc.class_id.c_str());
      if (!kind) {
        ok = fail(listing.string() + ": error: resource \"" + it.desc.name.c_str() + "\": no recipe for class \"" +
                  it.desc.class_id.c_str() + "\"");
        continue;
      }
      RecipeInput in;
      in.class_name = it.desc.class_id.c_str();
      in.name = it.desc.name.c_str();
      in.source_path = it.source.string();
      in.source_name = relative_name(it.source, _content);
      if (!read_whole_file(it.source, &in.source)) {
        ok = fail(in.source_path + ": error: cannot be read (src_file of \"" + in.name + "\" in " +
                  listing.string() + ")");
        continue;
      }
      RecipeOutput res;
      if (!kind->build(in, &res)) {
        ok = fail(res.error);
        continue;
      }
      for (const RecipeRecord& b : res.before) {
        w.add(b.class_name, b.name, b.payload, b.version, b.compression);
        names.push_back("record " + b.class_name + " " + b.name + " " + package_name);
      }
      w.add(in.class_name, in.name, res.payload, res.version, res.compression, it.desc.header_flags());
      names.push_back("record " + in.class_name + " " + in.name + " " + package_name);
      for (const std::string& n : res.names) names.push_back(n + " " + package_name);
    }
    if (!ok) return false;
    std::vector<uint8_t> b = w.bytes();
    if (!write(out, b.data(), b.size())) return false;
    write_deps(out, reads);
    std::string text;
    for (const std::string& n : names) text += n + "\n";
    if (!pack::save_file_atomically(names_of(out).string(), text.data(), text.size()))
      return fail(names_of(out).string() + ": error: cannot be written");
    _manifest.insert(_manifest.end(), names.begin(), names.end());
    return true;
  }

  // A compressed entry is unpacked into the archive's read buffer when opened (262144 bytes in the
  // start-up file): files up to half of it are compressed, so two of the largest fit at once; larger
  // ones stay stored and open in place.
  static constexpr size_t MaxCompressedFile = 131072;

  const BuildOptions& _o;
  BuildReport* _r;
  fs::path _content, _out;
  std::vector<fs::path> _extra;
  std::vector<std::string> _manifest;
  std::map<fs::path, std::string> _music;
};

} // namespace content_build_detail

bool build_content(const BuildOptions& options, BuildReport* report)
{
  content_build_detail::Builder b(options, report);
  return b.run();
}

bool build_package(const BuildOptions& options, const std::string& listing, BuildReport* report)
{
  content_build_detail::Builder b(options, report);
  return b.run_one(listing);
}

} // namespace qwpack
