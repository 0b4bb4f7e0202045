/*
 * Fills a script state with natives and Lua helper functions; open() registers the former with
 * ScriptEnv and executes the text of the latter. A script's log call passes through
 * script_print_formatted and script_base::format, which turns the Lua arguments into one bounded
 * text for Log::print. Random numbers come from three places: std::rand, the shared g_script_ran2
 * and a Random object inside one native; reset_random_unit restarts only g_script_ran2. The Lua
 * helpers find natives such as Log and Error by global name at the time of the call, so replacing
 * such a global changes the helpers too.
 */
#include "scripting/script_BaseLibrary.h"

#include <lua.h>
#include <lauxlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/core_Core.h"
#include "Core/core_Random.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "scripting/script_ScriptEnv.h"

namespace script_natives {
// Returns the function to register rather than being the native itself, hence the call parentheses
// in open().
lua_CFunction load_module();
lua_CFunction ensure_module_loaded();
} // namespace script_natives

namespace {
constexpr const char* BaseLibChannel = "ScriptEnv";

// rand() spans 0 to RAND_MAX, which is far above 32767 here: fifteen of its bits give the 0-32767
// range the scripts' arithmetic expects.
float script_rand15() { return float(std::rand() & 0x7fff) / 32767.0f; }

// Two combined congruential generators with a shuffle table.
struct ScriptRan2 {
  static constexpr int32_t IM1 = 2147483563, IM2 = 2147483399, IA1 = 40014, IA2 = 40692, IQ1 = 53668,
                           IQ2 = 52774, IR1 = 12211, IR2 = 3791, NTAB = 32;
  // NDIV is 67108862, so an iy of at most IMM1 (2147483562) divided by it gives 0 to 31, a valid
  // index into iv.
  static constexpr int32_t IMM1 = IM1 - 1, NDIV = 1 + IMM1 / NTAB;
  int32_t idum = 0, idum2 = 123456789, iy = 0, iv[NTAB] = {};
  bool seeded = false;

  void seed(int32_t s)
  {
    // Zero must not get in: the multiplication would keep idum at 0 forever.
    idum = s < 1 ? 1 : s;
    idum2 = idum;
    // Runs 40 steps: the first eight (j from 39 to 32) only warm the generator up, the rest fill
    // iv from 31 down to 0.
    for (int j = NTAB + 7; j >= 0; --j) {
      int32_t k = idum / IQ1;
      // Computes IA1 * idum mod IM1 without leaving 32 bits: IQ1 and IR1 are the quotient and
      // remainder of IM1 / IA1, and a negative result needs one IM1 added. For 777, k is 0 and
      // idum becomes 31090878.
      idum = IA1 * (idum - k * IQ1) - k * IR1;
      if (idum < 0) idum += IM1;
      if (j < NTAB) iv[j] = idum;
    }
    iy = iv[0];
    seeded = true;
  }
  double next()
  {
    if (!seeded) seed(777);
    int32_t k = idum / IQ1;
    idum = IA1 * (idum - k * IQ1) - k * IR1;
    if (idum < 0) idum += IM1;
    k = idum2 / IQ2;
    idum2 = IA2 * (idum2 - k * IQ2) - k * IR2;
    if (idum2 < 0) idum2 += IM2;
    // The previous iy picks the slot, so j must be taken before iy is overwritten. The slot's old
    // value is used up and the fresh idum takes its place.
    int32_t j = iy / NDIV;
    iy = iv[j] - idum2;
    iv[j] = idum;
    // The difference can be as low as -2147483397; adding IMM1 brings iy back to 1 to IMM1, which
    // the next index computation relies on.
    if (iy < 1) iy += IMM1;
    double t = double(iy) / double(IM1);
    // Keeps the result below 1 even after a caller narrows it to float; RandomInt needs that to
    // stay within its upper bound.
    return t > 0.99999988 ? 0.9999999 : t;
  }
};
ScriptRan2 g_script_ran2;

void script_print_formatted(lua_State* L, int first)
{
  // The finished text goes in as an argument of "%s", so percent signs left in it are not read as
  // conversions again.
  std::string text = script_base::format(L, first);
  Log::print("%s", text.c_str());
}

// Note, Warning and Error: the channel first, then what Log takes.
bool script_take_channel(lua_State* L, const char** channel)
{
  if (lua_gettop(L) < 2) {
    // A script mistake, not a reason to end the program.
    Log::error(BaseLibChannel, "at least 2 parameters required\n");
    return false;
  }
  *channel = lua_tostring(L, 1);
  // lua_tostring gives null for a value that is neither string nor number, such as nil or a table;
  // the log calls then get an empty channel.
  if (!*channel) *channel = "";
  return true;
}

int script_native_log(lua_State* L)
{
  if (lua_gettop(L) >= 1) script_print_formatted(L, 1);
  return 0;
}

int script_native_note(lua_State* L)
{
  const char* channel;
  if (!script_take_channel(L, &channel)) return 0;
  // The channel call carries an empty text; the message itself follows through Log::print, already
  // formatted by the scripts' own rules.
  Log::note(channel, "%s", "");
  script_print_formatted(L, 2);
  return 0;
}

int script_native_warning(lua_State* L)
{
  const char* channel;
  if (!script_take_channel(L, &channel)) return 0;
  Log::warning(channel, "%s", "");
  script_print_formatted(L, 2);
  Log::print("  call-stack:\n");
  ScriptEnv::instance().dump_stack(L, false);
  return 0;
}

int script_native_error(lua_State* L)
{
  const char* channel;
  if (!script_take_channel(L, &channel)) return 0;
  Log::error(channel, "%s", "");
  script_print_formatted(L, 2);
  Log::print("  call-stack:\n");
  ScriptEnv::instance().dump_stack(L, true);
  return 0;
}

int script_native_is_null_ptr(lua_State* L)
{
  // Expects a light userdata: nil or a full userdata trips the assertion instead of counting as
  // null.
  TASSERT_MSG(lua_gettop(L) == 1, "n == 1");
  TASSERT_MSG(lua_type(L, 1) == LUA_TLIGHTUSERDATA, "type == 2");
  lua_pushboolean(L, lua_touserdata(L, 1) == nullptr);
  return 1;
}

// The type test is strict: a numeric string fails the assertion although Lua could convert it.
// Values narrow to float, so whole numbers above 16777216 may be rounded.
void script_two_numbers(lua_State* L, float* a, float* b)
{
  TASSERT_MSG(lua_gettop(L) == 2, "n == 2");
  TASSERT_MSG(lua_type(L, 1) == LUA_TNUMBER, "type1 == 3");
  TASSERT_MSG(lua_type(L, 2) == LUA_TNUMBER, "type2 == 3");
  *a = float(lua_tonumber(L, 1));
  *b = float(lua_tonumber(L, 2));
}

int script_native_random(lua_State* L)
{
  float a, b;
  script_two_numbers(L, &a, &b);
  // Both ends can occur, as script_rand15 reaches 0 and 1: for 10 and 20 the result runs from 10
  // to 20 in 32767 equal steps.
  lua_pushnumber(L, a + (b - a) * script_rand15());
  return 1;
}

int script_native_random_int(lua_State* L)
{
  float a, b;
  script_two_numbers(L, &a, &b);
  int32_t A = int32_t(a), B = int32_t(b);
  // Both bounds are included. For 1 and 6 the factor is 6: a draw of 0.9999999 gives 5.9999994,
  // cut to 5, plus 1 is 6.
  lua_pushnumber(L, A + int32_t(script_base::random_unit() * double(1 - A + B)));
  return 1;
}

int script_native_random_deviation(lua_State* L)
{
  float a, b;
  script_two_numbers(L, &a, &b);
  // The sign of the deviation does not matter: 10 with 3 or -3 gives 7 to 13.
  float d = std::fabs(b);
  lua_pushnumber(L, a - d + 2.0f * d * script_rand15());
  return 1;
}

int script_native_random_dice1(lua_State* L)
{
  // Static, so the object is built at the first call and carries on from one roll to the next.
  static Random dice;
  TASSERT_MSG(lua_gettop(L) == 1, "n == 1");
  TASSERT_MSG(lua_type(L, 1) == LUA_TNUMBER, "type == 3");
  float p = float(lua_tonumber(L, 1));
  lua_pushboolean(L, dice.chance(p));
  return 1;
}

int script_native_cur_time(lua_State* L)
{
  TASSERT_MSG(lua_gettop(L) == 0, "n == 0");
  lua_pushnumber(L, lua_Number(Core::instance().total_elapsed_ms()));
  return 1;
}

// Wrappers that forward to the two ScriptEnv__ natives and return nothing to the script.
const char ScriptEnvTableChunk[] =
    "ScriptEnv = \n{\n    load_module = function( name )\n        ScriptEnv__load_module(name)\n    end,\n"
    "    ensure_module_loaded = function( name )\n        ScriptEnv__ensure_module_loaded(name)\n    end,}\n";

// copy_of copies nested tables but shares keys and drops metatables; it needs tables without
// cycles, since it recurses into each table value. DUMP passes keys and values through tostring
// because the formatter's %s accepts strings only and would drop a number.
const char LanguageHelpersChunk[] = R"lua(
function copy_of(var)
    if type(var) ~= "table" then return var end
    local t = {}
    for k, v in pairs(var) do t[k] = copy_of(v) end
    return t
end
function release(var)
    if type(var) == "table" then
        for k, v in pairs(var) do release(k) end
    end
end
function proxy(var)
    if type(var) == "table" then return var._cpp_this end
    return nil
end
function DUMP(var, indent)
    indent = indent or 0
    local pad = string.rep("    ", indent)
    if type(var) == "table" then
        for k, v in pairs(var) do
            if k == "_G" then return end
            if type(v) == "table" then
                Log("%s%s =\n", pad, tostring(k))
                Log("%s{\n", pad)
                DUMP(v, indent + 1)
                Log("%s}\n", pad)
            else
                Log("%s%s = %s\n", pad, tostring(k), tostring(v))
            end
        end
    else
        for i = 1, indent do Log() end
        Log("%s%s\n", pad, tostring(var))
    end
end
)lua";

// cVector counts from 0 and keeps elements in _item, with _size as the count; its __index tries
// methods first, then elements. Erasing index 0 of three moves two elements down, clears slot 2
// and leaves _size at 2. cVector2f and cSize2i are created only when absent, so earlier
// definitions win. rgb puts red in the lowest byte: "#FF8000" gives 255 + 256 * 128 = 33023; a
// malformed text is reported and yields 0.
const char BasetypeHelpersChunk[] = R"lua(
function Vector2i(x, y) return { x = x, y = y } end
cRect2D = {}
cRect2D.__index = cRect2D
function cRect2D.Construct(l, t, r, b)
    return setmetatable({ left = l, top = t, right = r, bottom = b }, cRect2D)
end
function cRect2D:width() return self.right - self.left end
function cRect2D:height() return self.bottom - self.top end
Rect2D = cRect2D.Construct
function __trace_call_stack(msg)
    Error("script", "%s\n", tostring(msg))
    local level = 2
    while true do
        local info = debug.getinfo(level, "Snl")
        if not info then break end
        Log("[%s,%s]  %s in %s, line %i\n", info.what or "<what>", (info.namewhat ~= "" and info.namewhat) or "<name-what>",
            info.name or "<name>", info.source or "<no-source>", info.currentline or 0)
        level = level + 1
    end
    return msg
end
if cVector2f == nil then
    cVector2f = {}
    cVector2f.__index = cVector2f
    function cVector2f.Construct(x, y) return setmetatable({ x = x, y = y }, cVector2f) end
    cVector2f.__add = function(a, b) return cVector2f.Construct(a.x + b.x, a.y + b.y) end
    cVector2f.__sub = function(a, b) return cVector2f.Construct(a.x - b.x, a.y - b.y) end
    Vector2f = cVector2f.Construct
end
cVector = {}
cVector.__index = function(t, k)
    local m = rawget(cVector, k)
    if m ~= nil then return m end
    return rawget(t, "_item")[k]
end
function cVector.Construct() return setmetatable({ _size = 0, _item = {} }, cVector) end
function cVector.push_back(this, item) this._item[this._size] = item; this._size = this._size + 1 end
function cVector.find(this, item)
    for i = 0, this._size - 1 do if this._item[i] == item then return i end end
    return nil
end
function cVector._erase(this, index, release_item)
    if index < this._size then
        if release_item then release(this._item[index]) end
        for i = index, this._size - 2 do this._item[i] = this._item[i + 1] end
        this._item[this._size - 1] = nil
        this._size = this._size - 1
    end
end
function cVector.release(this, index) this:_erase(index, true) end
function cVector.erase(this, index) this:_erase(index, false) end
function cVector.clear(this)
    for i = 0, this._size - 1 do this._item[i] = nil end
    this._size = 0
end
function cVector.size(this) return this._size end
function cVector.Destruct(vector)
    for k, v in pairs(vector._item) do release(v) end
    release(vector)
end
Vector = cVector.Construct
if cSize2i == nil then
    cSize2i = {}
    cSize2i.__index = cSize2i
    function cSize2i.Construct(w, h) return setmetatable({ width = w, height = h }, cSize2i) end
    cSize2i.__add = function(a, b) return cSize2i.Construct(a.width + b.width, a.height + b.height) end
    cSize2i.__sub = function(a, b) return cSize2i.Construct(a.width - b.width, a.height - b.height) end
    Size2i = cSize2i.Construct
end
__hex = {}
for i = 0, 9 do __hex[tostring(i)] = i end
for i = 0, 5 do
    __hex[string.char(65 + i)] = 10 + i
    __hex[string.char(97 + i)] = 10 + i
end
local function __hex_pair(s, at)
    local h, l = __hex[s:sub(at, at)], __hex[s:sub(at + 1, at + 1)]
    if h == nil or l == nil then return nil end
    return h * 16 + l
end
function rgb(str)
    if type(str) == "string" and #str == 7 and str:sub(1, 1) == "#" then
        local r, g, b = __hex_pair(str, 2), __hex_pair(str, 4), __hex_pair(str, 6)
        if r and g and b then return r + 256 * g + 65536 * b end
    end
    Error("ScriptEnv", "invalid RGB spec (%s)\n", tostring(str))
    return 0
end
function rgba(str)
    if type(str) == "string" and #str == 9 and str:sub(1, 1) == "#" then
        local r, g, b, a = __hex_pair(str, 2), __hex_pair(str, 4), __hex_pair(str, 6), __hex_pair(str, 8)
        if r and g and b and a then return r + 256 * g + 65536 * b + 16777216 * a end
    end
    Error("ScriptEnv", "invalid RGBA spec (%s)\n", tostring(str))
    return 0
end
)lua";

// scale_to is stored in each vector because the metatable has no __index. It changes the vector in
// place, which Direction3f may do because the subtraction made a new one: from the origin to (3,
// 0, 4) the length is 5 and the result (0.6, 0, 0.8). A difference no longer than 0.000001 is
// returned unscaled, avoiding a division by zero.
const char Vector3fChunk[] = R"lua(
_Vector3f = {}
_Vector3f.__add = function(a, b) return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z) end
_Vector3f.__sub = function(a, b) return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z) end
function Vector3f(x, y, z)
    local v = setmetatable({ x = x, y = y, z = z }, _Vector3f)
    v.scale_to = function(self, s) self.x = self.x * s; self.y = self.y * s; self.z = self.z * s end
    return v
end
function Dot3f(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function Distance3f(a, b)
    local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
    return math.sqrt(dx * dx + dy * dy + dz * dz)
end
function Direction3f(dst, src)
    local d = dst - src
    local len = math.sqrt(Dot3f(d, d))
    if len > 0.000001 then d:scale_to(1 / len) end
    return d
end
)lua";

// Only a missing alpha becomes 1; an explicit 0 is kept.
const char Color4fChunk[] =
    "Color4f = function( r, g, b, a )\n    local c4 = { r = r, g = g, b = b, a = 1 }\n    if (a ~= nil) then\n"
    "        c4.a = a\n    end\n    return c4\nend\n";
} // namespace

namespace script_base {

double random_unit() { return g_script_ran2.next(); }
// Clearing the flag is enough: the next draw calls seed(777), which rewrites idum, idum2, iy and
// the whole table.
void reset_random_unit() { g_script_ran2.seeded = false; }

std::string format(lua_State* L, int first)
{
  int top = lua_gettop(L);
  if (top < first) return {};
  // A lone text is not treated as a format: it is cut to 1023 characters and its percent signs
  // stay as written, "%%" included.
  if (top == first) {
    const char* s = lua_tostring(L, first);
    return s ? std::string(s).substr(0, 1023) : std::string();
  }
  const char* f = lua_tostring(L, first);
  std::string fmt = f ? std::string(f).substr(0, 1023) : std::string();
  std::string out;
  int arg = first + 1;
  // seg marks where text not yet written begins. For "hp %i/%i" with 5 and 9 the pieces are "hp
  // %i" and "/%i", giving "hp 5/9".
  size_t seg = 0, i = 0;
  char buf[1100];
  while (i < fmt.size() && arg <= top) {
    if (fmt[i] != '%') {
      ++i;
      continue;
    }
    // A percent sign at the very end has no conversion character; the tail loop copies it as it
    // is.
    if (i + 1 >= fmt.size()) break;
    char c = fmt[i + 1];
    // Ends substitution for the rest of the text: "50%% of %i" with 8 gives "50% of %i".
    if (c == '%') break;
    // Holds exactly one percent sign, and snprintf sees it only once the branches below have
    // matched its conversion to the argument's type. A script's format therefore cannot make
    // snprintf read an argument that was not passed.
    std::string piece = fmt.substr(seg, i + 2 - seg);
    int t = lua_type(L, arg);
    // A boolean passes as a number but its value stays 0, so true prints as 0 under %i.
    bool numeric = t == LUA_TNUMBER || t == LUA_TBOOLEAN;
    double value = t == LUA_TNUMBER ? double(lua_tonumber(L, arg)) : 0.0;
    // When no branch matches, the empty buffer drops the whole piece, including the plain text
    // before the conversion, and the argument still counts as used.
    buf[0] = 0;
    if ((c == 'X' || c == 'i' || c == 'x' || c == 'u') && numeric) {
      // Truncated to 32 bits the way a cast of a finite in-range number would; others become 0.
      int32_t v = std::isfinite(value) && std::fabs(value) < 4294967296.0 ? int32_t(int64_t(value)) : 0;
      // The 32-bit pattern is what prints: 4294967295 becomes -1, which %u shows as 4294967295 and
      // %x as ffffffff.
      std::snprintf(buf, sizeof buf, piece.c_str(), v);
    } else if (c == 'f' && numeric) {
      // Rounded to single precision first, so 16777217 prints as 16777216.000000.
      std::snprintf(buf, sizeof buf, piece.c_str(), double(float(value)));
    } else if (c == 's' && t == LUA_TSTRING) {
      std::snprintf(buf, sizeof buf, piece.c_str(), lua_tostring(L, arg));
    }
    out += buf;
    ++arg;
    i += 2;
    seg = i;
  }
  // The rest as it stands, "%%" written as "%".
  for (size_t k = seg; k < fmt.size(); ++k) {
    out += fmt[k];
    if (fmt[k] == '%' && k + 1 < fmt.size() && fmt[k + 1] == '%') ++k;
  }
  if (out.size() > 1023) out.resize(1023);
  return out;
}

// Needs a ready environment with Lua's own libraries open, as the chunks call functions such as
// string.char and tostring while they run.
void open()
{
  ScriptEnv& env = ScriptEnv::instance();
  env.register_function("ScriptEnv__load_module", script_natives::load_module());
  env.register_function("ScriptEnv__ensure_module_loaded", script_natives::ensure_module_loaded());
  env.register_function("Log", &script_native_log);
  env.register_function("Note", &script_native_note);
  env.register_function("Warning", &script_native_warning);
  env.register_function("Error", &script_native_error);
  // The wrappers look up their natives when called, so those must be registered before a script
  // first uses them, not before this chunk runs.
  env.exec_expression(ScriptEnvTableChunk, "ScriptEnv shadow creating", 0);
  env.register_function("IsNullPtr", &script_native_is_null_ptr);
  env.exec_expression(LanguageHelpersChunk, "language helpers creating", 0);
  env.exec_expression("InvalidIndex = -1\nInvalidHash  = 0\n", "expression", 0);
  env.exec_expression(BasetypeHelpersChunk, "basetype helpers creating", 0);
  env.exec_expression(Vector3fChunk, "Vector3f", 0);
  env.exec_expression(Color4fChunk, "Color4f", 0);
  env.register_function("Random", &script_native_random);
  env.register_function("RandomInt", &script_native_random_int);
  env.register_function("RandomDeviation", &script_native_random_deviation);
  env.register_function("RandomDice1", &script_native_random_dice1);
  env.register_function("CurTime", &script_native_cur_time);
  lua_State* L = env.context();
  // An empty table equals only itself in Lua, so this global is a value no other table can be
  // mistaken for. lua_setglobal pops it, leaving the stack as it was.
  lua_newtable(L);
  lua_setglobal(L, "TerminateCoroutine");
}

} // namespace script_base
