#pragma once
// The debug dashboard: an on-screen developer menu of pages whose entries are actions, on/off switches
// and links to sub-pages, navigated by keyboard or the first gamepad on release, each entry optionally
// bound to a hotkey, drawn in columns with the debug drawing layer. What the user triggers goes to one
// client, which owns the entries' meaning. Main thread only.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_InputListeners.h"

namespace dbg {

class Dashboard {
public:
  static constexpr uint32_t NameCapacity = 27;
  static constexpr uint32_t TextCapacity = 59;
  static constexpr uint32_t MaxPages = 16;
  static constexpr uint32_t MaxVisible = 32;

  enum ItemType : uint32_t { itNone = 0, itAction = 2, itSwitch = 3, itPage = 5 };
  enum HotkeyFlag : uint32_t { hkShift = 0, hkCtrl = 1, hkAlt = 2 };

  struct Option {
    uint32_t length;
    char text[TextCapacity + 1];
  };

  struct Item {
    uint32_t type = itNone;
    uint32_t key = 0;
    char name[NameCapacity + 1] = {};
    uint32_t page_key = 0;
    char page_name[NameCapacity + 1] = {};
    uint32_t text_length = 0;
    char text[TextCapacity + 1] = {};
    Option* options = nullptr; // on StdMem
    uint32_t option_count = 0;
    uint32_t value = 0;
    uint32_t hotkey = 0;
    uint8_t hotkey_flags[3] = {0, 0, 0}; // Shift, Ctrl, Alt

    Item() = default;
    Item(uint32_t type, const char* page_name, const char* name);

    Item& set_text(const char* text);
    Item& set_on(bool on);
    bool is_on() const { return type == itSwitch && value == 1; }
    // The option shown for the value; empty when there is none.
    const char* option_text() const;
  };

  class Client {
  public:
    virtual ~Client() = default;
    virtual void on_action(uint32_t instance, uint32_t key) = 0;
    virtual void on_toggle(uint32_t instance, uint32_t key, uint32_t on) = 0;
    virtual void reserved() {}
  };

  Dashboard();
  ~Dashboard();
  Dashboard(const Dashboard&) = delete;
  Dashboard& operator=(const Dashboard&) = delete;

  void clear();
  void set_nav_scheme(uint32_t scheme);
  Item& add_page(const char* name);
  Item& add_action(const char* page_name, const char* name);
  Item& add_toggle(const char* page_name, const char* name);
  Item& find_item(uint32_t key);
  bool is_active() const { return _is_active; }
  void set_active(bool on);
  void draw();

  void enter_page(uint32_t page_key);
  void leave_page();

  // The input the listeners hand on; public so that the owner may feed the dashboard itself.
  void on_key_down(uint32_t vk);
  void on_key_up(uint32_t vk);
  void on_pad_button_up(uint32_t button);

  // What navigation shows, for the owner's checks.
  uint32_t instance() const { return _instance; }
  uint32_t page_depth() const { return _page_count; }
  uint32_t top_page() const { return _page_count ? _pages[_page_count - 1] : 0; }
  uint32_t selected_key() const { return _selected_key; }
  uint32_t selected_index() const { return _selected; }
  uint32_t visible_count() const { return _visible_count; }
  uint32_t nav_key(uint32_t slot) const { return slot < 10 ? _nav[slot] : 0; }
  uint32_t item_count() const { return _items.count(); }
  // The hotkey's name as the column shows it ("ctrl+alt+G").
  static void hotkey_name(const Item& item, char (&out)[NameCapacity + 1]);
  static uint32_t root_key();

  Client* client = nullptr;

private:
  struct KeyListener final : KeyboardListener {
    Dashboard* owner = nullptr;
    void on_key_down(uint32_t vk) override { owner->on_key_down(vk); }
    void on_key_up(uint32_t vk) override { owner->on_key_up(vk); }
  };
  struct PadListener final : GamepadListener {
    Dashboard* owner = nullptr;
    void on_button_up(uint32_t button, uint32_t pad) override
    {
      (void)pad;
      owner->on_pad_button_up(button);
    }
  };
  enum NavSlot : uint32_t { Back1, Back2, Back3, Up1, Up2, Down1, Down2, Activate1, Activate2, Activate3 };

  Item& append(const Item& item);
  void rebuild_visible();
  void select_index(uint32_t i);
  void trigger(Item& item);
  bool back();
  void move_selection(int step);
  void consume_key();
  // Draws the column of the page at depth `level` and the ones to its right.
  void draw_column(uint32_t level, int32_t x0, int32_t y);

  uint32_t _instance = 0;
  bool _is_active = false;
  int32_t _x = 10, _y = 10;
  uint32_t _nav[10] = {};
  uint32_t _cycle[3] = {1, 2, 3};
  uint32_t _cycle_index = 0;
  Array<Item> _items{&mem::std_mem()};
  Item _dummy;
  uint32_t _pages[MaxPages] = {};
  uint32_t _page_count = 0;
  uint32_t _remembered[MaxPages] = {};
  uint32_t _remembered_count = 0;
  uint32_t _visible[MaxVisible] = {};
  uint32_t _visible_count = 0;
  uint32_t _selected = 0;
  uint32_t _selected_key = 0;
  float _colors[9][4] = {
      {0, 0, 0, 0.5f},          {0.1f, 0.1f, 0.2f, 0.5f}, {0.3f, 0.3f, 0.3f, 0.5f},
      {0.5f, 0.4f, 0.1f, 0.5f}, {0.1f, 0.1f, 0.1f, 0.5f}, {0.7f, 0.5f, 0, 0.7f},
      {1, 0.7f, 0, 1},          {0.9f, 0.9f, 0.85f, 1},   {0.6f, 0.6f, 0.45f, 1},
  };
  KeyListener _key_listener;
  PadListener _pad_listener;
};

} // namespace dbg
