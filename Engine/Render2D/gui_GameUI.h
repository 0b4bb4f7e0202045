#pragma once
// GameUI: the immediate-mode menu layer. Each update the menu code describes its screen with items in
// nested sizers; the frame is laid out in units of the window height when it ends, the selection is
// resolved from the GUI pointer, and the last completed frame is drawn through a Theme.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Module.h"
#include "Core/core_StringPool.h"
#include "Engine/Render2D/gui_GuiInput.h"

namespace GameUI {

constexpr int32_t InvalidIndex = -1;

enum ItemKind : uint32_t { Dummy = 0, Sizer = 1, Button = 3, Text = 4, Bar = 5, Custom = 6 };
enum SizerMode : int32_t { Plain = 0, Panel = 1, HoverPanel = 2, ClippingPanel = 3 };
enum Direction : int32_t { Horizontal = 0, Vertical = 1 };

struct Item {
  enum : uint8_t {
    Selectable = 1u << 0,
    Visible = 1u << 1,
    XPlaced = 1u << 2,
    YPlaced = 1u << 3,
    WidthFixed = 1u << 4,
    HeightFixed = 1u << 5,
  };
  uint32_t kind = Dummy;
  uint32_t id = 0;
  uint32_t tag = 0;
  int32_t sel_index = InvalidIndex;
  int32_t parent_i = InvalidIndex;
  float x = 0, y = 0, w = 0, h = 0;
  int32_t value = 0;
  int32_t direction = Vertical;
  float bar_value0 = 0, bar_value1 = 0;
  int32_t bar_mode = 0;
  uint32_t level = 0;
  const char* text = nullptr;
  void* user = nullptr;
  int32_t sizer_i = InvalidIndex;
  uint8_t flags = 0;
};

struct SizerRec {
  enum : uint8_t { WidthGiven = 1u << 2, HeightGiven = 1u << 3 };
  enum : uint8_t { ModePanel = 1u << 0, ModeHover = 1u << 1, ModeClip = 1u << 2 };
  uint32_t item_id = 0;
  int32_t direction = Vertical;
  float w = 0, h = 0;
  uint8_t size_flags = 0;
  int32_t sel_index = InvalidIndex;
  Array<uint32_t>* children = nullptr; // back to its frame's spares at every clear
  float scroll_x = 0, scroll_y = 0;
  uint8_t mode_flags = 0;
};

struct Frame {
  enum : uint8_t { SelGroupOpen = 1, SelWrap = 2, PselGroupOpen = 4, PselWrap = 8 };
  Array<SizerRec> sizer{&mem::tmp_mem()};
  Array<Item> items{&mem::tmp_mem()};
  uint8_t group_flags = 0;
  int32_t sel_count = -1;
  int32_t psel_count = -1;
  uint8_t pending = 0;
  uint32_t next_id = 0;
  uint32_t next_tag = 0;
  Array<uint32_t> cur_sizer_i{&mem::tmp_mem()};
  int32_t selected_index = -1;
  uint32_t selected_id = 0;
  uint32_t earlier_selected_id = 0;
  uint32_t requested_id = 0;
  uint32_t selected_panel_id = 0;
  uint32_t next_custom_id = 1;
  StringPool strings{1024};
  // Emptied child lists of earlier frames, reused so a steady frame allocates nothing.
  Array<Array<uint32_t>*> spare_children{&mem::tmp_mem()};
  GuiState input;
  int32_t last_sizer_item = -1; // the latest Sizer item, so each item finds its parent at once
};

struct DrawInfo {
  enum : uint8_t { NewlySelected = 1, NewlyDeselected = 2, InSelectedPanel = 4 };
  int32_t top = 0, left = 0, right = 0, bottom = 0;
  uint32_t level = 0;
  uint32_t tag = 0;
  int32_t value = 0;
  uint8_t flags = 0;
};

class Theme {
public:
  virtual ~Theme() = default;
  virtual void draw_pointer(int x, int y) = 0;
  virtual void draw_dummy(const DrawInfo& info) = 0;
  virtual void draw_panel(const DrawInfo& info, bool selected) = 0;
  virtual void draw_button(const DrawInfo& info, const char* text, bool selected) = 0;
  virtual void draw_custom(const DrawInfo& info, void* user) = 0;
  virtual void draw_text(const DrawInfo& info, const char* text) = 0;
  virtual void draw_range_bar(const DrawInfo& info, float value0, float value1) = 0;
  virtual void draw_bar(const DrawInfo& info, float value) = 0;
};

class Listener {
public:
  virtual ~Listener() = default;
  virtual void selection_changed(uint32_t tag) = 0;
  virtual void activated(uint32_t tag) = 0;
};

// The module "GameUI": its initialize sets up the GUI input front end.
class UIModule : public ::Module {
public:
  static UIModule& instance();
  const char* name() const override { return "GameUI"; }
  bool wants_updates() const override { return false; }
  bool on_initialize(const DataNode* config) override;
};

float unit();
int32_t scale_by_height(float v);

void reset();
void begin_frame();
void end_frame(float dt, Listener* listener);
void draw(Theme* theme);
void dump();

bool begin_sizer(int32_t direction, float w, float h, int32_t mode);
void end_sizer();
void dummy(float w, float h);
bool button(const char* text, float w, float h);
void text(const char* text, int32_t value, float w, float h);
void bar(float value, float w, float h);
void range_bar(float value0, float value1, float w, float h);
void custom(void* user, int32_t value, float w, float h);
void set_next_item_name(const char* name);
void set_next_item_id(uint32_t id);
void set_next_item_tag(uint32_t tag);
void set_last_item_tag(uint32_t tag);

void set_ignore_mouse(bool on);
void set_sticks_as_dpad(bool on);
void enable_wasd(bool on);

// Selection and navigation.
void begin_sel_group(bool wrap);
void end_sel_group();
void begin_psel_group(bool wrap);
void end_psel_group();
void select_next();
void push_selection();
void pop_selection();
bool is_last_item_selected();
bool is_selection_in_last_panel();
bool left_pressed();
bool right_pressed();
bool accept_pressed();
bool back_pressed();
bool key_pressed(uint32_t key);
bool pad_pressed(uint32_t button);

// Read-only views: the open frame and the last completed one (null when none).
const Frame* current_frame();
const Frame* previous_frame();
uint32_t hovered_id();
uint32_t selection_stack_size();

} // namespace GameUI
