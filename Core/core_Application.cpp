/*
 * Runs a game as a table of stages, one of which at a time receives updates, drawing and input.
 * initialize must come before the first update: it lets on_initialize add stages, initializes them
 * and registers this object with the input lists, while a switch asked for meanwhile is held back
 * until update. Input callbacks stamp the running time that update advances, then forward to the
 * current stage. The overlays read their data through app_services, whose pointers may be null;
 * end_of_frame fetches the rows that draw_profiler shows.
 */
#include "Core/core_Application.h"

#include <cstring>

#include "Core/core_Core.h"
#include "Core/core_Format.h"
#include "Core/core_Math.h"
#include "Core/dbg_Log.h"

namespace {

constexpr const char* ApplicationChannel = "Application";
constexpr float StickThreshold = 0.8f;

// These ids serve both as lookup keys and, when a counter is not found, as the labels drawn.
const char* const RhiCounterIds[6] = {"rhi'dip-count",      "rhi'dp",      "rhi'set-pipeline-state",
                                      "rhi'set-constbuf", "rhi'set-tex", "rhi'triangles"};

uint32_t channel(float v) { return uint32_t(Mathf::clamp(v, 0.0f, 1.0f) * 255.0f) & 0xFF; }

void draw_text(DbgDrawSink* d, int x, int y, uint32_t colour, const char* format, ...) TARNIS_PRINTF(5, 6);
void draw_text(DbgDrawSink* d, int x, int y, uint32_t colour, const char* format, ...)
{
  char text[256];
  va_list ap;
  va_start(ap, format);
  format_string_v(text, sizeof text, format, ap);
  va_end(ap);
  d->text(x, y, colour, text);
}

} // namespace

// For example, (0, 0, 0, 0.35) gives 0x59000000: 0.35 * 255 is 89.25, truncated to 89, or 0x59, in
// the top byte.
uint32_t pack_colour(float r, float g, float b, float a)
{
  return (channel(a) << 24) | (channel(b) << 16) | (channel(g) << 8) | channel(r);
}

Application::Application() = default;

Application::~Application() = default;

template <class F>
void Application::for_each_stage(F f)
{
  for (uint32_t i = 0; i < MaxStages; ++i) {
    const auto& slot = _stages.slots()[i];
    // Key 0 means an unused slot here, and a null stage can be stored under a valid id, so both
    // are tested before the call.
    if (slot.key && slot.value) f(slot.value);
  }
}

Stage* Application::add_stage(Stage* stage, uint32_t id)
{
  // for_each_stage skips key 0, so id 0 is stored as 1. Ids 0 and 1 therefore name the same stage,
  // and adding both is a duplicate.
  if (id == 0) id = 1;
  if (_stages.find(id)) {
    Log::warning(ApplicationChannel, "duplicate stage id (%u), ignoring add\n", id);
    return nullptr;
  }
  if (stage) stage->_owner = this;
  if (_stages.insert(id, stage) < 0) {
    Log::warning(ApplicationChannel, "stage table full (%u stages), ignoring stage id (%u)\n", MaxStages, id);
    return nullptr;
  }
  return stage;
}

Stage* Application::find_stage(uint32_t id) const
{
  if (id == 0) id = 1;
  const auto* e = _stages.find(id);
  return e ? e->value : nullptr;
}

void Application::switch_to(int32_t id)
{
  Stage* next = find_stage(uint32_t(id));
  if (!next) {
    Log::warning(ApplicationChannel, "invalid stage id (%i), ignore switch_to\n", id);
    return;
  }
  // The old stage is left at once, even when the new one is only entered later from update.
  if (_current) _current->leave();
  // During initialize the target may not be initialized yet, so it is only remembered; a later
  // request in the same phase replaces it. Outside that phase the switch is immediate and busy()
  // is not asked.
  if (_switch_flags & SwitchInitializing) {
    set_switch_flag(SwitchPending, true);
    _pending = next;
    return;
  }
  _current = next;
  _current->enter();
}

void Application::pre_initialize()
{
  app_services::register_visual_enums();
  on_pre_initialize();
}

void Application::initialize()
{
  // Raised before on_initialize, so switch_to calls made there or in a stage's initialize are
  // deferred.
  set_switch_flag(SwitchInitializing, true);
  on_initialize();
  bool any = false;
  for_each_stage([&](Stage*) { any = true; });
  if (!any) Log::warning(ApplicationChannel, "no stages added\n");
  for_each_stage([](Stage* s) { s->initialize(); });

  if (InputServices* in = app_services::input()) {
    // The contains checks keep a repeated initialize from registering this object twice, which
    // would deliver each event twice.
    if (auto* keys = in->keyboard_listeners(); keys && !keys->contains(this))
      keys->add(static_cast<KeyboardListener*>(this), ListenerPriority);
    if (RawGamepad* pad = in->get_raw_gamepad(0); pad && !pad->listeners().contains(this))
      pad->listeners().add(static_cast<GamepadListener*>(this), ListenerPriority);
    if (auto* ptr = in->pointer_listeners(); ptr && !ptr->contains(this))
      ptr->add(static_cast<MouseListener*>(this), ListenerPriority);
  }
  // Equal stamps make last_input_kind report the keyboard until other input arrives at a later
  // running time.
  _running_time = _last_keyboard = _last_gamepad = _last_pointer = 0;
  set_switch_flag(SwitchInitializing, false);
}

void Application::uninitialize()
{
  // The listeners are removed first, so input no longer reaches a stage through these lists while
  // the stages shut down.
  if (InputServices* in = app_services::input()) {
    if (auto* keys = in->keyboard_listeners()) keys->remove(static_cast<KeyboardListener*>(this));
    if (RawGamepad* pad = in->get_raw_gamepad(0)) pad->listeners().remove(static_cast<GamepadListener*>(this));
    if (auto* ptr = in->pointer_listeners()) ptr->remove(static_cast<MouseListener*>(this));
  }
  for_each_stage([](Stage* s) { s->uninitialize(); });
  on_uninitialize();
}

void Application::update(int32_t elapsed_ms)
{
  _running_time += uint32_t(elapsed_ms);
  // A deferred switch waits while the current stage is busy and is tried again on each update.
  // Once made, enter runs before on_update and before the new stage's first update in this same
  // call.
  if ((_switch_flags & SwitchPending) && (!_current || !_current->busy()) && _pending) {
    _current = _pending;
    _pending = nullptr;
    set_switch_flag(SwitchPending, false);
    _current->enter();
  }
  on_update(elapsed_ms);
  if (_current) _current->update(elapsed_ms);
  if (_recording & 1) {
    float ms = Core::instance().frame_ms();
    // The step of 1024 rounds the capacity up when the array grows, so recording rarely has to
    // reallocate.
    _frame_times.add(1, &ms, 1024);
  }
}

void Application::draw()
{
  if (_current) _current->draw();
}

void Application::end_of_frame()
{
  // The rows are kept until the next report, so draw_profiler, when called before this point in a
  // frame, shows those of an earlier one.
  if (ProfilerSource* p = app_services::profiler()) p->report(&_profiler_rows);
}

Application::InputKind Application::last_input_kind() const
{
  InputKind kind = InputKeyboard;
  uint32_t best = _last_keyboard;
  // The comparisons are strict, so ties go to the keyboard, then the gamepad. Stamps of 500, 500
  // and 520 give the pointer; 500, 500 and 500 give the keyboard.
  if (_last_gamepad > best) kind = InputGamepad, best = _last_gamepad;
  if (_last_pointer > best) kind = InputPointer;
  return kind;
}

void Application::start_frame_recording()
{
  _recording |= 1;
  // Cleared on start and not on stop, so print_frame_summary can still read the frames after
  // recording ends.
  _frame_times.clear();
}

void Application::print_frame_summary() const
{
  uint32_t green = 0, yellow = 0, red = 0;
  for (float t : _frame_times) {
    // Milliseconds become whole microseconds: 16.5 ms is 16500 and green, 20 ms is 20000 and
    // yellow, 40 ms is 40000 and red.
    int64_t d = int64_t(t * 1000.0f);
    if (d < 16666) ++green;
    else if (d <= 33333) ++yellow;
    else ++red;
  }
  uint32_t n = _frame_times.count();
  // No frames give 0 % rather than a division by zero.
  auto pct = [n](uint32_t c) { return n ? double(float(c) * 100.0f / float(n)) : 0.0; };
  Log::printf("perf tracking summary (%u frames):\n", n);
  Log::printf("  green  (16ms or less)  = %u (%.2f %%)\n", green, pct(green));
  Log::printf("  yellow (16ms - 33ms)   = %u (%.2f %%)\n", yellow, pct(yellow));
  Log::printf("  red    (33ms or more)  = %u (%.2f %%)\n", red, pct(red));
}

void Application::on_key_down(uint32_t vk)
{
  // Stamped before the stage check, so the last input kind is tracked even with no current stage.
  _last_keyboard = _running_time;
  if (_current) _current->on_key_event_1(vk);
}

void Application::on_key_up(uint32_t vk)
{
  _last_keyboard = _running_time;
  if (_current) _current->on_key_event_2(vk);
}

void Application::on_button_down(uint32_t button, uint32_t pad)
{
  _last_gamepad = _running_time;
  if (_current) _current->on_gamepad_event_1(pad, button);
}

void Application::on_button_up(uint32_t button, uint32_t pad)
{
  _last_gamepad = _running_time;
  if (_current) _current->on_gamepad_event_2(pad, button);
}

void Application::on_stick(uint32_t, float, float, uint32_t, uint32_t pad_index)
{
  // Stick reports come every frame whether or not the player touched the gamepad, so only the
  // navigation events they make count as gamepad input.
  if (!_current || !(_switch_flags & SwitchStickNavigation)) return;
  InputServices* in = app_services::input();
  RawGamepad* pad = in ? in->get_raw_gamepad(pad_index) : nullptr;
  if (!pad) return;
  float a[4];
  // The axes are read from the pad itself; the stick number and deltas passed in are not used.
  for (uint32_t i = 0; i < 4; ++i) a[i] = pad->axis(i);
  const float* p = _last_axes;
  // Only a crossing counts. Going from -0.5 to -0.9 fires, staying at -0.95 does not, and the axis
  // must come back to -0.8 or above before it can fire again.
  auto falls = [&](uint32_t i) { return p[i] >= -StickThreshold && a[i] < -StickThreshold; };
  auto rises = [&](uint32_t i) { return p[i] <= StickThreshold && a[i] > StickThreshold; };
  // Both sticks feed the same four lines, so two sticks crossing the same way in one report make
  // one event.
  const struct {
    bool crossed;
    uint32_t logical;
  } lines[4] = {{falls(1) || falls(3), 8}, {rises(1) || rises(3), 9}, {falls(0) || falls(2), 6}, {rises(0) || rises(2), 7}};
  for (const auto& l : lines)
    if (l.crossed) {
      _last_gamepad = _running_time;
      _current->on_gamepad_event_1(0, pad->button_code(l.logical));
    }
  // Saved after the comparison; otherwise no crossing could be seen, as old and new values would
  // be equal.
  for (uint32_t i = 0; i < 4; ++i) _last_axes[i] = a[i];
}

void Application::on_button_down(uint32_t button)
{
  _last_pointer = _running_time;
  if (_current) _current->on_pointer_event_1(button);
}

void Application::on_button_up(uint32_t button)
{
  _last_pointer = _running_time;
  if (_current) _current->on_pointer_event_2(button);
}

void Application::on_move(float dx, float dy, uint32_t ms)
{
  _last_pointer = _running_time;
  if (_current) _current->on_pointer_event_3(dx, dy, ms);
}

void Application::on_wheel(float steps, uint32_t ms)
{
  _last_pointer = _running_time;
  if (_current) _current->on_pointer_event_4(steps, ms);
}

void Application::draw_stat_counters(int* out_area)
{
  DbgDrawSink* d = app_services::dbg_draw();
  CounterSource* counters = app_services::counters();
  int width = 0;
  Core::instance().window_size(1, &width, nullptr);
  int index[6];
  const char* ids[6];
  int w = 0;
  for (int j = 0; j < 6; ++j) {
    index[j] = counters ? counters->find(RhiCounterIds[j]) : -1;
    // A counter that is missing still gets its row, with the literal id as label and a count of 0.
    ids[j] = index[j] >= 0 ? counters->id_text(uint32_t(index[j])) : RhiCounterIds[j];
    int len = int(std::strlen(ids[j]));
    if (len > w) w = len;
  }
  // Filled in before the sink is checked, so a caller gets the layout even when nothing is drawn.
  // With a width of 1280 and a longest id of 22 characters, left is 1280 - 132 - 54 = 1094; bottom
  // is 10 + 6 * 13 = 88.
  if (out_area) {
    out_area[0] = 10;
    out_area[1] = width - 6 * w - 54;
    out_area[2] = width - 1;
    out_area[3] = 88;
  }
  if (!d) return;
  d->use_small_font();
  for (int j = 0; j < 6; ++j) {
    int y = 10 + 13 * j;
    bool even = (j & 1) == 0;
    d->rect(width - 6 * w - 62, y, width - 6 * w + 246, y + 13, pack_colour(0, 0, 0, even ? 0.35f : 0.25f));
    uint32_t colour = even ? pack_colour(0.4f, 0.4f, 1.0f, 1.0f) : pack_colour(0.4f, 0.4f, 0.8f, 1.0f);
    d->text(width - 6 * w - 54, y, colour, ids[j]);
    int64_t count = index[j] >= 0 ? counters->count(uint32_t(index[j])) : 0;
    // Labels are allotted 6 pixels a character and so end at width - 54, which leaves a 6-pixel
    // gap before this column.
    draw_text(d, width - 48, y, colour, "= %s", format_number(count, "'").c_str());
  }
}

void Application::draw_profiler(int x, int y)
{
  DbgDrawSink* d = app_services::dbg_draw();
  if (!d) return;
  int w = 0;
  float longest = 0.0f;
  for (const ProfilerRow& r : _profiler_rows) {
    // Each level of depth indents by two characters, so a 4-letter name at depth 2 needs 8.
    int len = int(std::strlen(r.name ? r.name : "")) + 2 * r.depth;
    if (len > w) w = len;
    if (r.avg_time_us > longest) longest = r.avg_time_us;
  }
  int n = int(_profiler_rows.count());
  d->rect(x - 2, y - 2, x + 44 + 7 * w, y + 2 + 14 * n, 0x4C000000u);
  d->use_small_font();
  char text[512];
  for (int i = 0; i < n; ++i) {
    const ProfilerRow& r = _profiler_rows[uint32_t(i)];
    const char* name = r.name ? r.name : "";
    int depth = r.depth > 0 ? r.depth : 0;
    // Label column, one space and 64 characters for the figures. The copies below have no bound of
    // their own and rely on this check; as w is shared, a w of 446 or more skips every row.
    size_t max_len = size_t(w) + 1 + 64;
    TASSERT_MSG(max_len + 1 < sizeof(text), "max_len+1<sizeof(text)");
    if (max_len + 1 >= sizeof(text)) continue;
    int pos = 0;
    // With w = 12, a 4-letter name at depth 1 takes 2 spaces and 4 letters, then is padded to 13,
    // so the figures line up in all rows.
    for (int b = 0; b < 2 * depth; ++b) text[pos++] = ' ';
    size_t name_len = std::strlen(name);
    std::memcpy(text + pos, name, name_len);
    pos += int(name_len);
    while (pos < w + 1) text[pos++] = ' ';
    format_string(text + pos, sizeof(text) - size_t(pos), "%5s  %.3f ms",
                  format_number(int64_t(r.avg_count), "'").c_str(), double(r.avg_time_us) * 0.001);
    // Colour follows the row's share of the longest time. Up to 0.1 it goes from translucent grey
    // to opaque orange, then on to red; both branches give (1, 0.7, 0, 1) at 0.1, so there is no
    // jump. A share of 0.55 gives g = 0.5 and green 0.35.
    float s = longest > 0.0f ? r.avg_time_us / longest : 0.0f;
    uint32_t colour;
    if (s < 0.1f) {
      float e = Mathf::clamp(s / 0.1f, 0.0f, 1.0f);
      colour = pack_colour(0.7f + 0.3f * e, 0.7f, 0.7f - 0.7f * e, 0.7f + 0.3f * e);
    } else {
      float g = Mathf::clamp((s - 0.1f) / 0.9f, 0.0f, 1.0f);
      colour = pack_colour(1.0f, 0.7f - 0.7f * g, 0.0f, 1.0f);
    }
    d->text(x, y + 14 * i, colour, text);
  }
}

void Application::draw_all_counters()
{
  DbgDrawSink* d = app_services::dbg_draw();
  CounterSource* counters = app_services::counters();
  if (!d) return;
  // Static, so the storage is reused between calls; clear drops the old indices but keeps the
  // capacity.
  static Array<uint32_t> indices(&mem::tmp_mem());
  indices.clear();
  if (counters) counters->all(&indices);
  int w = 0;
  // counters is used here without a null check because the list is empty when no source is
  // installed.
  for (uint32_t i : indices) {
    int len = int(std::strlen(counters->id_text(i)));
    if (len > w) w = len;
  }
  d->use_small_font();
  if (!indices.count()) return;
  int width = 0;
  Core::instance().window_size(1, &width, nullptr);
  for (uint32_t j = 0; j < indices.count(); ++j) {
    int y = 50 + 13 * int(j);
    bool even = (j & 1) == 0;
    d->rect(width - 238, y, width + 70, y + 13, pack_colour(0, 0, 0, even ? 0.35f : 0.25f));
    uint32_t colour = even ? pack_colour(0.9f, 0.5f, 0.0f, 1.0f) : pack_colour(0.8f, 0.4f, 0.0f, 1.0f);
    d->text(width - 230, y, colour, counters->id_text(indices[j]));
    // The value column starts 6 pixels after the longest id: width - 230 + 6 * w + 6.
    draw_text(d, width + 6 * w - 224, y, colour, "= %u", uint32_t(counters->count(indices[j])));
  }
}

namespace {
char g_build_id[28] = {};
}

void Application::set_build_id(const char* name, int32_t number)
{
  format_string(g_build_id, sizeof g_build_id, "%s.%d", name ? name : "", number);
}

// The pointer stays valid for the whole run, but a later set_build_id changes the text behind it.
const char* Application::build_id() { return g_build_id; }
