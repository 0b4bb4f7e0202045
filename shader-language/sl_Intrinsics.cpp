/*
 * Builds a fixed table of built-in function signatures, one record per overload, and hands them
 * out by index. A static object fills it at start-up through init_intrinsics; build adds the
 * records, mostly through the family helpers, and the constructor of each record links its
 * arguments into a list. Lookups then go through intrinsic_count and intrinsic, whose pointers
 * lead into the table itself, so all callers share the same records.
 */
#include "shader-language/sl_Intrinsics.h"

#include "Core/dbg_Assert.h"

#include <cstring>

namespace sl {

namespace {

// Has to stand above g_init: objects of one source file are initialised in order of definition,
// and the records are written while g_init is constructed.
Intrinsic g_table[kIntrinsicCount];
int g_count = 0;

void add(const Intrinsic& record)
{
  TASSERT(g_count < kIntrinsicCount);
  if (g_count >= kIntrinsicCount) return;
  g_table[g_count] = record;
  // The copy's argument chain must point into the copy, not into the temporary.
  Intrinsic& r = g_table[g_count];
  r.argument = &r.arguments[0];
  for (int i = 0; i < r.num_arguments; ++i) r.arguments[i].next_argument = i + 1 < r.num_arguments ? &r.arguments[i + 1] : nullptr;
  ++g_count;
}

// Floats fill slots 0 to 3 and halves 4 to 7; the loops that split at 4 rely on this order.
const int float_family[8] = {base_Float, base_Float2, base_Float3, base_Float4,
                             base_Half,  base_Half2,  base_Half3,  base_Half4};

void family1(const char* name)
{
  for (int t : float_family) add(Intrinsic(name, t, t));
}
void family2(const char* name)
{
  for (int t : float_family) add(Intrinsic(name, t, t, t));
}
// Float members take a scalar middle argument, half members the vector type everywhere.
void family_clamp(const char* name)
{
  // With i = 2 this lists (float3, float, float3) returning float3; with i = 6 the loop below
  // lists half3 throughout.
  for (int i = 0; i < 4; ++i) add(Intrinsic(name, float_family[i], float_family[i], base_Float, float_family[i]));
  for (int i = 4; i < 8; ++i) add(Intrinsic(name, float_family[i], float_family[i], float_family[i], float_family[i]));
}

void build()
{
  g_count = 0;
  family1("abs");
  family1("acos");
  static const int any_types[23] = {base_Float, base_Float2, base_Float3, base_Float4, base_Float2x2, base_Float3x3,
                                    base_Float4x4, base_Half, base_Half2, base_Half3, base_Half4, base_Half2x2,
                                    base_Half3x3, base_Half4x4, base_Bool, base_Int, base_Int2, base_Int3, base_Int4,
                                    base_Uint, base_Uint2, base_Uint3, base_Uint4};
  for (int t : any_types) add(Intrinsic("any", base_Bool, t));
  family1("asin");
  family1("atan");
  family2("atan2");
  family_clamp("clamp");
  family1("cos");
  family_clamp("lerp");
  family_clamp("smoothstep");
  family1("floor");
  family1("ceil");
  family1("frac");
  family2("fmod");
  for (int t : float_family) add(Intrinsic("clip", base_Void, t));
  // The result is the scalar of the same precision: float3 (i = 2) gives float, half3 (i = 6)
  // gives half.
  for (int i = 0; i < 8; ++i) add(Intrinsic("dot", i < 4 ? base_Float : base_Half, float_family[i], float_family[i]));
  add(Intrinsic("cross", base_Float3, base_Float3, base_Float3));
  for (int i = 0; i < 8; ++i) add(Intrinsic("length", i < 4 ? base_Float : base_Half, float_family[i]));
  family2("max");
  family2("min");
  family2("mul");
  // family2 lists operands of equal type only, so vector times matrix is added by hand, with the
  // float vector on the left.
  add(Intrinsic("mul", base_Float2, base_Float2, base_Float2x2));
  add(Intrinsic("mul", base_Float3, base_Float3, base_Float3x3));
  add(Intrinsic("mul", base_Float4, base_Float4, base_Float4x4));
  add(Intrinsic("transpose", base_Float2x2, base_Float2x2));
  add(Intrinsic("transpose", base_Float3x3, base_Float3x3));
  add(Intrinsic("transpose", base_Float4x4, base_Float4x4));
  family1("normalize");
  family2("pow");
  family1("saturate");
  family1("sin");
  family1("sqrt");
  family1("rsqrt");
  family1("rcp");
  family1("exp");
  family1("exp2");
  family1("log");
  family1("log2");
  family1("ddx");
  family1("ddy");
  family1("sign");
  family2("step");
  family2("reflect");
  add(Intrinsic("tex2D", base_Float4, base_Sampler2D, base_Float2));
  add(Intrinsic("tex2Dproj", base_Float4, base_Sampler2D, base_Float4));
  add(Intrinsic("tex2Dlod", base_Float4, base_Sampler2D, base_Float4, base_Float));
  add(Intrinsic("tex2Dlod", base_Float4, base_Sampler2D, base_Float2, base_Float));
  add(Intrinsic("tex2Dlod", base_Float4, base_Sampler2D, base_Float4, base_Int2));
  add(Intrinsic("tex2Dbias", base_Float4, base_Sampler2D, base_Float4));
  // Four arguments fill every slot a record has; a longer signature would need a wider array and
  // constructor.
  add(Intrinsic("tex2Dgrad", base_Float4, base_Sampler2D, base_Float2, base_Float2, base_Float2));
  add(Intrinsic("tex2Dgather", base_Float4, base_Sampler2D, base_Float2, base_Int));
  add(Intrinsic("tex2Dgather", base_Float4, base_Sampler2D, base_Float2, base_Int2, base_Int));
  add(Intrinsic("tex2Dsize", base_Int2, base_Sampler2D));
  // One texel of level 0 by its integer coordinates, unfiltered.
  add(Intrinsic("tex2Dfetch", base_Float4, base_Sampler2D, base_Int2));
  add(Intrinsic("tex2Dcmp", base_Float4, base_Sampler2DShadow, base_Float4));
  add(Intrinsic("tex2DMSfetch", base_Float4, base_Sampler2DMS, base_Int2, base_Int));
  add(Intrinsic("tex2DMSsize", base_Int3, base_Sampler2DMS));
  add(Intrinsic("tex3D", base_Float4, base_Sampler3D, base_Float3));
  add(Intrinsic("tex3Dlod", base_Float4, base_Sampler3D, base_Float4));
  add(Intrinsic("tex3Dbias", base_Float4, base_Sampler3D, base_Float4));
  add(Intrinsic("tex3Dsize", base_Int3, base_Sampler3D));
  add(Intrinsic("texCUBE", base_Float4, base_SamplerCube, base_Float3));
  add(Intrinsic("texCUBElod", base_Float4, base_SamplerCube, base_Float4));
  add(Intrinsic("texCUBEbias", base_Float4, base_SamplerCube, base_Float4));
  add(Intrinsic("texCUBEsize", base_Int, base_SamplerCube));
  for (int i = 0; i < 4; ++i) add(Intrinsic("sincos", base_Void, float_family[i], base_Float, float_family[i]));
  for (int i = 4; i < 8; ++i) add(Intrinsic("sincos", base_Void, float_family[i], float_family[i], float_family[i]));
  // The records have to add up to kIntrinsicCount exactly. One more overload raises that constant
  // by 1, one more float family by 8; with fewer records than the constant, intrinsic_count would
  // build the table again on each call.
  TASSERT(g_count == kIntrinsicCount);
}

// Filled during static initialisation, before any parse can run.
struct Init {
  Init() { init_intrinsics(); }
} g_init;

} // namespace

Intrinsic::Intrinsic(const char* name_, int result_type, int arg1, int arg2, int arg3, int arg4)
{
  // Clears the inherited part as well, so links and counts start at zero.
  memset(static_cast<void*>(this), 0, sizeof(*this));
  name = name_;
  return_type.base_type = result_type;
  const int types[4] = {arg1, arg2, arg3, arg4};
  // The first negative type ends the list, which is why the optional parameters default to -1:
  // clip with a single float stops at i = 1 with num_arguments at 1.
  for (int i = 0; i < 4 && types[i] >= 0; ++i) {
    arguments[i].type.base_type = types[i];
    arguments[i].type.flags = flag_Const;
    if (i > 0) arguments[i - 1].next_argument = &arguments[i];
    num_arguments = i + 1;
  }
  argument = &arguments[0];
}

void init_intrinsics()
{
  if (g_count == kIntrinsicCount) return;
  build();
}

int intrinsic_count()
{
  if (g_count != kIntrinsicCount) init_intrinsics();
  return g_count;
}

// Does not build the table itself; an index outside the filled part gives null.
Intrinsic* intrinsic(int index) { return index >= 0 && index < g_count ? &g_table[index] : nullptr; }

} // namespace sl
