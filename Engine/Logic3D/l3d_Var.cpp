/*
 * Writes one typed variable to the log, choosing the union member to read by the type word.
 */
#include "Engine/Logic3D/l3d_Var.h"

#include "Core/dbg_Log.h"

namespace l3d {

void print_var(const Var& v, const char* indent, const char* value_indent)
{
  // Null names and texts print as empty, because %s needs a real string.
  Log::printf("%s    \"%s\" = ", indent, v.name ? v.name : "");
  switch (v.type) {
  case VarInt: Log::printf("%s%i (int)\n", value_indent, v.value.i); break;
  case VarFloat: Log::printf("%s%f (float)\n", value_indent, double(v.value.f)); break;
  case VarBool: Log::printf("%s%s (bool)\n", value_indent, v.value.b ? "true" : "false"); break;
  case VarString: Log::printf("%s\"%s\" (string)\n", value_indent, v.value.s ? v.value.s : ""); break;
  default: break;
  }
}

} // namespace l3d
