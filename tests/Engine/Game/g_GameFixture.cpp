/*
 * Swaps the getter of each entry in the engine part class table for one returning a recording
 * class of the same type name, and restores the table on destruction. The getters reach the
 * recorders through one file-level array, so only one EngineStandIns may exist at a time.
 */
#include "tests/Engine/Game/g_GameFixture.h"

namespace gametest {

namespace {
support::RecordingPartClass* g_stand_ins[game::EnginePartClassCount];

// A getter takes no arguments, so each table index needs its own instantiation to know its slot.
template <uint32_t I>
game::PartClass* stand_in() { return g_stand_ins[I]; }

template <uint32_t... I>
void install(std::integer_sequence<uint32_t, I...>)
{
  ((game::engine_part_classes()[I].get = &stand_in<I>), ...);
}
} // namespace

EngineStandIns::EngineStandIns()
{
  for (uint32_t i = 0; i < game::EnginePartClassCount; ++i) {
    _classes.push_back(std::make_unique<support::RecordingPartClass>(game::engine_part_classes()[i].type_name));
    g_stand_ins[i] = _classes.back().get();
  }
  install(std::make_integer_sequence<uint32_t, game::EnginePartClassCount>());
}

EngineStandIns::~EngineStandIns()
{
  game::restore_engine_part_classes();
  for (auto*& c : g_stand_ins) c = nullptr;
}

support::RecordingPartClass& EngineStandIns::by_name(const std::string& type_name)
{
  for (auto& c : _classes)
    if (type_name == c->type_name()->c_str()) return *c;
  ADD_FAILURE() << "no stand-in " << type_name;
  return *_classes[0];
}

} // namespace gametest
