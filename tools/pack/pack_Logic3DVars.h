#pragma once
// The 12-byte variable record that marker and trigger sets share: name index, type, value.
#include "Core/core_NameTable.h"
#include "tools/pack/pack_Bytes.h"
#include "tools/pack/pack_MarkerSet2.h"

namespace pack {

void put_logic3d_var(Bytes& b, NameTable& names, const Logic3DVar& v);

} // namespace pack
