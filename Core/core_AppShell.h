#pragma once
// The interface through which the entry point and the window procedure drive the one application
// object, with its flags byte (active, deactivated, developer keys off, quitting), its folders and the
// start-up values handed over on the command line.
#include <cstdint>

#include "Core/core_SimpleConfig.h"

class AppShell {
public:
  enum : uint8_t {
    FlagActive = 1u << 0,
    FlagDeactivated = 1u << 1,
    FlagDevKeysDisabled = 1u << 2,
    FlagQuit = 1u << 3,
  };

  AppShell() = default;
  virtual ~AppShell();
  AppShell(const AppShell&) = delete;
  AppShell& operator=(const AppShell&) = delete;

  virtual void pre_initialize() = 0;
  // Paints the start-up splash into the main window; true when the application painted it, so the
  // window procedure paints none of its own.
  virtual bool paint() { return false; }
  virtual void initialize() {}
  virtual void uninitialize() {}
  virtual void update(int32_t elapsed_ms) { (void)elapsed_ms; }
  virtual void draw() {}
  virtual void resize(int32_t width, int32_t height) { (void)width, (void)height; }
  virtual void end_of_frame() {}
  virtual bool wants_draw() const { return false; }
  virtual bool force_update() const { return false; }

  void set_active(bool on) { set_flag(FlagActive, on); }
  void set_deactivated(bool on) { set_flag(FlagDeactivated, on); }
  void disable_dev_keys(bool on) { set_flag(FlagDevKeysDisabled, on); }
  // Ends the frame loop: leaves the application inactive with the quit bit set.
  void quit() { _flags = uint8_t((_flags & ~FlagActive) | FlagQuit); }
  // Activation and deactivation by the window.
  void activate(bool on)
  {
    set_active(on);
    set_deactivated(!on);
  }

  void set_location(const char* text);
  void set_working_folder(const char* text);
  // Parses the text into the start-up values; a null text does nothing.
  void read_startup_values(const char* text);
  // The start-up order of the shell: location, start-up values, working folder, and their log lines.
  void start_up(const char* location, const char* startup_script, const char* working_folder);

  // The shell marks a run whose end was asked for (a signal, a closed window) before start-up finished;
  // such a run changed nothing the player keeps, so the application writes nothing at exit.
  void set_startup_interrupted() { _startup_interrupted = true; }
  bool startup_interrupted() const { return _startup_interrupted; }
  // The file and the advice when the installation is too broken to run (null while it is not); the
  // shell then reports it and ends the run before the main loop.
  const char* refusal() const { return _refusal[0] ? _refusal : nullptr; }
  void refuse(const char* file, const char* what);

  bool is_running() const { return (_flags & FlagActive) && !(_flags & FlagQuit); }
  uint8_t flags() const { return _flags; }
  bool dev_keys_disabled() const { return (_flags & FlagDevKeysDisabled) != 0; }
  bool quit_requested() const { return (_flags & FlagQuit) != 0; }
  const char* location() const { return _location ? _location : ""; }
  const char* working_folder() const { return _working_folder ? _working_folder : ""; }
  const SimpleConfig& startup_values() const { return _startup_values; }

private:
  void set_flag(uint8_t bit, bool on) { _flags = on ? uint8_t(_flags | bit) : uint8_t(_flags & ~bit); }

  uint8_t _flags = 0;
  bool _startup_interrupted = false;
  char _refusal[512] = {};
  char* _location = nullptr;
  char* _working_folder = nullptr;
  SimpleConfig _startup_values;
};
