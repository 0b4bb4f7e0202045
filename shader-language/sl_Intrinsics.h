#pragma once
// The built-in function signatures calls resolve against, in candidate order; built once, read by every parse.
#include "shader-language/sl_Tree.h"

namespace sl {

struct Intrinsic : Function {
  Argument arguments[4];

  Intrinsic() = default;
  Intrinsic(const char* name, int result_type, int arg1, int arg2 = -1, int arg3 = -1, int arg4 = -1);
};

constexpr int kIntrinsicCount = 340;

void init_intrinsics();
int intrinsic_count();
Intrinsic* intrinsic(int index);

} // namespace sl
