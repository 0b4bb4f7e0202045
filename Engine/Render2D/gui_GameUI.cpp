/*
 * Builds an immediate-mode menu UI from two frame records that swap roles. Between begin_frame and
 * end_frame, calls append items and sizers to the current record; end_frame lays them out, moves
 * the selection, notifies the listener, then swaps the records, clears the new one and reads fresh
 * input into it. Drawing and press tests use the previous record, so they depend on that swap.
 * Selection follows the pointer: keys and pad step by centring the pointer on the target. Hover,
 * press, click and the selection stack live in one static state outside both records.
 */
#include "Engine/Render2D/gui_GameUI.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Core/core_Core.h"
#include "Core/core_Hash.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"

namespace GameUI {

namespace {

constexpr const char* gameui_channel = "GameUI";

enum : uint32_t { KeyEnter = 13, KeyEscape = 27, KeyLeft = 37, KeyUp = 38, KeyRight = 39, KeyDown = 40 };
enum : uint32_t { KeyA = 65, KeyD = 68, KeyS = 83, KeyW = 87 };

// Holds what must outlast a frame record, since a record is emptied whenever it becomes current
// again.
struct UiState {
  Frame frames[2];
  // Indexes into frames, -1 for none. previous stays -1 until the first switch away from an open
  // frame, both at the start and after reset.
  int32_t current = -1, previous = -1;
  // The last selectable item the pointer was on. It is kept when the pointer leaves, so that an
  // arrow key can return to it.
  uint32_t hovered_id = 0;
  // The item whose press is not settled yet, 0 for none; press_rect is its pixel rectangle at the
  // moment of the press.
  uint32_t pressed_id = 0;
  int32_t press_rect[4] = {0, 0, 0, 0}; // left, top, right, bottom
  bool click_pending = false;
  uint32_t clicked_tag = 0;
  Array<uint32_t> stack{&mem::tmp_mem()};
  bool push_requested = false, pop_requested = false, restoring = false;
  uint32_t restore_id = 0;
  bool wasd = false;
};

UiState& ui()
{
  // Built on the first call, so the stack asks for its allocator then and not during static
  // initialisation.
  static UiState s;
  return s;
}

Frame* cur()
{
  UiState& u = ui();
  return u.current >= 0 ? &u.frames[u.current] : nullptr;
}

Frame* prev()
{
  UiState& u = ui();
  return u.previous >= 0 ? &u.frames[u.previous] : nullptr;
}

float client_height()
{
  int w = 0, h = 0;
  Core::instance().window_size(1, &w, &h);
  return float(h);
}

float client_aspect()
{
  int w = 0, h = 0;
  Core::instance().window_size(1, &w, &h);
  // A window without height gives 1 instead of a division by zero.
  return h > 0 ? float(w) / float(h) : 1.0f;
}

struct PixelRect {
  int32_t left, top, right, bottom;
  // Both edges count as inside, so two neighbours can contain the same pixel; update_hover then
  // takes the one added first.
  bool contains(int32_t x, int32_t y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Layout units are window heights on both axes. In a 720 high window, x 0.1 and w 0.25 give left
// 72 and right 72 + 180 = 252. Position and size are truncated separately.
PixelRect pixel_rect(const Item& it)
{
  const float H = client_height();
  const int32_t l = int32_t(H * it.x), t = int32_t(H * it.y);
  return {l, t, l + int32_t(H * it.w), t + int32_t(H * it.h)};
}

// Finds the first item with this id. Ids need not be unique: two buttons with the same label and
// no explicit id share one hash.
int32_t find_item(const Frame& f, uint32_t id)
{
  for (uint32_t i = 0; i < f.items.count(); ++i)
    if (f.items[i].id == id) return int32_t(i);
  return InvalidIndex;
}

// Down in this frame's copy and up in the previous one's.
bool key_press(uint32_t key)
{
  const Frame* c = cur();
  const Frame* p = prev();
  return c && p && key < 256 && c->input.key[key] && !p->input.key[key];
}

bool pad_press(uint32_t b)
{
  const Frame* c = cur();
  const Frame* p = prev();
  return c && p && b < 32 && c->input.pad[b] && !p->input.pad[b];
}

void clear_frame(Frame& f)
{
  // Must be read before the reset below. This record was last filled two switches ago, so the
  // value is the selection from two frames back, which draw compares with the new one.
  const uint32_t earlier = f.selected_id;
  for (SizerRec& s : f.sizer) {
    if (!s.children) continue;
    // Child arrays are emptied and kept for begin_sizer, which makes a new one only when no spare
    // is left.
    s.children->clear();
    f.spare_children.add(1, &s.children);
  }
  f.sizer.resize(0);
  f.items.resize(0);
  f.strings.rewind();
  f.group_flags = 0;
  f.pending = 0;
  f.cur_sizer_i.resize(0);
  f.selected_index = -1;
  f.selected_id = f.requested_id = f.selected_panel_id = f.next_id = f.next_tag = 0;
  f.sel_count = f.psel_count = -1;
  f.next_custom_id = 1;
  f.last_sizer_item = -1;
  f.earlier_selected_id = earlier;
}

void frame_switch(float dt)
{
  UiState& u = ui();
  u.previous = u.current;
  // The first call gives 0 with no previous record; after that the index alternates 1, 0, 1.
  u.current = u.current < 0 ? 0 : 1 - u.current;
  Frame& f = u.frames[u.current];
  clear_frame(f);
  // The update hands over the whole record (a capture before it would read it twice).
  GuiInput::instance().update(dt, &f.input);
}

// Centres the pointer on the item and makes that the live input.
void centre_pointer(Frame& f, const Item& it)
{
  const float H = client_height();
  f.input.x = int32_t(H * (it.x + 0.5f * it.w));
  f.input.y = int32_t(H * (it.y + 0.5f * it.h));
  GuiInput::instance().apply(f.input);
}

// Selects the first selectable item under the pointer, in the order added, and remembers a fresh
// press on it. If there is none, the record's selection stays as it was, so one set by a request
// survives.
void update_hover(Frame& f)
{
  const Frame* p = prev();
  for (uint32_t i = 0; i < f.items.count(); ++i) {
    const Item& it = f.items[i];
    if (!(it.flags & Item::Selectable)) continue;
    const PixelRect r = pixel_rect(it);
    if (!r.contains(f.input.x, f.input.y)) continue;
    f.selected_index = int32_t(i);
    f.selected_id = it.id;
    ui().hovered_id = it.id;
    const bool mouse = f.input.mouse[0] && (!p || !p->input.mouse[0]);
    const bool enter = f.input.key[KeyEnter] && (!p || !p->input.key[KeyEnter]);
    const bool cross = f.input.pad[vb_PS_Cross] && (!p || !p->input.pad[vb_PS_Cross]);
    // Without a previous frame there is nothing to compare with, so input already held in the
    // first frame starts no press.
    if (p && (mouse || enter || cross)) {
      ui().pressed_id = it.id;
      ui().press_rect[0] = r.left, ui().press_rect[1] = r.top, ui().press_rect[2] = r.right, ui().press_rect[3] = r.bottom;
    }
    return;
  }
}

// Appends an item to the current frame and to the innermost open sizer, using up what the
// set_next_item calls and select_next left for it. Returns its index, or InvalidIndex with no
// frame open, which callers must check.
int32_t add_item(uint32_t kind, uint32_t id, float w, float h)
{
  Frame* f = cur();
  // No open frame: the item has nowhere to go.
  if (!f) {
    Log::warning(gameui_channel, "item outside a frame ignored\n");
    return InvalidIndex;
  }
  Item it;
  it.kind = kind;
  it.id = id;
  it.w = w, it.h = h;
  if (kind == Button) it.flags |= Item::Selectable;
  // A size of 0 or below leaves the flag unset, which tells layout to work that side out.
  if (w > 1e-6f) it.flags |= Item::WidthFixed;
  if (h > 1e-6f) it.flags |= Item::HeightFixed;
  it.parent_i = f->last_sizer_item;
  if (f->next_id) it.id = f->next_id, f->next_id = 0;
  if (f->next_tag) it.tag = f->next_tag, f->next_tag = 0;
  const uint32_t index = f->items.count();
  if (f->sizer.count() && f->cur_sizer_i.count()) {
    SizerRec& s = f->sizer[f->cur_sizer_i[f->cur_sizer_i.count() - 1]];
    it.level = f->cur_sizer_i.count();
    it.direction = s.direction;
    if (s.children) s.children->add(1, &index);
  }
  // Comes after the next_id override, so the request carries the item's final id.
  if (f->pending & 1u) {
    f->requested_id = it.id;
    f->pending &= ~1u;
  }
  // Panels and selectable items are numbered from 0 in separate groups but share the sel_index
  // field. That is why end_frame checks the kind or the Selectable flag as well as the number.
  if (kind == Sizer && (f->group_flags & Frame::PselGroupOpen)) it.sel_index = f->psel_count++;
  else if ((it.flags & Item::Selectable) && (f->group_flags & Frame::SelGroupOpen)) it.sel_index = f->sel_count++;
  f->items.add(1, &it, 8);
  if (kind == Sizer) f->last_sizer_item = int32_t(index);
  return int32_t(index);
}

float clamp_bar(float v)
{
  if (v <= -0.001f) return 0.0f;
  if (v - 1.0f >= 0.001f) return 1.0f;
  return v;
}

// Places the children of one sizer, then recurses into nested sizers. The sizer's own position and
// size must be final on entry; only the root sets its own.
void layout(Frame& f, uint32_t sizer_index)
{
  SizerRec& s = f.sizer[sizer_index];
  int32_t item_index = InvalidIndex;
  for (uint32_t i = 0; i < f.items.count(); ++i)
    if (f.items[i].sizer_i == int32_t(sizer_index)) {
      item_index = int32_t(i);
      break;
    }
  if (item_index < 0) return;
  Item& si = f.items[uint32_t(item_index)];
  // The first sizer opened in a frame is the root and fills the window whatever size it was given:
  // at 1600 x 900 it is 1.778 wide and 1 high.
  if (sizer_index == 0) {
    si.x = si.y = 0;
    si.w = client_aspect();
    si.h = 1.0f;
    si.flags |= Item::XPlaced | Item::YPlaced | Item::WidthFixed | Item::HeightFixed;
  }
  const PixelRect box = pixel_rect(si);
  const Array<uint32_t>& kids = *s.children;
  if (s.direction == Horizontal || s.direction == Vertical) {
    const bool horz = s.direction == Horizontal;
    float fixed = 0;
    uint32_t flexible = 0;
    for (uint32_t k : kids) {
      Item& c = f.items[k];
      // Across the sizer's direction, a child without a size of its own takes the sizer's full
      // extent.
      if (horz && !(c.flags & Item::HeightFixed)) c.h = si.h, c.flags |= Item::HeightFixed;
      if (!horz && !(c.flags & Item::WidthFixed)) c.w = si.w, c.flags |= Item::WidthFixed;
      const bool along_fixed = (c.flags & (horz ? Item::WidthFixed : Item::HeightFixed)) != 0;
      if (along_fixed) fixed += horz ? c.w : c.h;
      else ++flexible;
    }
    if (flexible) {
      // What the fixed children leave is split evenly. With 1.778 to fill, one child of 0.5 and
      // two flexible ones, each of the two gets (1.778 - 0.5) / 2 = 0.639.
      const float share = ((horz ? si.w : si.h) - fixed) / float(flexible);
      for (uint32_t k : kids) {
        Item& c = f.items[k];
        const uint8_t bit = horz ? Item::WidthFixed : Item::HeightFixed;
        if (c.flags & bit) continue;
        (horz ? c.w : c.h) = share;
        c.flags |= bit;
      }
    }
    float at = horz ? si.x : si.y;
    for (uint32_t k : kids) {
      Item& c = f.items[k];
      if (horz) c.x = at, c.y = si.y, at += c.w;
      else c.y = at, c.x = si.x, at += c.h;
      c.flags |= Item::XPlaced | Item::YPlaced;
    }
  }
  for (uint32_t k : kids) {
    Item& c = f.items[k];
    if (!(s.mode_flags & SizerRec::ModeClip)) {
      c.flags |= Item::Visible;
      continue;
    }
    // The scroll is taken off before nested sizers are laid out, so their contents move along with
    // them.
    c.x -= s.scroll_x;
    c.y -= s.scroll_y;
    const PixelRect r = pixel_rect(c);
    // The first test also keeps an empty rectangle lying on the box's edge, which the strict
    // comparisons of the second would drop.
    const bool inside = r.left >= box.left && r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom;
    const bool overlaps = r.left < box.right && r.top < box.bottom && r.right > box.left && r.bottom > box.top;
    if (inside || overlaps) c.flags |= Item::Visible;
    else c.flags &= ~Item::Visible;
  }
  for (uint32_t k : kids)
    if (f.items[k].kind == Sizer && f.items[k].sizer_i >= 0) layout(f, uint32_t(f.items[k].sizer_i));
}

// Next (+1) or previous (-1) in a group of count, wrapping or not; -1 when it would leave the group.
int32_t step_index(int32_t index, int32_t delta, int32_t count, bool wrap)
{
  // With index 2, delta +1 and count 3, n is 3: wrapping turns it into 0, otherwise the result is
  // -1.
  int32_t n = index + delta;
  if (wrap && n == count) n = 0;
  if (wrap && n < 0) n = count - 1;
  return n < 0 || n >= count ? -1 : n;
}

void dump_sizer(const Frame& f, uint32_t sizer_index, uint32_t depth)
{
  char indent[256];
  // Two spaces a level, capped at 255 so that the terminator still fits in the buffer.
  const uint32_t n = depth * 2 < 255 ? depth * 2 : 255;
  std::memset(indent, ' ', n);
  indent[n] = 0;
  const SizerRec& s = f.sizer[sizer_index];
  const Item* si = nullptr;
  for (const Item& it : f.items)
    if (it.sizer_i == int32_t(sizer_index)) si = &it;
  if (!si) return;
  Log::printf("%spanel-%s  (%.3f %.3f) %.3f x %.3f  lev.%u\n", indent, s.direction == 1 ? "vert" : "horz", si->x, si->y,
              si->w, si->h, si->level);
  for (uint32_t k : *s.children) {
    const Item& c = f.items[k];
    if (c.kind == Sizer && c.sizer_i >= 0) {
      dump_sizer(f, uint32_t(c.sizer_i), depth + 1);
      continue;
    }
    const char* name = c.kind == Dummy ? "dummy" : c.kind == Button ? "button" : c.kind == Text ? "text" : "item";
    Log::printf("%s  %s  (%.3f %.3f) %.3f x %.3f  lev.%u\n", indent, name, c.x, c.y, c.w, c.h, c.level);
  }
}

} // namespace

UIModule& UIModule::instance()
{
  static UIModule m;
  return m;
}

bool UIModule::on_initialize(const DataNode*)
{
  GuiInput::instance().initialize();
  return true;
}

float unit() { return 1.0f; }
int32_t scale_by_height(float v) { return int32_t(client_height() * v); }

const Frame* current_frame() { return cur(); }
const Frame* previous_frame() { return prev(); }
uint32_t hovered_id() { return ui().hovered_id; }
uint32_t selection_stack_size() { return ui().stack.count(); }

// Both records get the live input, so a key held across the reset does not count as a fresh press
// in the next frame. hovered_id and the selection stack are kept.
void reset()
{
  UiState& u = ui();
  for (Frame& f : u.frames) {
    clear_frame(f);
    GuiInput::instance().capture(&f.input);
  }
  u.current = 0;
  u.previous = -1;
  u.pop_requested = u.restoring = false;
  u.restore_id = 0;
  u.pressed_id = 0;
}

// Only opens a record when there is none yet; later ones are opened by the switch in end_frame. A
// requested pop is taken off the stack here, but end_frame applies it, once the items exist.
void begin_frame()
{
  UiState& u = ui();
  if (u.current < 0) frame_switch(0.0f);
  if (u.pop_requested && u.stack.count()) {
    u.restore_id = u.stack[u.stack.count() - 1];
    u.stack.remove(u.stack.count() - 1);
    u.pop_requested = false;
    u.restoring = true;
  }
}

// The steps rely on their order: hover needs the rectangles from layout, and navigation,
// notifications and the push need the result of hover. Navigation and selection changes also need
// a previous record, so the first frame has neither.
void end_frame(float dt, Listener* listener)
{
  UiState& u = ui();
  Frame* f = cur();
  if (!f) {
    Log::warning(gameui_channel, "end_frame without an open frame ignored\n");
    return;
  }
  const Frame* p = prev();
  if (f->sizer.count()) layout(*f, 0);

  // 2. Requested selection.
  bool apply = f->requested_id && (!p || p->requested_id == 0);
  // A request counts only if the previous frame had none, so a screen that calls select_next every
  // frame moves the pointer once and then leaves it to the user. A popped selection replaces the
  // request and skips that test.
  if (u.restore_id) {
    f->requested_id = u.restore_id;
    u.restore_id = 0;
    apply = true;
  }
  if (apply) {
    const int32_t i = find_item(*f, f->requested_id);
    if (i >= 0) {
      centre_pointer(*f, f->items[uint32_t(i)]);
      f->selected_id = f->requested_id;
      f->selected_index = i;
    }
  }
  // 3. Hover.
  update_hover(*f);
  // 4. Direction.
  bool next = false, previous = false;
  if (p) {
    // The direction of the sizer around the hovered item decides which keys step: up and down in a
    // vertical one, left and right in a horizontal one. The selected panel stands in when the
    // hovered item is not in this frame.
    int32_t di = u.hovered_id ? find_item(*f, u.hovered_id) : InvalidIndex;
    if (di < 0 && f->selected_panel_id) di = find_item(*f, f->selected_panel_id);
    if (di >= 0) {
      const int32_t dir = f->items[uint32_t(di)].direction;
      if (dir == Vertical) {
        next = key_press(KeyDown) || (u.wasd && key_press(KeyS)) || pad_press(vb_PS_Down);
        previous = key_press(KeyUp) || (u.wasd && key_press(KeyW)) || pad_press(vb_PS_Up);
      } else if (dir == Horizontal) {
        next = key_press(KeyRight) || (u.wasd && key_press(KeyD)) || pad_press(vb_PS_Right);
        previous = key_press(KeyLeft) || (u.wasd && key_press(KeyA)) || pad_press(vb_PS_Left);
      }
    }
  }
  // 5. Snap back to the last hovered item.
  const bool turned_inactive =
      p && (p->input.flags & GuiState::PointerActive) && !(f->input.flags & GuiState::PointerActive);
  bool snapped = false;
  // If the pointer has just turned inactive, an arrow pressed in the same frame may still step on
  // from the item found here.
  if (turned_inactive || (f->selected_id == 0 && (next || previous) && u.hovered_id)) {
    const int32_t i = find_item(*f, u.hovered_id);
    if (i >= 0) {
      centre_pointer(*f, f->items[uint32_t(i)]);
      update_hover(*f);
      // The first arrow with nothing selected only finds the item again; it does not also step.
      snapped = !turned_inactive;
    }
  }
  // 6. Item navigation.
  if (p && !snapped && f->selected_id && (next || previous) && f->selected_index >= 0) {
    const Item& sel = f->items[uint32_t(f->selected_index)];
    if (sel.sel_index != InvalidIndex) {
      // At the end of a group that does not wrap, target is -1 and the loop does not run. If both
      // directions are pressed at once, next wins.
      const int32_t target =
          step_index(sel.sel_index, next ? 1 : -1, f->sel_count, (f->group_flags & Frame::SelWrap) != 0);
      for (uint32_t i = 0; target >= 0 && i < f->items.count(); ++i)
        if (f->items[i].sel_index == target && (f->items[i].flags & Item::Selectable)) {
          centre_pointer(*f, f->items[i]);
          update_hover(*f);
          break;
        }
    }
  }
  // 7. Panel navigation.
  if (p && f->selected_panel_id && (next || previous)) {
    const int32_t pi = find_item(*f, f->selected_panel_id);
    if (pi >= 0 && f->items[uint32_t(pi)].sel_index != InvalidIndex) {
      const int32_t target = step_index(f->items[uint32_t(pi)].sel_index, next ? 1 : -1, f->psel_count,
                                        (f->group_flags & Frame::PselWrap) != 0);
      for (uint32_t i = 0; target >= 0 && i < f->items.count(); ++i) {
        const Item& t = f->items[i];
        if (t.kind != Sizer || t.sel_index != target) continue;
        // Only y changes, so the pointer keeps its column. selected_panel_id is set by hand
        // because begin_sizer made its hover test earlier, while the frame was being built.
        f->input.y = int32_t(client_height() * (t.y + 0.5f * t.h));
        GuiInput::instance().apply(f->input);
        f->selected_panel_id = t.id;
        update_hover(*f);
        break;
      }
    }
  }
  // 8. Notifications.
  if (listener) {
    // Both ids must be non-zero, so going from no selection to one, or back, is not reported.
    if (p && f->selected_id != p->selected_id && f->selected_id && p->selected_id) {
      const int32_t i = find_item(*f, f->selected_id);
      listener->selection_changed(i >= 0 ? f->items[uint32_t(i)].tag : 0);
    }
    if (p && f->selected_panel_id != p->selected_panel_id && f->selected_panel_id && p->selected_panel_id) {
      const int32_t i = find_item(*f, f->selected_panel_id);
      listener->selection_changed(i >= 0 ? f->items[uint32_t(i)].tag : 0);
    }
    // Set by button while the frame was built. Without a listener the click stays pending until an
    // end_frame that has one.
    if (u.click_pending) {
      u.click_pending = false;
      listener->activated(u.clicked_tag);
    }
  }
  // 9. Push.
  if (u.push_requested) {
    // Runs after hover and navigation, so the id pushed is the item the pointer ended on.
    u.stack.add(1, &u.hovered_id);
    u.push_requested = false;
  }
  frame_switch(dt);
}

// Draws the last finished frame, so it belongs after end_frame. Items go in the order they were
// added, which puts a panel beneath its contents, and the pointer comes last, on top.
void draw(Theme* theme)
{
  const Frame* f = prev();
  if (!f || !theme) return;
  for (const Item& it : f->items) {
    if (!(it.flags & Item::Visible)) continue;
    const PixelRect r = pixel_rect(it);
    DrawInfo d;
    d.top = r.top, d.left = r.left, d.right = r.right, d.bottom = r.bottom;
    d.level = it.level;
    d.tag = it.tag;
    d.value = it.value;
    if (it.parent_i >= 0 && f->items[uint32_t(it.parent_i)].id == f->selected_panel_id) d.flags |= DrawInfo::InSelectedPanel;
    switch (it.kind) {
    case Dummy: theme->draw_dummy(d); break;
    case Sizer:
      if (it.sizer_i >= 0 && (f->sizer[uint32_t(it.sizer_i)].mode_flags & SizerRec::ModePanel))
        theme->draw_panel(d, f->selected_panel_id != 0 && f->selected_panel_id == it.id);
      break;
    case Button: {
      const bool selected = it.id == f->selected_id;
      // The id compared with is two frames old, so a lasting change of selection is flagged for
      // two frames running.
      if (selected && it.id != f->earlier_selected_id) d.flags |= DrawInfo::NewlySelected;
      if (!selected && it.id == f->earlier_selected_id) d.flags |= DrawInfo::NewlyDeselected;
      theme->draw_button(d, it.text ? it.text : "", selected);
      break;
    }
    case Text: theme->draw_text(d, it.text ? it.text : ""); break;
    case Bar:
      if (it.bar_mode == 1) theme->draw_bar(d, it.bar_value0);
      else if (it.bar_mode == 2) theme->draw_range_bar(d, it.bar_value0, it.bar_value1);
      break;
    case Custom: theme->draw_custom(d, it.user); break;
    default: break;
    }
  }
  if (f->input.flags & GuiState::PointerActive) theme->draw_pointer(f->input.x, f->input.y);
}

void dump()
{
  const Frame* f = prev();
  if (!f) return;
  TASSERT_MSG(f->sizer.count(), "sizer.count()");
  if (!f->sizer.count()) return;
  Log::printf("\ngui-- \n");
  Log::printf("frame\n");
  dump_sizer(*f, 0, 1);
}

// Opens a sizer that needs its end_sizer whatever is returned, unless no frame is open: true only
// means that a HoverPanel was under the pointer. add_item runs before the sizer is pushed, so the
// new item becomes a child of the enclosing sizer and not of itself.
bool begin_sizer(int32_t direction, float w, float h, int32_t mode)
{
  const int32_t index = add_item(Sizer, 0, w, h);
  if (index < 0) return false;
  Frame& f = *cur();
  Item& it = f.items[uint32_t(index)];
  SizerRec s;
  s.item_id = it.id;
  s.direction = direction;
  s.w = w, s.h = h;
  if (w > 1e-6f) s.size_flags |= SizerRec::WidthGiven;
  if (h > 1e-6f) s.size_flags |= SizerRec::HeightGiven;
  s.sel_index = it.sel_index;
  if (f.spare_children.count()) {
    s.children = f.spare_children[f.spare_children.count() - 1];
    f.spare_children.remove(f.spare_children.count() - 1);
  } else {
    s.children = mem::tmp_mem().make<Array<uint32_t>>(&mem::tmp_mem());
  }
  if (mode != Plain) s.mode_flags |= SizerRec::ModePanel;
  if (mode == HoverPanel) s.mode_flags |= SizerRec::ModeHover;
  if (mode == ClippingPanel) s.mode_flags |= SizerRec::ModeClip;
  const Frame* p = prev();
  // The id ties a sizer to its state of the frame before. add_item was given 0, so it has to come
  // from set_next_item_name or set_next_item_id.
  const int32_t pi = p ? find_item(*p, it.id) : InvalidIndex;
  if (pi >= 0) {
    // The id may have been another kind of item the frame before (a screen replaced at once): such an
    // item has no scroll to carry over, and the panel starts unscrolled.
    const Item& old = p->items[uint32_t(pi)];
    if (old.kind == Sizer && old.sizer_i >= 0) {
      s.scroll_x = p->sizer[uint32_t(old.sizer_i)].scroll_x;
      s.scroll_y = p->sizer[uint32_t(old.sizer_i)].scroll_y;
    }
  }
  it.sizer_i = int32_t(f.sizer.count());
  const uint32_t si = f.sizer.count();
  f.sizer.add(1, &s, 8);
  f.cur_sizer_i.add(1, &si, 8);
  // This frame's rectangles are unknown until end_frame, so the previous rectangle is tested
  // against the previous pointer. When several hover panels contain it, the last one opened is
  // selected.
  if (mode == HoverPanel && pi >= 0 && pixel_rect(p->items[uint32_t(pi)]).contains(p->input.x, p->input.y)) {
    f.selected_panel_id = it.id;
    return true;
  }
  return false;
}

void end_sizer()
{
  Frame* f = cur();
  // Closing more sizers than were opened would take the frame's root away: reported and ignored.
  if (!f || !f->cur_sizer_i.count()) {
    Log::warning(gameui_channel, "end_sizer without an open sizer ignored\n");
    return;
  }
  f->cur_sizer_i.remove(f->cur_sizer_i.count() - 1);
}

void dummy(float w, float h) { add_item(Dummy, 0, w, h); }

// update_hover records the press at the end of one frame, and the release is seen here in a later
// one, where the button is down in the previous input and up in the current. A click therefore
// spans at least two frames, and the button must also exist in the previous one.
bool button(const char* label, float w, float h)
{
  if (!label) label = "";
  const int32_t index = add_item(Button, calc_hash(label), w, h);
  if (index < 0) return false;
  Frame& f = *cur();
  Item& it = f.items[uint32_t(index)];
  it.text = f.strings.add(label);
  const Frame* p = prev();
  UiState& u = ui();
  // Only the pressed button can fire; the others need no look-up in the previous frame.
  if (u.pressed_id != it.id || !p || find_item(*p, it.id) < 0) return false;
  bool fired = false;
  // A mouse press fires at its release inside the press rectangle; released outside it is dropped, so
  // the pointer coming back later fires nothing. A button merely up (an Enter press) is left to Enter.
  if (u.pressed_id == it.id && !f.input.mouse[0] && p->input.mouse[0]) {
    const PixelRect r{u.press_rect[0], u.press_rect[1], u.press_rect[2], u.press_rect[3]};
    fired = r.contains(f.input.x, f.input.y);
    u.pressed_id = 0;
  }
  // Enter and Cross fire on release wherever the pointer is; the press rectangle matters only to
  // the mouse.
  if (!fired && u.pressed_id == it.id &&
      ((p->input.key[KeyEnter] && !f.input.key[KeyEnter]) || (p->input.pad[vb_PS_Cross] && !f.input.pad[vb_PS_Cross]))) {
    u.pressed_id = 0;
    fired = true;
  }
  if (fired) {
    u.click_pending = true;
    // The tag is taken now, so it has to be set before the call, with set_next_item_tag.
    u.clicked_tag = it.tag;
  }
  return fired;
}

void text(const char* label, int32_t value, float w, float h)
{
  if (!label) label = "";
  const int32_t index = add_item(Text, calc_hash(label), w, h);
  if (index < 0) return;
  Frame& f = *cur();
  f.items[uint32_t(index)].text = f.strings.add(label);
  f.items[uint32_t(index)].value = value;
}

void bar(float value, float w, float h)
{
  const int32_t index = add_item(Bar, 0, w, h);
  if (index < 0) return;
  Item& it = cur()->items[uint32_t(index)];
  it.bar_mode = 1;
  it.bar_value0 = clamp_bar(value);
}

void range_bar(float value0, float value1, float w, float h)
{
  const int32_t index = add_item(Bar, 0, w, h);
  if (index < 0) return;
  Item& it = cur()->items[uint32_t(index)];
  it.bar_mode = 2;
  it.bar_value0 = clamp_bar(value0);
  it.bar_value1 = clamp_bar(value1);
}

void custom(void* user, int32_t value, float w, float h)
{
  Frame* f = cur();
  // Without an explicit id, custom items are numbered from 1 in call order, so an item keeps its
  // id between frames only while that order stays the same.
  const int32_t index = add_item(Custom, f ? f->next_custom_id : 0, w, h);
  if (index < 0) return;
  ++f->next_custom_id;
  f->items[uint32_t(index)].user = user;
  f->items[uint32_t(index)].value = value;
}

void set_next_item_name(const char* name)
{
  if (Frame* f = cur()) f->next_id = calc_hash(name ? name : "");
}
void set_next_item_id(uint32_t id)
{
  // Held until the next item of whatever kind, sizers included; 0 means no override.
  if (Frame* f = cur()) f->next_id = id;
}
void set_next_item_tag(uint32_t tag)
{
  if (Frame* f = cur()) f->next_tag = tag;
}
// Reaches draw and selection_changed, which read the item later, but not the click of a button
// that has already fired.
void set_last_item_tag(uint32_t tag)
{
  Frame* f = cur();
  if (f && f->items.count()) f->items[f->items.count() - 1].tag = tag;
}

void set_ignore_mouse(bool on) { GuiInput::instance().set_ignore_mouse(on); }
void set_sticks_as_dpad(bool on) { GuiInput::instance().set_sticks_as_dpad(on); }
void enable_wasd(bool on) { ui().wasd = on; }

// Numbers the selectable items that follow from 0. The count and the wrap flag outlast
// end_sel_group, because end_frame steps with them.
void begin_sel_group(bool wrap)
{
  Frame* f = cur();
  if (!f) return;
  TASSERT_MSG(!(f->group_flags & Frame::SelGroupOpen), "!frame->sel_group_open");
  f->sel_count = 0;
  f->group_flags = uint8_t((f->group_flags | Frame::SelGroupOpen) & ~Frame::SelWrap) | (wrap ? Frame::SelWrap : 0);
}

void end_sel_group()
{
  Frame* f = cur();
  if (!f) return;
  TASSERT_MSG(f->group_flags & Frame::SelGroupOpen, "frame->sel_group_open");
  f->group_flags &= ~Frame::SelGroupOpen;
}

// Works like begin_sel_group, but numbers the sizers opened while the group is open, for panel
// navigation.
void begin_psel_group(bool wrap)
{
  Frame* f = cur();
  if (!f) return;
  TASSERT_MSG(!(f->group_flags & Frame::PselGroupOpen), "!frame->psel_group_open");
  f->psel_count = 0;
  f->group_flags = uint8_t((f->group_flags | Frame::PselGroupOpen) & ~Frame::PselWrap) | (wrap ? Frame::PselWrap : 0);
}

void end_psel_group()
{
  Frame* f = cur();
  if (!f) return;
  TASSERT_MSG(f->group_flags & Frame::PselGroupOpen, "frame->psel_group_open");
  f->group_flags &= ~Frame::PselGroupOpen;
}

// Marks the next item added as the wanted selection. Ignored while a popped selection is being
// restored, so that the two do not compete.
void select_next()
{
  Frame* f = cur();
  if (f && !ui().restoring) f->pending |= 1u;
}

// Push and pop are only requests: end_frame carries out the push, begin_frame the pop.
void push_selection() { ui().push_requested = true; }

void pop_selection()
{
  ui().pop_requested = true;
  ui().restoring = true;
}

// The current frame's selection is settled only in end_frame, so the item just added is compared
// with the previous frame's.
bool is_last_item_selected()
{
  const Frame* c = cur();
  const Frame* p = prev();
  if (!c || !p || !c->items.count() || !p->selected_id) return false;
  return c->items[c->items.count() - 1].id == p->selected_id;
}

bool is_selection_in_last_panel()
{
  const Frame* c = cur();
  const Frame* p = prev();
  if (!c || !p || !p->selected_panel_id) return false;
  // Walks back from the newest item to the sizer opened last, whether or not it has been closed
  // since.
  for (uint32_t i = c->items.count(); i-- > 0;)
    if (c->items[i].kind == Sizer) return c->items[i].id == p->selected_panel_id;
  return false;
}

// These tests ignore sizer direction, unlike the navigation in end_frame, so left and right also
// report inside a vertical sizer.
bool left_pressed() { return key_press(KeyLeft) || pad_press(vb_PS_Left) || (ui().wasd && key_press(KeyA)); }
bool right_pressed() { return key_press(KeyRight) || pad_press(vb_PS_Right) || (ui().wasd && key_press(KeyD)); }
bool accept_pressed() { return key_press(KeyEnter) || pad_press(vb_PS_Cross); }
bool back_pressed() { return key_press(KeyEscape) || pad_press(vb_PS_Circle); }
bool key_pressed(uint32_t key) { return key < 256 && key_press(key); }
bool pad_pressed(uint32_t b) { return b < 32 && pad_press(b); }

} // namespace GameUI
