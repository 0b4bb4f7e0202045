// The fault table: the real program, headless, in a temporary copy of its folder and of a player's
// working and state folders (a save with progress, a store with trophies and boards), with one file
// damaged or one end asked for at one moment of the start-up. For each: the exit code, one clear line on
// standard error naming the file, the player's save and store byte-identical (or kept aside as ".bad"
// where they were the damaged file), and no assertion.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support_TempDir.h"

namespace {

std::string slurp(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool present(const std::string& path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string program_folder()
{
  std::string p = QW_PROGRAM;
  return p.substr(0, p.rfind('/'));
}

// What a player's folders hold before each run: a store with two trophies and two boards.
const char* const PlayerStore = R"(quillwind_store
{
    next_order:s = "4"
    achievement
    {
        name:s = "TROPHY_01"
    }
    achievement
    {
        name:s = "TROPHY_02"
    }
    board
    {
        name:s = "char-1.total-xp"
        entry
        {
            user:s = "1"
            name:s = "pilot"
            score:s = "2500"
            order:s = "1"
        }
    }
    board
    {
        name:s = "arcade.w01"
        entry
        {
            user:s = "1"
            name:s = "pilot"
            score:s = "777"
            order:s = "2"
        }
        entry
        {
            user:s = "7"
            name:s = "other"
            score:s = "500"
            order:s = "3"
        }
    }
}
)";

struct ProgramResult {
  int exit_code = -1;  // 128 + the signal for a run the signal ended
  std::string err;     // standard error
  std::string log;     // the log file of the working folder
};

// A copy of the program's folder (the program and its packages linked, the start-up file and the
// archive copied so they can be damaged) beside a player's working and state folders.
struct Install {
  std::string bin, work, store;

  Install(const std::string& root, const std::string& save)
  {
    bin = root + "/bin";
    work = root + "/work";
    store = work + "/state/tarnis/quillwind-store.tc";
    ::mkdir(root.c_str(), 0755);
    ::mkdir(bin.c_str(), 0755);
    ::mkdir(work.c_str(), 0755);
    ::mkdir((work + "/state").c_str(), 0755);
    ::mkdir((work + "/state/tarnis").c_str(), 0755);
    const std::string from = program_folder();
    // Linked, not copied: the program finds its folder through the path it was started by.
    EXPECT_EQ(::link(QW_PROGRAM, (bin + "/quillwind").c_str()), 0) << "link " << QW_PROGRAM;
    if (DIR* d = ::opendir(from.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tp2") == 0) {
          EXPECT_EQ(::symlink((from + "/" + n).c_str(), (bin + "/" + n).c_str()), 0);
        }
      }
      ::closedir(d);
    }
    spit(bin + "/Quillwind-app.tc", slurp(from + "/Quillwind-app.tc"));
    spit(bin + "/Quillwind.tarc", slurp(from + "/Quillwind.tarc"));
    if (!save.empty()) spit(work + "/savedata.tcb", save);
    spit(store, PlayerStore);
  }

  // A package of the folder replaced by its first bytes.
  void cut_package(const char* name, size_t keep) const
  {
    std::string path = bin + "/" + name;
    std::string bytes = slurp(path);
    ::unlink(path.c_str());
    spit(path, bytes.substr(0, keep));
  }

  ProgramResult run(const std::vector<std::string>& extra) const
  {
    std::vector<std::string> args = {bin + "/quillwind", "-smoketest"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null", "LP_NUM_THREADS=2",
                                    "XDG_STATE_HOME=" + work + "/state", "ASAN_OPTIONS=detect_leaks=0",
                                    "HOME=" + work};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out_path = work + "/stdout.txt", err_path = work + "/stderr.txt";
    ProgramResult r;
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(work.c_str()) != 0) ::_exit(120);
      int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) ::dup2(out, 1);
      if (err >= 0) ::dup2(err, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(121);
    }
    int status = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end";
        return r;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    r.err = slurp(err_path);
    if (DIR* d = ::opendir(work.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.rfind("Tarnis[", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".log") == 0)
          r.log = slurp(work + "/" + n);
      }
      ::closedir(d);
    }
    return r;
  }
};

std::vector<std::string> lines_starting(const std::string& text, const std::string& head)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(head, 0) == 0) out.push_back(l);
  return out;
}

enum class After {
  Untouched,    // the save and the store byte-identical
  SaveAside,    // the damaged save kept as ".bad"; the store untouched
  StoreAside,   // the damaged store kept as ".bad"; the save written by a normal run
  Played,       // a normal run: the save written, the store loaded (and written again)
};

struct Fault {
  const char* what;
  std::function<void(Install&)> damage;
  std::vector<std::string> args;
  std::vector<int> exit_codes;  // any of them
  const char* refusal_names;    // the file the "cannot start" line names, or null for none
  const char* error_names;      // a start-up error line on standard error names this, or null
  After after;
};

class FaultTable : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    // The player's save: what a first run of the game writes in a fresh folder.
    support::TempDir seed_dir;
    Install seed(seed_dir / "seed", "");
    ProgramResult r = seed.run({});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    save() = slurp(seed.work + "/savedata.tcb");
    ASSERT_FALSE(save().empty());
  }
  static std::string& save()
  {
    static std::string s;
    return s;
  }
  support::TempDir tmp;
};

TEST_F(FaultTable, BrokenInstallationsSignalsAndClosedWindowsLoseNoPlayerData)
{
  auto startup_edit = [](const char* from, const char* to) {
    return [=](Install& in) {
      std::string text = slurp(in.bin + "/Quillwind-app.tc");
      size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, std::strlen(from), to);
      spit(in.bin + "/Quillwind-app.tc", text);
    };
  };
  auto nothing = [](Install&) {};
  // The texts pass through the command line: single blanks, no double quotes.
  auto signal_at = [](const char* line) { return std::vector<std::string>{std::string("-raise_signal_at=") + line}; };
  auto close_at = [](const char* line) { return std::vector<std::string>{std::string("-close_window_at=") + line}; };
  const int Killed = 128 + SIGTERM;
  const std::vector<Fault> table = {
      {"start-up file with a syntax error", startup_edit("fullscreen = no\n", "fullscreen = no +\n"), {}, {13},
       "Quillwind-app.tc(", nullptr, After::Untouched},
      {"start-up file over 16384 bytes",
       [](Install& in) { spit(in.bin + "/Quillwind-app.tc", slurp(in.bin + "/Quillwind-app.tc") + "// " + std::string(17000, 'x') + "\n"); },
       {}, {13}, "Quillwind-app.tc\" is longer than 16384 bytes", nullptr, After::Untouched},
      {"start-up file cut between two entries",
       [](Install& in) {
         std::string text = slurp(in.bin + "/Quillwind-app.tc");
         spit(in.bin + "/Quillwind-app.tc", text.substr(0, text.find('\n', text.find("visualization_fps_limit")) + 1));
       },
       {}, {13}, "Quillwind-app.tc(", nullptr, After::Untouched},
      {"archive cut short",
       [](Install& in) {
         std::string bytes = slurp(in.bin + "/Quillwind.tarc");
         spit(in.bin + "/Quillwind.tarc", bytes.substr(0, bytes.size() / 2));
       },
       {}, {13}, "Quillwind.tarc\" cannot be mounted", nullptr, After::Untouched},
      {"archive missing", [](Install& in) { ::unlink((in.bin + "/Quillwind.tarc").c_str()); }, {}, {13},
       "Quillwind.tarc\" cannot be mounted", nullptr, After::Untouched},
      {"common package cut short", [](Install& in) { in.cut_package("QW-Common.tp2", 5000); }, {}, {13},
       "QW-Common.tp2\" does not load", nullptr, After::Untouched},
      {"base package cut short", [](Install& in) { in.cut_package("QW-Base.tp2", 5000); }, {}, {13},
       "QW-Base.tp2\" does not load", nullptr, After::Untouched},
      // The game does without these: a world is not offered, the menus run without effects.
      {"world package cut short", [](Install& in) { in.cut_package("QW-World01.tp2", 500); }, {}, {0}, nullptr,
       "QW-World01", After::Played},
      {"effects package missing", [](Install& in) { ::unlink((in.bin + "/QW-Effects.tp2").c_str()); }, {}, {0},
       nullptr, nullptr, After::Played},
      {"store cut between two entries",
       [](Install& in) {
         std::string s = PlayerStore;
         spit(in.store, s.substr(0, s.find("    board")));
       },
       {}, {0}, nullptr, "quillwind-store.tc", After::StoreAside},
      {"save cut short", [](Install& in) { spit(in.work + "/savedata.tcb", save().substr(0, save().size() / 2)); }, {},
       {0}, nullptr, "savedata.tcb", After::SaveAside},
      // A signal before the window exists ends the program by the signal's own default; from then on
      // the game ends the run without writing anything.
      {"signal after the log opens", nothing, signal_at("starting up..."), {Killed}, nullptr, nullptr, After::Untouched},
      {"signal while the system is looked at", nothing, signal_at("detected OS version"), {Killed}, nullptr, nullptr,
       After::Untouched},
      {"signal during the splash", nothing, signal_at("window shown with the splash"), {0}, nullptr, nullptr,
       After::Untouched},
      {"signal as the modules start", nothing, signal_at("initializing modules"), {0}, nullptr, nullptr,
       After::Untouched},
      {"signal during module initialization", nothing, signal_at("AudioDeviceAL"), {0}, nullptr, nullptr,
       After::Untouched},
      {"signal after the modules", nothing, signal_at("modules initialized in"), {0}, nullptr, nullptr, After::Untouched},
      {"signal while the packages load", nothing, signal_at("4 base packages"), {0}, nullptr, nullptr,
       After::Untouched},
      {"signal before the save loads", nothing, signal_at("init step 21 gui input"), {0}, nullptr, nullptr,
       After::Untouched},
      {"signal after the save loads", nothing, signal_at("save data read from"), {0}, nullptr, nullptr,
       After::Untouched},
      {"signal at the last step", nothing, signal_at("init step 30 first stage"), {0}, nullptr, nullptr,
       After::Untouched},
      {"window closed during the splash", nothing, close_at("window shown with the splash"), {0}, nullptr, nullptr,
       After::Untouched},
      {"window closed during module initialization", nothing, close_at("initializing modules"), {0}, nullptr, nullptr,
       After::Untouched},
      {"window closed after the save loads", nothing, close_at("save data read from"), {0}, nullptr, nullptr,
       After::Untouched},
  };

  struct Outcome {
    ProgramResult run;
    std::string save_after, store_after, save_bad, store_bad, save_before, store_before;
    bool save_there = false;
  };
  std::vector<Outcome> outcomes(table.size());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next++) < table.size();) {
      Install in(tmp / ("case" + std::to_string(i)), save());
      table[i].damage(in);
      Outcome& o = outcomes[i];
      o.save_before = slurp(in.work + "/savedata.tcb");
      o.store_before = slurp(in.store);
      o.run = in.run(table[i].args);
      o.save_there = present(in.work + "/savedata.tcb");
      o.save_after = slurp(in.work + "/savedata.tcb");
      o.store_after = slurp(in.store);
      o.save_bad = slurp(in.work + "/savedata.tcb.bad");
      o.store_bad = slurp(in.store + ".bad");
    }
  };
  std::vector<std::thread> pool;
  for (int k = 0; k < 4; ++k) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();

  for (size_t i = 0; i < table.size(); ++i) {
    const Fault& f = table[i];
    const Outcome& o = outcomes[i];
    SCOPED_TRACE(f.what);
    bool code_ok = false;
    for (int c : f.exit_codes) code_ok |= o.run.exit_code == c;
    EXPECT_TRUE(code_ok) << "exit code " << o.run.exit_code << "\n" << o.run.err.substr(0, 2000);
    std::vector<std::string> refusals = lines_starting(o.run.err, "Quillwind cannot start: ");
    if (f.refusal_names) {
      if (refusals.size() == 1) {
        EXPECT_NE(refusals[0].find(f.refusal_names), std::string::npos) << refusals[0];
      } else {
        ADD_FAILURE() << refusals.size() << " refusal lines:\n" << o.run.err.substr(0, 2000);
      }
    } else {
      EXPECT_TRUE(refusals.empty()) << o.run.err.substr(0, 2000);
    }
    if (f.error_names) {
      bool named = false;
      for (const std::string& l : lines_starting(o.run.err, "[E] ")) named |= l.find(f.error_names) != std::string::npos;
      EXPECT_TRUE(named) << o.run.err.substr(0, 2000);
    }
    EXPECT_EQ(o.run.err.find("Assert"), std::string::npos) << o.run.err.substr(0, 2000);
    EXPECT_EQ(o.run.log.find("Assert failure"), std::string::npos);
    switch (f.after) {
    case After::Untouched:
      EXPECT_EQ(o.save_after, o.save_before) << "the save changed";
      EXPECT_TRUE(o.save_there);
      EXPECT_EQ(o.store_after, o.store_before) << "the store changed";
      break;
    case After::SaveAside:
      EXPECT_EQ(o.save_bad, o.save_before) << "the damaged save is not kept aside whole";
      EXPECT_EQ(o.store_after, o.store_before);
      break;
    case After::StoreAside:
      EXPECT_EQ(o.store_bad, o.store_before) << "the damaged store is not kept aside whole";
      break;
    case After::Played:
      EXPECT_TRUE(o.save_there);
      EXPECT_NE(o.store_after.find("TROPHY_02"), std::string::npos) << o.store_after;
      EXPECT_NE(o.store_after.find("arcade.w01"), std::string::npos) << o.store_after;
      break;
    }
  }
}

} // namespace
