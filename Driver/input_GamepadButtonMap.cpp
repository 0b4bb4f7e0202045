/*
 * Keeps one process-wide table from virtual button to device button, filled by matching configured
 * names against a fixed list. Loading writes only the buttons a node names, so successive loads
 * add up until a reset.
 */
#include "Driver/input_GamepadButtonMap.h"

#include "Core/core_Array.h"
#include "Core/core_StringUtil.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"

namespace {

// A name's position is its virtual button number, so the order must match Gamepad::VirtualButton;
// "vb_PS_L1" is entry 4.
constexpr const char* VirtualButtonNames[16] = {
    "vb_PS_Cross", "vb_PS_Square", "vb_PS_Triangle", "vb_PS_Circle", "vb_PS_L1",     "vb_PS_R1",
    "vb_PS_Left",  "vb_PS_Right",  "vb_PS_Up",       "vb_PS_Down",   "vb_PS_Select", "vb_PS_Start",
    "vb_PS_L2",    "vb_PS_R2",     "vb_PS_L3",       "vb_PS_R3",
};

// Unmapped until configured: a map of zeros would make every virtual button device button 0.
uint32_t g_map[16] = {GamepadButtonNone, GamepadButtonNone, GamepadButtonNone, GamepadButtonNone,
                      GamepadButtonNone, GamepadButtonNone, GamepadButtonNone, GamepadButtonNone,
                      GamepadButtonNone, GamepadButtonNone, GamepadButtonNone, GamepadButtonNone,
                      GamepadButtonNone, GamepadButtonNone, GamepadButtonNone, GamepadButtonNone};

} // namespace

void load_gamepad_button_map(const DataNode* node)
{
  if (!node) return;
  Array<DataNode*> buttons(&mem::tmp_mem());
  node->find_children("button", &buttons);
  for (const DataNode* b : buttons) {
    const da::Attribute* vb = b->find_attribute("vb");
    const da::Attribute* id = b->find_attribute("id");
    // An entry lacking either attribute is skipped and the rest still load.
    if (!vb || !id) continue;
    const char* name = vb->get_string();
    const uint32_t device_button = da::number_to_uint32(id->get_number());
    for (uint32_t i = 0; i < 16; ++i)
      if (name && StringUtil::equal_nocase(name, VirtualButtonNames[i])) g_map[i] = device_button;
  }
}

// The range check keeps a number of 16 or more from reading past the table.
uint32_t configured_gamepad_button(uint32_t vb) { return vb < 16 ? g_map[vb] : GamepadButtonNone; }

void reset_gamepad_button_map()
{
  for (uint32_t& e : g_map) e = GamepadButtonNone;
}
