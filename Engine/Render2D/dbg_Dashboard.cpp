/*
 * Runs a debug menu held as one flat list of entries, where an entry belongs to the page whose
 * name hashes to its page_key. Open pages form a stack: rebuild_visible lists the keys of the top
 * page, and a parallel stack remembers the selection on the pages below. A released key or pad
 * button moves the selection, goes back, or reaches trigger, which opens a page or tells the
 * client. Entries are added while the dashboard is inactive; set_active then hooks the listeners
 * and opens the root page, and draw shows the stack as columns.
 */
#include "Engine/Render2D/dbg_Dashboard.h"

#include <cstring>
#include <new>

#include "Core/core_Hash.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Driver/input_Gamepad.h"
#include "Driver/input_InputSystem.h"
#include "Driver/input_Keyboard.h"
#include "Engine/Render2D/dbg_DrawEx.h"

namespace dbg {

namespace {

constexpr const char* DashboardChannel = "Dashboard";
constexpr uint32_t DashboardPriority = 1000;
constexpr uint32_t VkTab = 9, VkShift = 0x10, VkCtrl = 0x11, VkAlt = 0x12;

enum DashboardColor : uint32_t {
  dcColumn, dcTopColumn, dcRow, dcSelectedRow, dcSeparator, dcFrame, dcHotkey, dcLabel, dcValue
};

uint32_t s_dashboard_instances = 1;

const uint32_t dashboard_root_key = calc_hash("<root>");

// Cuts text to capacity characters; out needs capacity + 1 bytes for the terminator. Null gives an
// empty string.
void copy_cut(char* out, uint32_t capacity, const char* text, uint32_t* length = nullptr)
{
  uint32_t n = 0;
  if (text)
    while (n < capacity && text[n]) ++n;
  std::memcpy(out, text ? text : "", n);
  out[n] = 0;
  if (length) *length = n;
}

// Key names by key code: digits, F1-F9, Space and the letters; every other code has none.
struct DashboardKeyNames {
  char name[256][12] = {};
  DashboardKeyNames()
  {
    for (uint32_t d = 0; d <= 9; ++d) name['0' + d][0] = char('0' + d);
    for (uint32_t f = 1; f <= 9; ++f) {
      name[111 + f][0] = 'F';
      name[111 + f][1] = char('0' + f);
    }
    std::memcpy(name[32], "Space", 6);
    for (uint32_t c = 'A'; c <= 'Z'; ++c) name[c][0] = char(c);
  }
  const char* find(uint32_t vk) const { return vk < 256 ? name[vk] : ""; }
};

const DashboardKeyNames& dashboard_key_names()
{
  static const DashboardKeyNames names;
  return names;
}

uint32_t pack_dashboard_color(const float c[4])
{
  auto ch = [](float v) {
    const float s = v * 255.0f;
    return s <= 0.0f ? 0u : s >= 255.0f ? 255u : uint32_t(s);
  };
  return ch(c[0]) | ch(c[1]) << 8 | ch(c[2]) << 16 | ch(c[3]) << 24;
}

Keyboard* dashboard_keyboard() { return InputSystem::instance().keyboard(); }

Gamepad* dashboard_pad() { return InputSystem::instance().raw_gamepad(0); }

} // namespace

// Keys are hashes of the full names, while the stored names are cut to NameCapacity, so compare
// keys rather than names. A null name gives key 0.
Dashboard::Item::Item(uint32_t t, const char* page, const char* item_name)
{
  type = t;
  copy_cut(name, NameCapacity, item_name);
  key = item_name ? calc_hash(item_name) : 0;
  copy_cut(page_name, NameCapacity, page);
  page_key = page ? calc_hash(page) : 0;
}

Dashboard::Item& Dashboard::Item::set_text(const char* t)
{
  if (t) copy_cut(text, TextCapacity, t, &text_length);
  return *this;
}

// Has no effect on other types, so it can be chained on the placeholder that append returns when
// memory runs out.
Dashboard::Item& Dashboard::Item::set_on(bool on)
{
  if (type == itSwitch) value = on ? 1 : 0;
  return *this;
}

const char* Dashboard::Item::option_text() const { return value < option_count ? options[value].text : ""; }

uint32_t Dashboard::root_key() { return dashboard_root_key; }

Dashboard::Dashboard() : _dummy(itNone, "dummy", nullptr)
{
  _instance = ++s_dashboard_instances;
  set_nav_scheme(1);
  _key_listener.owner = this;
  _pad_listener.owner = this;
}

Dashboard::~Dashboard()
{
  set_active(false);
  clear();
}

// Item has no destructor and its copies share the options pointer, so the blocks are freed here
// before the entries are dropped.
void Dashboard::clear()
{
  for (Item& it : _items)
    if (it.options) mem::std_mem().free(it.options);
  _items.clear();
  _page_count = _remembered_count = _visible_count = 0;
  _selected = 0;
  _selected_key = 0;
}

void Dashboard::set_nav_scheme(uint32_t scheme)
{
  // Columns follow NavSlot. A code repeated within a group fills a spare slot; on_key_up joins the
  // slots of a group with ||, so one release still gives one step.
  static const uint32_t schemes[3][10] = {
      {27, 8, 100, 104, 104, 101, 98, 13, 107, 102},
      {27, 8, 37, 38, 38, 40, 40, 13, 39, 13},
      {27, 8, 65, 87, 87, 83, 83, 13, 68, 13},
  };
  if (scheme < 1 || scheme > 3) return;
  std::memcpy(_nav, schemes[scheme - 1], sizeof _nav);
}

// Hands back _dummy when memory runs out, so callers can go on filling the result; it is reset
// first to drop what an earlier caller wrote.
Dashboard::Item& Dashboard::append(const Item& item)
{
  TASSERT(!_is_active);
  const uint32_t at = _items.add(1, &item);
  if (at == ArrayFailed) {
    Log::error(DashboardChannel, "no memory for the entry \"%s\"\n", item.name);
    _dummy = Item(itNone, "dummy", nullptr);
    return _dummy;
  }
  return _items[at];
}

// The name links a page to its entries: add_page("Render") gets the key that add_action("Render",
// ...) stores as page_key.
Dashboard::Item& Dashboard::add_page(const char* name) { return append(Item(itPage, "<root>", name)); }

Dashboard::Item& Dashboard::add_action(const char* page_name, const char* name)
{
  return append(Item(itAction, page_name, name));
}

Dashboard::Item& Dashboard::add_toggle(const char* page_name, const char* name)
{
  Item& it = append(Item(itSwitch, page_name, name));
  // append returned the placeholder, which must not receive an options block: clear walks just the
  // list and would not free it.
  if (it.type != itSwitch) return it;
  it.options = static_cast<Option*>(mem::std_mem().alloc(2 * sizeof(Option)));
  if (!it.options) return it;
  it.option_count = 2;
  copy_cut(it.options[0].text, TextCapacity, "no", &it.options[0].length);
  copy_cut(it.options[1].text, TextCapacity, "yes", &it.options[1].length);
  it.value = 0;
  return it;
}

// Keys come from the name alone, so a name used on two pages finds the entry added first. No match
// gives _dummy, never null.
Dashboard::Item& Dashboard::find_item(uint32_t key)
{
  for (Item& it : _items)
    if (it.key == key) return it;
  return _dummy;
}

void Dashboard::set_active(bool on)
{
  if (on == _is_active) return;
  Keyboard* kb = dashboard_keyboard();
  Gamepad* pad = dashboard_pad();
  if (on) {
    if (kb) kb->listeners().add(&_key_listener, DashboardPriority);
    if (pad) pad->listeners().add(&_pad_listener, DashboardPriority);
    // Pages still open from an earlier set_active(false) are kept, so the dashboard returns to
    // where it was.
    if (_page_count == 0) enter_page(dashboard_root_key);
  } else {
    if (kb) kb->listeners().remove(&_key_listener);
    if (pad) pad->listeners().remove(&_pad_listener);
  }
  _is_active = on;
}

void Dashboard::rebuild_visible()
{
  _visible_count = 0;
  if (_page_count == 0) return;
  const uint32_t page = _pages[_page_count - 1];
  for (const Item& it : _items) {
    if (it.page_key != page) continue;
    if (_visible_count == MaxVisible) {
      // Listing more would write past the list: the rest of the page stays out of reach.
      Log::error(DashboardChannel, "page \"%s\" has more than %u entries, \"%s\" not listed\n", it.page_name,
                 MaxVisible, it.name);
      continue;
    }
    _visible[_visible_count++] = it.key;
  }
}

void Dashboard::select_index(uint32_t i)
{
  _selected = i;
  _selected_key = i < _visible_count ? _visible[i] : 0;
}

void Dashboard::enter_page(uint32_t page_key)
{
  if (_page_count == MaxPages || _remembered_count == MaxPages) {
    Log::error(DashboardChannel, "more than %u pages open, page not entered\n", MaxPages);
    return;
  }
  _pages[_page_count++] = page_key;
  // Save the selection before select_index below overwrites it. With entry A selected on the root,
  // opening its page turns the remembered stack from {0} into {A, 0}, and leaving looks up A
  // again.
  if (_remembered_count) _remembered[_remembered_count - 1] = _selected_key;
  _remembered[_remembered_count++] = 0;
  rebuild_visible();
  select_index(0);
  // An empty page is closed at once, which puts the selection back on the entry that opened it.
  if (_visible_count == 0) leave_page();
}

void Dashboard::leave_page()
{
  if (_page_count) --_page_count;
  if (_remembered_count) --_remembered_count;
  if (_page_count) {
    rebuild_visible();
    select_index(0);
  } else {
    _visible_count = 0;
    select_index(0);
  }
  if (_remembered_count) {
    const uint32_t key = _remembered[_remembered_count - 1];
    for (uint32_t i = 0; i < _visible_count; ++i)
      if (_visible[i] == key) {
        select_index(i);
        break;
      }
  }
}

void Dashboard::trigger(Item& it)
{
  switch (it.type) {
  case itPage: enter_page(it.key); break;
  case itAction:
    if (client) client->on_action(_instance, it.key);
    break;
  case itSwitch:
    it.value = it.value ? 0 : 1;
    if (client) client->on_toggle(_instance, it.key, it.value);
    break;
  default: break;
  }
}

// True when the dashboard went away (the key is consumed and nothing else happens).
bool Dashboard::back()
{
  // The dashboard can be active with no page open when the root page had no entries.
  if (_page_count == 0) {
    set_active(false);
    return true;
  }
  leave_page();
  if (_page_count == 0) {
    set_active(false);
    return true;
  }
  return false;
}

void Dashboard::move_selection(int step)
{
  if (_visible_count == 0) {
    select_index(0);
    return;
  }
  const uint32_t n = _visible_count;
  // Wraps at both ends: with three entries, up from 0 goes to 2 and down from 2 goes to 0.
  select_index(step < 0 ? (_selected == 0 || _selected >= n ? n - 1 : _selected - 1) : (_selected + 1 >= n ? 0 : _selected + 1));
}

void Dashboard::consume_key()
{
  if (Keyboard* kb = dashboard_keyboard()) kb->listeners().stop_dispatch();
}

void Dashboard::on_key_down(uint32_t vk)
{
  (void)vk;
  consume_key();
}

void Dashboard::on_key_up(uint32_t vk)
{
  Keyboard* kb = dashboard_keyboard();
  // Same order as hotkey_flags, with values 0 or 1, since the two are compared byte by byte below.
  // The modifiers are read when the main key is released, not when it is pressed.
  const uint8_t held[3] = {uint8_t(kb && Keyboard::is_pressed(kb, VkShift)), uint8_t(kb && Keyboard::is_pressed(kb, VkCtrl)),
                           uint8_t(kb && Keyboard::is_pressed(kb, VkAlt))};
  if (vk == VkTab) {
    _cycle_index = (_cycle_index + 1) % 3;
    set_nav_scheme(_cycle[_cycle_index]);
  }
  if (vk == _nav[Back1] || vk == _nav[Back2] || vk == _nav[Back3]) {
    if (back()) {
      consume_key();
      return;
    }
  }
  if (vk == _nav[Up1] || vk == _nav[Up2]) move_selection(-1);
  if (vk == _nav[Down1] || vk == _nav[Down2]) move_selection(1);
  if (vk == _nav[Activate1] || vk == _nav[Activate2] || vk == _nav[Activate3]) {
    Item& it = find_item(_selected_key);
    // Key 0 means nothing is selected; find_item(0) could still return an entry made without a
    // name.
    if (_selected_key != 0) trigger(it);
  }
  if (_items.count() && _page_count) {
    // Read here, because the navigation above may have opened or closed a page.
    const uint32_t page = _pages[_page_count - 1];
    for (Item& it : _items) {
      if (it.page_key != page || it.hotkey == 0 || it.hotkey != vk) continue;
      // Modifiers must match exactly: a hotkey of plain G does not fire while Ctrl is held.
      if (std::memcmp(it.hotkey_flags, held, 3) != 0) continue;
      trigger(it);
      break;
    }
  }
  consume_key();
}

void Dashboard::on_pad_button_up(uint32_t button)
{
  Gamepad* pad = dashboard_pad();
  if (!pad) return;
  if (button == pad->map_button(Gamepad::vb_PS_Circle)) {
    back();
    return;
  }
  if (button == pad->map_button(Gamepad::vb_PS_Up)) move_selection(-1);
  else if (button == pad->map_button(Gamepad::vb_PS_Down)) move_selection(1);
  else if (button == pad->map_button(Gamepad::vb_PS_Cross)) {
    Item& it = find_item(_selected_key);
    if (_selected_key != 0) trigger(it);
  }
}

void Dashboard::hotkey_name(const Item& it, char (&out)[NameCapacity + 1])
{
  char buf[64] = {};
  if (it.hotkey_flags[hkCtrl]) std::strcat(buf, "ctrl+");
  if (it.hotkey_flags[hkAlt]) std::strcat(buf, "alt+");
  if (it.hotkey_flags[hkShift]) std::strcat(buf, "shift+");
  std::strcat(buf, dashboard_key_names().find(it.hotkey));
  copy_cut(out, NameCapacity, buf);
}

void Dashboard::draw()
{
  if (!_is_active || _page_count == 0) return;
  // The column widths assume 7 pixels a character, the advance of the normal font.
  rhi::DbgDraw::use_normal_font();
  draw_column(0, _x, _y);
}

// Two passes over the page: the first finds the widest hotkey, label and value in characters, the
// second draws the rows. It then calls itself for the next open page, placed to the right.
void Dashboard::draw_column(uint32_t level, int32_t x0, int32_t y)
{
  const uint32_t page = _pages[level];
  const bool top = level + 1 == _page_count;
  uint32_t K = 0, L = 0, V = 0, rows = 0;
  char hk[NameCapacity + 1];
  for (const Item& it : _items) {
    if (it.page_key != page) continue;
    hotkey_name(it, hk);
    const uint32_t k = uint32_t(std::strlen(hk)), l = it.text_length + (it.type == itPage ? 3 : 0),
                   v = uint32_t(std::strlen(it.option_text()));
    K = k > K ? k : K;
    L = l > L ? l : L;
    V = v > V ? v : V;
    ++rows;
  }
  // With K = 6, L = 10 and V = 3 the width is 7 x 19 + 10 + 20 = 163; four rows give a height of
  // 72. When V is 0 the value column is left out.
  const int32_t W = int32_t(7 * (K + L + V) + (V > 0 ? 10 : 0) + 20), H = int32_t(18 * rows);
  uint32_t col[9];
  for (uint32_t i = 0; i < 9; ++i) col[i] = pack_dashboard_color(_colors[i]);

  rhi::DbgDraw::rect(x0 - 6, y - 10, x0 + W + 6, y + H + 6, top ? col[dcTopColumn] : col[dcColumn]);
  const int32_t xL = x0 + 7 * int32_t(K) + 11, xV = xL + 7 * int32_t(L) + 10;
  int32_t next_y = y, r = y + 1;
  for (const Item& it : _items) {
    if (it.page_key != page) continue;
    const bool selected = top && it.key == _selected_key && _selected_key != 0;
    rhi::DbgDraw::rect(x0, r - 1, x0 + W, r + 15, selected ? col[dcSelectedRow] : col[dcRow]);
    if (selected) rhi::DbgDraw::rect_outline(x0 - 1, r - 2, x0 + W, r + 15, col[dcFrame]);
    // The next column starts level with the row whose page is open.
    if (!top && it.key == _pages[level + 1]) next_y = r - 1;
    hotkey_name(it, hk);
    if (hk[0]) rhi::DbgDraw::text(x0 + 1, r, col[dcHotkey], "%s", hk);
    rhi::DbgDraw::line_2d(xL - 5, r, xL - 5, r + 15, col[dcSeparator]);
    rhi::DbgDraw::text(xL, r, col[dcLabel], "%s%s", it.text, it.type == itPage ? "..." : "");
    if (V > 0) {
      rhi::DbgDraw::line_2d(xV - 5, r, xV - 5, r + 15, col[dcSeparator]);
      rhi::DbgDraw::text(xV, r, col[dcValue], "%s", it.option_text());
    }
    r += 18;
  }
  if (!top) draw_column(level + 1, x0 + W + 12, next_y);
}

} // namespace dbg
