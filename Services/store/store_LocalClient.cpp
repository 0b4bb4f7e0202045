/*
 * Keeps the store's state in memory tables and mirrors it to one text file. start fills the tables
 * through load_bytes; store_stats and upload_score change them first, call save, and take the
 * change back if save fails. Calls that answer later do their work at once and only park the
 * answer in a queue, which run_callbacks hands to the registered listeners. A board handle is a
 * table position plus one. Rankings are computed on demand into one shared scratch array, so one
 * must be used up before the next is made.
 */
#include "Services/store/store_LocalClient.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/core_StringUtil.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"
#include "Core/da_DataParser.h"
#include "Core/da_IncludeSource.h"
#include "Core/da_Serializable.h"
#include "Core/dbg_Log.h"
#include "Core/io_MemStream.h"
#include "Platform/os/os_Dir.h"
#include "Platform/os/os_FileRead.h"
#include "Platform/os/os_Process.h"
#include "Platform/os/os_SystemInfo.h"

namespace store {

namespace {

const char* const StoreChannel = "store";
// write_text names the root block with this and load_bytes requires it; after a change, existing
// files count as invalid and are moved aside.
const char* const StoreRootName = "quillwind_store";
// Downloads stay readable until this many later ones were made.
constexpr EntriesHandle KeptDownloads = 32;
// 64 MiB, enforced both while reading and in load_bytes, which also keeps the size within the
// uint32_t the parser is given.
constexpr size_t MaxStoreFileBytes = 64u << 20;

// Backslashes and control bytes would not survive the file's quoting; names never need them.
template <uint32_t C>
void set_store_text(FixedString<C>& to, const char* text)
{
  // Null becomes empty. Lookup keys pass through here too, so a name holding a tab is stored and
  // searched with the same underscore and still matches.
  to.assign(text ? text : "");
  char* p = to.data();
  for (uint32_t i = 0; i < to.length(); ++i)
    if (p[i] == '\\' || static_cast<unsigned char>(p[i]) < 0x20) p[i] = '_';
}

// A stored text: a string attribute that fits; false otherwise.
template <uint32_t C>
bool read_store_text(const DataNode* node, const char* key, FixedString<C>& to)
{
  const da::Attribute* a = node->find_attribute(key);
  if (!a || a->type() != da::typeString || !a->get_string()) return false;
  const char* s = a->get_string();
  // Too long is refused, not cut, since two long names could otherwise shrink to the same one.
  if (std::strlen(s) > C) return false;
  set_store_text(to, s);
  return true;
}

// Numbers are written as typed strings (":s"): a data-tree number is a float and would round them.
bool read_store_number(const DataNode* node, const char* key, int64_t lo, int64_t hi, int64_t* out)
{
  const da::Attribute* a = node->find_attribute(key);
  if (!a || a->type() != da::typeString || !a->get_string()) return false;
  const char* s = a->get_string();
  // strtoll turns an empty string into 0 with end at its terminator, which the check below would
  // accept.
  if (!*s) return false;
  // strtoll reports overflow only by setting errno and never clears it, so an older error would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s, &end, 10);
  if (errno || !end || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool read_store_user(const DataNode* node, UserId* out)
{
  const da::Attribute* a = node->find_attribute("user");
  if (!a || a->type() != da::typeString || !a->get_string()) return false;
  const char* s = a->get_string();
  // strtoull accepts leading blanks and a sign, and would turn "-1" into the largest id; a leading
  // digit rules both out.
  if (*s < '0' || *s > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s, &end, 10);
  if (errno || !end || *end || v == 0) return false;
  *out = v;
  return true;
}

void put_store_text(io::OutStream& out, const char* indent, const char* key, const char* text)
{
  // Room for 127 characters that each become two when escaped, 254 in all, plus the terminator.
  char buf[2 * NameChars + 8];
  StringUtil::escape_quotes(text, sizeof buf, buf);
  out.printf("%s%s:s = \"%s\"\n", indent, key, buf);
}

// Sets missing only when the file does not exist, which load_file treats as a fresh store; other
// failures leave it false. After a false return, out may hold part of the file.
bool read_whole_file(const char* path, Array<uint8_t>* out, bool* missing)
{
  *missing = false;
  int f = os::file_open_read(path);
  if (f < 0) {
    *missing = errno == ENOENT;
    return false;
  }
  bool ok = true;
  for (;;) {
    uint8_t buf[16384];
    int64_t n = os::file_read(f, buf, sizeof buf);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (out->count() + size_t(n) > MaxStoreFileBytes) {
      ok = false;
      break;
    }
    out->add(uint32_t(n), buf, 16384);
  }
  os::file_close(f);
  return ok;
}

} // namespace

LocalSettings local_user_settings(const char* path)
{
  LocalSettings s;
  s.path = path;
  // Static because the returned settings only point at the name; a later call writes into the same
  // buffer.
  static char name[PersonaChars + 1];
  s.persona = os::user_name(name, sizeof name) && name[0] ? name : "player";
  // uid 0 (root) is a user too; the store's ids are never 0
  s.user_id = UserId(geteuid()) + 1;
  s.app_id = build_app_id();
  s.build_id = build_build_id();
  return s;
}

LocalClient::LocalClient(const LocalSettings& settings)
    : _achievements(&mem::std_mem()), _boards(&mem::std_mem()), _entries(&mem::std_mem()),
      _pending(&mem::std_mem()), _registrations(&mem::std_mem()), _downloaded(&mem::std_mem()),
      _scratch(&mem::std_mem())
{
  if (settings.path) std::snprintf(_path, sizeof _path, "%s", settings.path);
  set_store_text(_persona, settings.persona && *settings.persona ? settings.persona : "player");
  _user = settings.user_id ? settings.user_id : 1;
  _app_id = settings.app_id;
  _build_id = settings.build_id;
}

void LocalClient::set_manifest(const char* const* names, uint32_t count)
{
  for (uint32_t i = 0; i < count; ++i) add_to_manifest(names[i]);
}

// Null and empty names are ignored. A name already in the table, perhaps one loaded from the file,
// is only marked, so its held state survives and no duplicate arises.
void LocalClient::add_to_manifest(const char* name)
{
  if (!name || !*name) return;
  if (Achievement* a = find_achievement(name)) {
    a->in_manifest = true;
    return;
  }
  Achievement a{};
  set_store_text(a.name, name);
  a.in_manifest = true;
  _achievements.add(1, &a);
}

bool LocalClient::start()
{
  // A second start must not load again, as that would replace the live state with the file's.
  if (_started) return true;
  if (_path[0]) load_file();
  _started = true;
  return true;
}

void LocalClient::load_file()
{
  Array<uint8_t> bytes(&mem::std_mem());
  bool missing = false;
  if (!read_whole_file(_path, &bytes, &missing)) {
    if (missing) {
      // With no file there is nothing to overwrite, so save may create it.
      _file_owned = true;
      return;
    }
  } else if (load_bytes(bytes.begin(), bytes.count())) {
    _file_owned = true;
    return;
  }
  char bad[sizeof _path + 8];
  std::snprintf(bad, sizeof bad, "%s.bad", _path);
  bool moved = os::move_file(_path, bad);
  // If the move failed, the unread file is still at the path; leaving this false makes save refuse
  // to write over it.
  _file_owned = moved;
  Log::error(StoreChannel, "store file \"%s\" cannot be read, %s; starting empty\n", _path,
             moved ? "moved aside as \".bad\"" : "and could not be moved aside");
}

LocalClient::Achievement* LocalClient::find_achievement(const char* name)
{
  if (!name) return nullptr;
  FixedString<NameChars> key;
  set_store_text(key, name);
  for (Achievement& a : _achievements)
    if (a.name == key.c_str()) return &a;
  return nullptr;
}

const char* LocalClient::friend_persona_name(UserId user)
{
  // The local user is answered from the settings, even without any entry. For others the first
  // entry found supplies the name, and the pointer leads into _entries, so it holds only until
  // those change.
  if (user == _user) return _persona.c_str();
  for (const StoredEntry& e : _entries)
    if (e.user == user) return e.name.c_str();
  return "";
}

uint32_t LocalClient::achievement_count()
{
  uint32_t n = 0;
  for (const Achievement& a : _achievements) n += a.in_manifest ? 1 : 0;
  return n;
}

const char* LocalClient::achievement_name(uint32_t i)
{
  // The index counts manifest achievements only: i drops just when in_manifest is true, so with
  // table A (not in the manifest), B, C, index 1 gives C.
  for (const Achievement& a : _achievements)
    if (a.in_manifest && i-- == 0) return a.name.c_str();
  return nullptr;
}

bool LocalClient::get_achievement(const char* name, bool* achieved)
{
  const Achievement* a = find_achievement(name);
  if (!a || !a->in_manifest) return false;
  // A staged unlock already reads as achieved, before store_stats has written it.
  if (achieved) *achieved = a->held || a->staged;
  return true;
}

bool LocalClient::set_achievement(const char* name)
{
  Achievement* a = find_achievement(name);
  if (!a || !a->in_manifest) return false;
  // One already held is not staged again, so repeating an unlock causes no file write.
  if (!a->held) a->staged = true;
  return true;
}

bool LocalClient::store_stats()
{
  bool any = false;
  for (Achievement& a : _achievements)
    if (a.staged) {
      // write_text writes held achievements only, so the flag must be set before save; staged
      // stays on until the outcome is known, marking which ones to take back.
      a.held = true;
      any = true;
    }
  bool ok = !any || save();
  for (Achievement& a : _achievements) {
    if (a.staged && !ok) a.held = false; // not kept: the next unlock tries again
    a.staged = false;
  }
  return ok;
}

// Returns the position plus one, keeping 0 free for "none". Boards are only appended outside
// load_bytes, so handles stay valid until a load.
BoardHandle LocalClient::board_handle(const char* name, bool create)
{
  FixedString<NameChars> key;
  set_store_text(key, name);
  if (key.empty()) return 0;
  for (uint32_t i = 0; i < _boards.count(); ++i)
    if (_boards[i].name == key.c_str()) return BoardHandle(i) + 1;
  if (!create) return 0;
  // an empty board is not written: it exists once it holds an entry
  Board b{};
  b.name = key;
  _boards.add(1, &b);
  return _boards.count();
}

CallHandle LocalClient::queue_result(CallResult result)
{
  result.call = _next_call++;
  // 0 means a refused call, so the counter skips it when it wraps.
  if (_next_call == 0) _next_call = 1;
  // A delay of 0 counts as 1. With _pump at 4 and a delay of 1 the result is due at 5, which the
  // next run_callbacks reaches by its increment.
  Pending p{result, _pump + (_delivery_pumps ? _delivery_pumps : 1)};
  _pending.add(1, &p);
  return result.call;
}

// The pointer leads into _pending and holds only until a result is queued or delivered.
CallResult* LocalClient::pending_result(CallHandle call)
{
  for (Pending& p : _pending)
    if (p.result.call == call) return &p.result;
  return nullptr;
}

void LocalClient::put_entry(uint32_t board, UserId user, const char* name, int32_t score)
{
  if (board >= _boards.count() || user == 0) return;
  int32_t i = find_entry(board, user);
  // An equal score changes nothing either, so the entry keeps its earlier order and its place
  // among ties.
  if (i >= 0 && _entries[uint32_t(i)].score >= score) return;
  if (i < 0) {
    StoredEntry e{};
    e.board = board;
    e.user = user;
    _entries.add(1, &e, 64);
    i = int32_t(_entries.count() - 1);
  }
  StoredEntry& e = _entries[uint32_t(i)];
  set_store_text(e.name, name && *name ? name : "player");
  e.score = score;
  e.order = _next_order++;
}

CallHandle LocalClient::find_or_create_board(const char* name, SortMethod, DisplayType)
{
  if (!_started || !name || !*name) return 0;
  CallResult r;
  r.kind = CallKind::FindBoard;
  r.board = board_handle(name, true);
  r.found = r.board != 0;
  return queue_result(r);
}

int32_t LocalClient::find_entry(uint32_t board, UserId user) const
{
  for (uint32_t i = 0; i < _entries.count(); ++i)
    if (_entries[i].board == board && _entries[i].user == user) return int32_t(i);
  return -1;
}

CallHandle LocalClient::upload_score(BoardHandle board, UploadMethod method, int32_t score)
{
  if (!_started || !valid_board(board)) return 0;
  uint32_t b = uint32_t(board - 1);
  CallResult r;
  r.kind = CallKind::UploadScore;
  r.board = board;
  r.score = score;
  // Stays true when keep-best leaves a higher score in place: the call succeeded and nothing needs
  // writing.
  r.success = true;
  int32_t i = find_entry(b, _user);
  if (i < 0) {
    StoredEntry e{};
    e.board = b;
    e.user = _user;
    e.name = _persona;
    e.score = score;
    e.order = _next_order++;
    _entries.add(1, &e);
    if (!save()) {
      // The new entry was appended last, so removing the last one and giving back its order number
      // restores the state before the call.
      _entries.remove(_entries.count() - 1);
      --_next_order;
      r.success = false;
    }
  } else if (method == UploadMethod::ForceUpdate || score > _entries[uint32_t(i)].score) {
    // The whole entry is copied so that a failed save can restore score, order and name together.
    StoredEntry before = _entries[uint32_t(i)];
    _entries[uint32_t(i)].score = score;
    _entries[uint32_t(i)].order = _next_order++;
    _entries[uint32_t(i)].name = _persona;
    if (!save()) {
      _entries[uint32_t(i)] = before;
      --_next_order;
      r.success = false;
    }
  }
  return queue_result(r);
}

void LocalClient::rank_board(uint32_t board, Array<uint32_t>* order) const
{
  order->clear();
  for (uint32_t i = 0; i < _entries.count(); ++i) {
    if (_entries[i].board != board) continue;
    // insertion keeps it sorted: boards are short
    const StoredEntry& e = _entries[i];
    uint32_t at = order->count();
    while (at > 0) {
      const StoredEntry& o = _entries[(*order)[at - 1]];
      // Stop behind a better score or an earlier equal one. With 50 (order 1) and 50 (order 3)
      // placed, a 50 of order 2 passes the second and lands between them.
      if (o.score > e.score || (o.score == e.score && o.order <= e.order)) break;
      --at;
    }
    order->insert(at, 1, &i);
  }
}

CallHandle LocalClient::download_entries(BoardHandle board, DownloadType type, int32_t first, int32_t last)
{
  if (!_started || !valid_board(board)) return 0;
  uint32_t b = uint32_t(board - 1);
  rank_board(b, &_scratch);
  // 64-bit, so that adding an offset to the own rank cannot overflow.
  int64_t lo = first, hi = last;
  if (type == DownloadType::AroundUser) {
    int64_t own = -1;
    for (uint32_t k = 0; k < _scratch.count(); ++k)
      if (_entries[_scratch[k]].user == _user) own = int64_t(k) + 1;
    if (own < 0) {
      lo = 1;
      hi = 0; // not on the board: nothing around the user
    } else {
      // Own rank 5 with offsets -2 and 2 gives ranks 3 to 7; on a board of 6 the clamp below ends
      // it at 6. A range left empty still gets a handle, with entry_count 0.
      lo = own + first;
      hi = own + last;
    }
  }
  if (lo < 1) lo = 1;
  if (hi > int64_t(_scratch.count())) hi = _scratch.count();

  EntriesHandle h = _next_entries++;
  // drop what no caller may read any more
  uint32_t keep = 0;
  while (keep < _downloaded.count() && _downloaded[keep].handle + KeptDownloads <= h) ++keep;
  // Handles only grow and rows are appended, so the oldest downloads form a prefix. Making handle
  // 33 drops handle 1 and keeps 2 onwards.
  if (keep) _downloaded.remove(0, keep);
  int32_t count = 0;
  for (int64_t rank = lo; rank <= hi; ++rank) {
    const StoredEntry& e = _entries[_scratch[uint32_t(rank - 1)]];
    Downloaded d{h, BoardEntry{e.user, int32_t(rank), e.score}};
    _downloaded.add(1, &d, 64);
    ++count;
  }
  CallResult r;
  r.kind = CallKind::DownloadEntries;
  r.board = board;
  r.entries = h;
  r.entry_count = count;
  return queue_result(r);
}

bool LocalClient::downloaded_entry(EntriesHandle entries, int32_t index, BoardEntry* out)
{
  if (index < 0 || !out) return false;
  for (uint32_t i = 0; i < _downloaded.count(); ++i) {
    if (_downloaded[i].handle != entries) continue;
    // Rows of one download lie side by side, so the index counts on from its first row; running
    // into another handle means the index is past the end.
    uint32_t at = i + uint32_t(index);
    if (at >= _downloaded.count() || _downloaded[at].handle != entries) return false;
    *out = _downloaded[at].entry;
    return true;
  }
  return false;
}

void LocalClient::register_call(CallHandle call, CallListener* listener)
{
  if (!call || !listener) return;
  for (Registration& r : _registrations)
    if (r.call == call) {
      // A second registration for the same call replaces the listener.
      r.listener = listener;
      return;
    }
  Registration r{call, listener};
  _registrations.add(1, &r);
}

void LocalClient::unregister_call(CallHandle call, CallListener* listener)
{
  // The listener must match as well, so an object cannot end a registration that has since passed
  // to another one.
  for (uint32_t i = 0; i < _registrations.count(); ++i)
    if (_registrations[i].call == call && _registrations[i].listener == listener) {
      _registrations.remove(i);
      return;
    }
}

void LocalClient::run_callbacks()
{
  ++_pump;
  // A listener may start calls here: they were queued for a later pump, so this walk never meets them.
  for (uint32_t i = 0; i < _pending.count();) {
    if (_pending[i].due_pump > _pump) {
      ++i;
      continue;
    }
    // Copied and removed before delivery, because a listener that starts a call appends to
    // _pending and may move its storage.
    CallResult r = _pending[i].result;
    _pending.remove(i);
    CallListener* to = nullptr;
    for (uint32_t k = 0; k < _registrations.count(); ++k)
      if (_registrations[k].call == r.call) {
        to = _registrations[k].listener;
        // Ended before the listener runs, so the listener finds its registration already gone.
        _registrations.remove(k);
        break;
      }
    // A result without a listener is dropped, so a call must be registered before the pump that
    // delivers it.
    if (to) to->on_call_result(r);
  }
}

// Fills at most capacity rows but returns the board's full count, so a caller can tell that its
// buffer was too small. The names point into _entries and hold only until those change.
uint32_t LocalClient::ranked_entries(uint32_t board, RankedEntry* out, uint32_t capacity) const
{
  if (board >= _boards.count()) return 0;
  rank_board(board, &_scratch);
  uint32_t n = _scratch.count() < capacity ? _scratch.count() : capacity;
  for (uint32_t k = 0; k < n; ++k) {
    const StoredEntry& e = _entries[_scratch[k]];
    out[k] = RankedEntry{e.user, int32_t(k) + 1, e.score, e.name.c_str()};
  }
  return _scratch.count();
}

void LocalClient::write_text(io::OutStream& out) const
{
  out.printf("%s\n{\n    next_order:s = \"%llu\"\n", StoreRootName, static_cast<unsigned long long>(_next_order));
  for (const Achievement& a : _achievements) {
    // Staged unlocks are left out; store_stats marks them held before it saves.
    if (!a.held) continue;
    out.printf("    achievement\n    {\n");
    put_store_text(out, "        ", "name", a.name.c_str());
    out.printf("    }\n");
  }
  for (uint32_t b = 0; b < _boards.count(); ++b) {
    rank_board(b, &_scratch);
    if (_scratch.count() == 0) continue;
    out.printf("    board\n    {\n");
    put_store_text(out, "        ", "name", _boards[b].name.c_str());
    for (uint32_t k : _scratch) {
      const StoredEntry& e = _entries[k];
      out.printf("        entry\n        {\n            user:s = \"%llu\"\n", static_cast<unsigned long long>(e.user));
      put_store_text(out, "            ", "name", e.name.c_str());
      out.printf("            score:s = \"%d\"\n            order:s = \"%llu\"\n        }\n", e.score,
                 static_cast<unsigned long long>(e.order));
    }
    out.printf("    }\n");
  }
  out.printf("}\n");
}

bool LocalClient::save()
{
  // Memory only: there is nothing to write, so the change counts as kept.
  if (!_path[0]) return true;
  if (!_file_owned) {
    Log::error(StoreChannel, "the store file \"%s\" was not read; it is left as it is and the change is not kept\n",
               _path);
    return false;
  }
  OutMemStream text(mem::std_mem());
  write_text(text);
  char folder[sizeof _path];
  std::snprintf(folder, sizeof folder, "%s", _path);
  // For "data/store.txt" this creates "data". A bare file name has no folder to make, and a slash
  // at the very start means the root, which exists.
  if (char* slash = std::strrchr(folder, '/'); slash && slash != folder) {
    *slash = 0;
    os::make_dirs(folder);
  }
  if (da::save_file_replacing(_path, text.data(), text.size())) return true;
  Log::error(StoreChannel, "could not write the store file \"%s\"; the change is not kept\n", _path);
  return false;
}

// Clears first and fills while reading, so any invalid part fails the whole load and leaves no
// entries, boards or held achievements. Achievements of the manifest stay listed throughout.
bool LocalClient::load_bytes(const void* data, size_t size)
{
  _boards.clear();
  _entries.clear();
  _next_order = 1;
  // Backwards, so that a removal does not shift the positions still to be visited.
  for (uint32_t i = _achievements.count(); i-- > 0;) {
    if (!_achievements[i].in_manifest) _achievements.remove(i);
    else _achievements[i].held = _achievements[i].staged = false;
  }
  if (size > MaxStoreFileBytes) return false;
  DataTree tree;
  // Text only, and nothing outside the file: a store file includes no other file.
  DataParser parser;
  da::MemoryIncludeSource no_files;
  parser.set_include_source(&no_files);
  bool ok = parser.parse_memory(data, uint32_t(size), tree, DataParser::FormatText, _path[0] ? _path : "store") &&
            tree.root_node();
  const DataNode* root = ok ? tree.root_node()->find_child(StoreRootName) : nullptr;
  ok = root != nullptr;
  int64_t next = 0;
  // Read before the entries, whose order numbers are checked against it.
  if (ok) ok = read_store_number(root, "next_order", 1, INT64_MAX, &next);
  for (uint32_t c = 0; ok && c < root->child_count(); ++c) {
    const DataNode* node = root->child(c);
    if (std::strcmp(node->name(), "achievement") == 0) {
      FixedString<NameChars> name;
      ok = read_store_text(node, "name", name) && !name.empty();
      if (!ok) break;
      // A name outside the manifest is kept as held, so the next save writes it back, though
      // get_achievement does not report it.
      Achievement* a = find_achievement(name.c_str());
      if (!a) {
        Achievement fresh{};
        fresh.name = name;
        _achievements.add(1, &fresh);
        a = _achievements.last();
      }
      a->held = true;
    } else if (std::strcmp(node->name(), "board") == 0) {
      FixedString<NameChars> name;
      // A board may appear only once; a second block of the same name makes the file invalid.
      ok = read_store_text(node, "name", name) && !name.empty() && board_handle(name.c_str(), false) == 0;
      if (!ok) break;
      uint32_t b = uint32_t(board_handle(name.c_str(), true) - 1);
      for (uint32_t k = 0; ok && k < node->child_count(); ++k) {
        const DataNode* en = node->child(k);
        if (std::strcmp(en->name(), "entry") != 0) continue;
        StoredEntry e{};
        int64_t score = 0, order = 0;
        e.board = b;
        // Each order must lie below next_order: with next_order 5, orders 1 to 4 pass. Later
        // uploads thus always rank behind stored ties. A user listed twice on one board fails too.
        ok = read_store_user(en, &e.user) && read_store_text(en, "name", e.name) &&
             read_store_number(en, "score", INT32_MIN, INT32_MAX, &score) &&
             read_store_number(en, "order", 1, next - 1, &order) && find_entry(b, e.user) < 0;
        if (!ok) break;
        e.score = int32_t(score);
        e.order = uint64_t(order);
        _entries.add(1, &e, 64);
      }
    }
  }
  // Undo what was filled in before the bad node; achievements the file added are not in the
  // manifest and go entirely.
  if (!ok) {
    _boards.clear();
    _entries.clear();
    for (uint32_t i = _achievements.count(); i-- > 0;) {
      if (!_achievements[i].in_manifest) _achievements.remove(i);
      else _achievements[i].held = false;
    }
    return false;
  }
  _next_order = uint64_t(next);
  return true;
}

} // namespace store
