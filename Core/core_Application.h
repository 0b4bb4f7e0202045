#pragma once
// The application base for games made of stages: a 64-entry table of stages by id, the current stage
// that update, draw and input go to, switches (deferred while the application starts up), the input
// device used last, recorded frame times for a green/yellow/red summary, and three debug overlays.
#include <cstdint>

#include "Core/core_AppServices.h"
#include "Core/core_AppShell.h"
#include "Core/core_Array.h"
#include "Core/core_FixedHashTab.h"
#include "Core/core_Stage.h"

class Application : public AppShell, public KeyboardListener, public GamepadListener, public MouseListener {
public:
  static constexpr uint32_t MaxStages = 64;
  static constexpr int32_t ListenerPriority = 1000;
  enum InputKind : uint32_t { InputKeyboard = 0, InputGamepad = 1, InputPointer = 2 };

  Application();
  ~Application() override;

  void pre_initialize() override;
  void initialize() override;
  void uninitialize() override;
  void update(int32_t elapsed_ms) override;
  void draw() override;
  void end_of_frame() override;

  virtual void on_pre_initialize() {}
  virtual void on_initialize() {}
  virtual void on_uninitialize() {}
  virtual void on_update(int32_t elapsed_ms) { (void)elapsed_ms; }

  // The stage under its id (0 counts as 1). Null, with a warning, when the id is taken or the table is
  // full.
  Stage* add_stage(Stage* stage, uint32_t id);
  Stage* find_stage(uint32_t id) const;
  void switch_to(int32_t id);
  Stage* current_stage() const { return _current; }
  Stage* pending_stage() const { return _pending; }

  InputKind last_input_kind() const;
  void set_stick_navigation(bool on) { set_switch_flag(SwitchStickNavigation, on); }
  uint32_t running_time() const { return _running_time; }
  // While set, developer keys are ignored.
  void set_dev_locked(bool on) { _dev_locked = on ? 1 : 0; }
  bool dev_locked() const { return _dev_locked != 0; }
  // The build identifier "name.number" (at most 27 characters) crash and bug reports carry; "" until set.
  static void set_build_id(const char* name, int32_t number);
  static const char* build_id();

  // Sends the log file this program writes as a form post to "/<folder>/submit_error.php" on host, given
  // as "name[:port]" (port 80 unless given). True only when the server answered with a 2xx status.
  // Lives with the network layer (diagnostics/g_LogUpload.cpp), so a caller links that library.
  static bool upload_log(const char* host, const char* folder, int build, const char* description);

  void start_frame_recording();
  void stop_frame_recording() { _recording = 0; }
  uint32_t recorded_frames() const { return _frame_times.count(); }
  void print_frame_summary() const;

  // Overlays, drawn by the game's draw. out_area receives top, left, right and bottom of the rows.
  void draw_stat_counters(int* out_area = nullptr);
  void draw_profiler(int x, int y);
  void draw_all_counters();

  // Input listener operations: keys and the first mouse go to the stage unchanged, gamepad buttons with
  // the pad first, and a stick report runs the stick navigation of its pad.
  void on_key_down(uint32_t vk) override;
  void on_key_up(uint32_t vk) override;
  void on_button_down(uint32_t button, uint32_t pad) override;
  void on_button_up(uint32_t button, uint32_t pad) override;
  void on_stick(uint32_t stick, float dx, float dy, uint32_t ms, uint32_t pad) override;
  void on_button_down(uint32_t button) override;
  void on_button_up(uint32_t button) override;
  void on_move(float dx, float dy, uint32_t ms) override;
  void on_wheel(float steps, uint32_t ms) override;

private:
  enum : uint8_t {
    SwitchInitializing = 1u << 0,
    SwitchPending = 1u << 1,
    SwitchStickNavigation = 1u << 2,
  };
  void set_switch_flag(uint8_t bit, bool on)
  {
    _switch_flags = on ? uint8_t(_switch_flags | bit) : uint8_t(_switch_flags & ~bit);
  }
  template <class F>
  void for_each_stage(F f);

  FixedHashTab<Stage*, MaxStages> _stages;
  Stage* _current = nullptr;
  Stage* _pending = nullptr;
  float _last_axes[4] = {0, 0, 0, 0};
  uint8_t _switch_flags = 0;
  uint32_t _running_time = 0;
  uint32_t _last_keyboard = 0;
  uint32_t _last_gamepad = 0;
  uint32_t _last_pointer = 0;
  Array<ProfilerRow> _profiler_rows{&mem::tmp_mem()};
  Array<float> _frame_times{&mem::tmp_mem()};
  uint8_t _recording = 0;
  uint8_t _dev_locked = 0;
};

// Packs a colour given as floats 0..1 into 0xAABBGGRR, each channel truncated.
uint32_t pack_colour(float r, float g, float b, float a);
