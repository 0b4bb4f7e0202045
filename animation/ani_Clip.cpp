/*
 * Loads a skeletal clip from a binary record and turns the played channel values of a node into a
 * position and a rotation. load() reads the names, the layout, one ChannelSet per node and last
 * the motive data, checking the bytes left before each block of its own. Playback state stays with
 * the caller: it begins and advances a ChannelSet::State on a node's set, then hands both to
 * eval_position() and eval_rotation() with the clip's layout. Clips live in one pool registered
 * with the resource cache and are also reachable through a handle.
 */
#include "animation/ani_Clip.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/core_HandleTable.h"
#include "Core/core_Matrix.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "resources/rc_ResourceCache.h"

namespace ani2 {

namespace {

constexpr const char* ClipLog = "ani2::Clip";
constexpr uint32_t ClipHandleType = 2;
ResourcePool<Clip>* g_clip_pool = nullptr;

uint32_t clip_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

// The smallest node entry: its name index and a channel set with an empty name table and no channels.
constexpr uint32_t MinNodeEntryBytes = 4 + 4 + 8 + 4;

// A channel missing from the set or from the state reads as 0, so a node with too few channels
// still evaluates. The word is not checked and must be 0 to 3.
float clip_channel_value(const ChannelSet& set, const ChannelSet::State& st, uint32_t ch, uint32_t word)
{
  if (ch >= set.channel_count() || ch >= st._chan_state.count()) return 0.0f;
  return st._chan_state[ch]._value[word];
}

} // namespace

Clip::Clip(const char* name) : Resource(name), _names(&mem::str_mem())
{
  // The handle lasts as long as the object: unload() and a repeated load() keep it, and only the
  // destructor gives it up.
  _handle = HandleTable::global().add(this, ClipHandleType);
}

Clip::~Clip()
{
  clear();
  if (_handle) HandleTable::global().remove(_handle);
}

void Clip::register_class()
{
  if (g_clip_pool) return;
  g_clip_pool = new ResourcePool<Clip>(ClassName, 64);
  ResourceCache::instance().register_class(g_clip_pool);
}

void Clip::unregister_class()
{
  if (!g_clip_pool) return;
  // The cache lets go of the pool before its clips are destroyed and the pool itself is deleted.
  // Clearing the pointer makes find_handle() answer 0 and allows a later register_class().
  ResourceCache::instance().unregister_class(g_clip_pool);
  g_clip_pool->destroy_all();
  delete g_clip_pool;
  g_clip_pool = nullptr;
}

ResourcePoolBase* Clip::pool() { return g_clip_pool; }

uint32_t Clip::find_handle(const char* name)
{
  if (!g_clip_pool || !name || !name[0]) return 0;
  Resource* r = g_clip_pool->get(HString(name));
  return r ? static_cast<Clip*>(r)->handle() : 0;
}

void Clip::clear()
{
  _node.reset();
  _node_name.reset();
  _node_count = 0;
  _names.clear();
  _channel_layout = layoutAngles;
  _motive_node = -1;
  _motive_offset = Vector3();
  _mem_primary = 0;
}

bool Clip::unload()
{
  clear();
  return true;
}

bool Clip::load(io::InStream& s)
{
  ResourceHeader h;
  h.read(s);
  // The version is tested before clear(), so a record of another version leaves the present
  // content alone, while the later failures empty the clip.
  if (h.version != Version) {
    Log::error(ClipLog, "version mismatch in \"%s\": need %u, got %u; package must be rebuilt\n", _name.c_str(),
               unsigned(Version), unsigned(h.version));
    return false;
  }
  clear();
  const char* name = _name.c_str();
  if (!_names.read(s)) {
    Log::error(ClipLog, "\"%s\": unreadable name table, refused\n", name);
    clear();
    return false;
  }
  if (clip_bytes_left(s) < 8) {
    Log::error(ClipLog, "\"%s\": record ends before its node count, refused\n", name);
    clear();
    return false;
  }
  uint32_t layout = s.read_uint32();
  uint32_t n = s.read_uint32();
  // Each node takes at least 20 bytes and the motive data after the nodes takes 16 (an index and
  // three floats), so 3 nodes need 76 bytes. The 64-bit product keeps a huge count from wrapping
  // past the test before the arrays are allocated.
  if (uint64_t(n) * MinNodeEntryBytes + 16 > clip_bytes_left(s)) {
    Log::error(ClipLog, "\"%s\": %u nodes do not fit the %u bytes left, refused\n", name, n, clip_bytes_left(s));
    clear();
    return false;
  }
  _node.reset(new ChannelSet[n]);
  _node_name.reset(new const char*[n]);
  _node_count = n;
  for (uint32_t i = 0; i < n; ++i) _node_name[i] = nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    // The 0 used when the stream runs short never names a node, because stream_in() then fails on
    // the same lack of bytes.
    uint32_t name_index = clip_bytes_left(s) >= 4 ? s.read_uint32() : 0;
    if (!_node[i].stream_in(s)) {
      Log::error(ClipLog, "\"%s\": channel set of node [%u] cannot be read, refused\n", name, i);
      clear();
      return false;
    }
    _node_name[i] = name_index < _names.count() ? _names.get(name_index) : nullptr;
  }
  // Tested again because nodes may have used more than the minimum counted above.
  if (clip_bytes_left(s) < 16) {
    Log::error(ClipLog, "\"%s\": record ends before its motive node, refused\n", name);
    clear();
    return false;
  }
  _channel_layout = layout;
  _motive_node = s.read_int32();
  _motive_offset.x = s.read_float();
  _motive_offset.y = s.read_float();
  _motive_offset.z = s.read_float();
  _mem_primary = h.unpacked_size;
  return true;
}

int32_t Clip::find_node(const char* name) const
{
  if (!name || !name[0]) return -1;
  // Unnamed nodes are skipped, and of several nodes with the same name the first is found.
  for (uint32_t i = 0; i < _node_count; ++i)
    if (_node_name[i] && std::strcmp(_node_name[i], name) == 0) return int32_t(i);
  return -1;
}

float Clip::get_duration() const
{
  float d = 0.0f;
  for (uint32_t i = 0; i < _node_count; ++i)
    if (_node[i].get_duration() > d) d = _node[i].get_duration();
  return d;
}

Vector3 Clip::eval_position(const ChannelSet& set, const ChannelSet::State& st, uint32_t layout)
{
  if (layout == layoutAngles)
    return {clip_channel_value(set, st, 0, 0), clip_channel_value(set, st, 1, 0), clip_channel_value(set, st, 2, 0)};
  if (layout == layoutQuaternion)
    return {clip_channel_value(set, st, 0, 0), clip_channel_value(set, st, 0, 1), clip_channel_value(set, st, 0, 2)};
  return {};
}

Quaternion Clip::eval_rotation(const ChannelSet& set, const ChannelSet::State& st, uint32_t layout)
{
  // The matrix is the product A * B * C, built in two steps through AB. With a at a quarter turn
  // and b and c at 0, B and C are identities and the result is A, whose rows are {0 0 1}, {0 1 0},
  // {-1 0 0}.
  if (layout == layoutAngles) {
    float a = clip_channel_value(set, st, 3, 0), b = clip_channel_value(set, st, 4, 0);
    float c = clip_channel_value(set, st, 5, 0);
    float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c), sc = std::sin(c);
    const float A[9] = {ca, 0, sa, 0, 1, 0, -sa, 0, ca};
    const float B[9] = {1, 0, 0, 0, cb, -sb, 0, sb, cb};
    const float C[9] = {cc, -sc, 0, sc, cc, 0, 0, 0, 1};
    float AB[9];
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k)
        AB[r * 3 + k] = A[r * 3] * B[k] + A[r * 3 + 1] * B[3 + k] + A[r * 3 + 2] * B[6 + k];
    Matrix3 m;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) m(r, k) = AB[r * 3] * C[k] + AB[r * 3 + 1] * C[3 + k] + AB[r * 3 + 2] * C[6 + k];
    Quaternion q;
    Quaternion::from_matrix33(m, &q);
    return q;
  }
  // Without a second channel the four reads would all give 0, which is no rotation, so the default
  // quaternion is returned instead.
  if (layout == layoutQuaternion && set.channel_count() >= 2)
    return {clip_channel_value(set, st, 1, 0), clip_channel_value(set, st, 1, 1), clip_channel_value(set, st, 1, 2),
            clip_channel_value(set, st, 1, 3)};
  return {};
}

void Clip::dump(int verbosity)
{
  Log::printf("%s:\n", _name.c_str());
  Log::printf("  duration    : %.4fs\n", double(get_duration()));
  if (_motive_node < 0)
    Log::printf("  motive-node : NONE\n");
  else {
    const char* mn = uint32_t(_motive_node) < _node_count && _node_name[_motive_node] ? _node_name[_motive_node] : "";
    Log::printf("  motive-node : \"%s\" offset= {%.4f %.4f %.4f}\n", mn, double(_motive_offset.x),
                double(_motive_offset.y), double(_motive_offset.z));
  }
  for (uint32_t i = 0; i < _node_count; ++i) {
    const char* nn = _node_name[i] ? _node_name[i] : "";
    if (verbosity == 1) {
      Log::printf("  node [%02u] \"%s\":\n", i, nn);
      _node[i].dump(2);
      continue;
    }
    // snprintf returns the length the text would have had, so used can pass the buffer size. At
    // 240 used, a 30-character entry gives 270: the line is cut at 250 characters and the loop
    // test ends before sizeof(line) - used could wrap.
    char line[251];
    size_t used = size_t(std::snprintf(line, sizeof(line), "node [%02u] \"%s\"  channels:  ", i, nn));
    for (uint32_t c = 0; c < _node[i].channel_count() && used < sizeof(line) - 1; ++c) {
      const char* cn = _node[i].channel_name(c);
      used += size_t(std::snprintf(line + used, sizeof(line) - used, "\"%s\" (%u keys)  ", cn ? cn : "",
                                   _node[i].channel(c).key_count()));
    }
    Log::printf("%s\n", line);
  }
}

} // namespace ani2
