// Game data from any bytes: the bytes are read as a configuration file, its "qw_Param" node loaded into
// a parameter record and checked, its "qw_Level" node into a level record, and both written as text
// again. Lists must stay within their capacities whatever the nodes hold.
#include <cstdint>
#include <memory>

#include "App/Data/qw_Level.h"
#include "App/Data/qw_ParamDB.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Core/io_MemStream.h"

namespace {

template <class T>
void exercise_record(const DataNode* root, T* record)
{
  const da::TypeDesc& desc = T::da_desc();
  desc.load(root->find_child(desc.name()), record);
  OutMemStream out;
  desc.write_text(record, 0, out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static bool once = [] {
    Log::set_verbosity(0);
    return true;
  }();
  (void)once;
  if (size > 262144) return 0;
  DataParser parser;
  DataTree tree;
  if (!parser.parse_memory(data, uint32_t(size), tree, DataParser::FormatDetect, "fuzz")) return 0;
  const DataNode* root = tree.root_node();
  if (!root) return 0;
  static std::unique_ptr<qw_Param> params(new qw_Param);
  static std::unique_ptr<qw_Level> level_record(new qw_Level);
  exercise_record(root, params.get());
  qw::check_param_db(*params);
  if (params->gameplay.speed_class.count() > 8 || params->visual.lighting.count() > 16 ||
      params->gameplay.zone.segment.count() > 128 || params->ui.text_color.count() > 64)
    __builtin_trap();
  qw::register_text_colors(*params, [](const char*, float, float, float, float) {});
  exercise_record(root, level_record.get());
  for (const level::Section& s : level_record->section)
    for (const level::Entity& e : s.entity)
      if (e.type.count() > 16) __builtin_trap();
  return 0;
}
