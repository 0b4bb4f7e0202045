#include "App/Game/qw_App.h"
#include "App/Game/qw_App_Mission.h"

#include "Core/core_HandleTable.h"
#include "render-dx11/rhi_Texture.h"
#include "visual3d/v3_Material.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "App/Data/qw_Catalogs.h"
#include "App/Game/qw_AppSplash.h"
#include "Engine/Utility/Image/rhi_Image32.h"
#include "Platform/window/win_Paint.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Entities/qw_EntityPart_Trail.h"
#include "App/Entities/vexil_EntityPart_Health.h"
#include "App/Entities/vexil_EntityPart_HUD.h"
#include "App/Entities/vexil_EntityPart_Placement.h"
#include "App/Entities/vexil_Game.h"
#include "App/Entities/vexil_EntityPart_Weapon.h"
#include "Effect/ps_Kinds.h"
#include "Effect/ps_System.h"
#include "App/Game/qw_EntityPart_Decal.h"
#include "App/Game/qw_EntityPart_OmniLight.h"
#include "App/Data/qw_MotionDescs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_RankTables.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_TrophySet.h"
#include "App/Data/steam_ScoreBoard.h"
#include "App/Data/steam_Steam.h"
#include "App/Entities/qw_Behaviours.h"
#include "App/Game/discord_Presence.h"
#include "App/Game/qw_App_MainMenu.h"
#include "App/Game/qw_GuiTheme.h"
#include "App/Game/qw_ShadingParams.h"
#include "App/Game/qw_ui_Notification.h"
#include "Core/core_CommandLine.h"
#include "Core/core_Core.h"
#include "Core/core_FixedName.h"
#include "Core/core_Hash.h"
#include "Core/core_Localization.h"
#include "Core/core_Stopwatch.h"
#include "Core/core_Utf.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/da_Enum.h"
#include "Core/da_TagSet.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "Core/mem_Allocator.h"
#include "Driver/input_Gamepad.h"
#include "Driver/input_InputSystem.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Game/g_World.h"
#include "Engine/Logic3D/l3d_Logic3DModule.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Render2D/dbg_DrawEx.h"
#include "Engine/Render2D/dbg_ImGui.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "animation/ani_AnimationModule.h"
#include "animation/ani_GenericAnimation.h"
#include "audio/a_MusicPlayer.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_AudioWorld3D.h"
#include "diagnostics/dbg_BugreportScope.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_RenderModule.h"
#include "render-dx11/rhi_RenderStates.h"
#include "render-dx11/rhi_ResourceClasses.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "resources/rc_ResourceCache.h"
#include "scripting/script_ScriptEnv.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace qw {

namespace {

constexpr const char* AppChannel = "App";
App* g_app = nullptr;

constexpr const char* LanguageCodes[] = {"EN", "ES", "DE", "FR", "RU", "ZHS", "JA"};

struct EnumItem {
  int32_t value;
  const char* name;
};
struct EnumDef {
  const char* type;
  const EnumItem* items;
  uint32_t count;
};
constexpr EnumItem TextureTypes[] = {{1, "1D"}, {2, "2D"}, {3, "Cube"}};
constexpr EnumItem TextureFormats[] = {{1, "A8R8G8B8"}, {2, "X8R8G8B8"}, {20, "A8"},
                                       {11, "DXT1"},     {13, "DXT3"},     {15, "DXT5"}};
constexpr EnumItem TextureFilters[] = {{0, "Nearest"}, {1, "Linear"}};
constexpr EnumItem TextureMipFilters[] = {{0, "None"}, {1, "Nearest"}, {2, "Linear"}};
constexpr EnumItem TextureAddrModes[] = {{0, "Wrap"}, {1, "Clamp"}, {2, "Mirror"}};
constexpr EnumDef AppEnums[] = {
    {"rhi.Texture.Type", TextureTypes, 3},          {"rhi.Texture.Format", TextureFormats, 6},
    {"Texture.Filter", TextureFilters, 2},          {"Texture.MipFilter", TextureMipFilters, 3},
    {"Texture.AddrMode", TextureAddrModes, 3},
};

void register_app_enums()
{
  for (const EnumDef& e : AppEnums) {
    if (da::Enum::is_registered(e.type)) continue;
    da::Enum::register_enum(e.type);
    for (uint32_t i = 0; i < e.count; ++i) da::Enum::register_item(e.type, e.items[i].value, e.items[i].name);
  }
}

// Catalog files come with the game content, on the disk or in the archive.
bool catalogs_built()
{
  for (uint32_t slot : {uint32_t(io::FileSystem::kSlotDisk), uint32_t(io::FileSystem::kSlotArchive)}) {
    io::PathList files(&mem::tmp_mem());
    io::get_file_system(slot)->list_files("char-*.tc*", &files);
    if (files.count()) return true;
  }
  return false;
}

void load_save_data()
{
  SaveData_Load();
  Log::note(AppChannel, "save data read from \"%s\" (%s)\n", save_file_name(), is_text_save_data() ? "text" : "binary");
}

enum class DevKind : uint8_t { String, Bool, Number };
const char* dev_kind_name(DevKind k) { return k == DevKind::String ? "string" : k == DevKind::Bool ? "bool" : "number"; }

bool dev_kind_matches(const da::Attribute& a, DevKind k)
{
  switch (k) {
  case DevKind::String: return a.type() == da::typeString;
  case DevKind::Bool: return a.type() == da::typeBool;
  case DevKind::Number: return a.type() == da::typeNumber || a.type() == da::typeBinaryFloat;
  }
  return false;
}

} // namespace

uint32_t get_build_number() { return BuildNumber; }

uint32_t read_dev_settings(const DataNode& node, DevSettings& out)
{
  struct Key {
    const char* name;
    DevKind kind;
    bool* flag;
    int32_t* number;
  };
  const Key keys[] = {
      {"default_level", DevKind::String, nullptr, nullptr},
      {"bypass_menu", DevKind::Bool, &out.bypass_menu, nullptr},
      {"no_music", DevKind::Bool, &out.no_music, nullptr},
      {"show_game_stats", DevKind::Bool, &out.show_game_stats, nullptr},
      {"hide_ui_hud", DevKind::Bool, &out.hide_ui_hud, nullptr},
      {"hide_ui_pickup", DevKind::Bool, &out.hide_ui_pickup, nullptr},
      {"hide_watermark", DevKind::Bool, &out.hide_watermark, nullptr},
      {"force_hud", DevKind::Bool, &out.force_hud, nullptr},
      {"ignore_display_settings", DevKind::Bool, &out.ignore_display_settings, nullptr},
      {"game_mode", DevKind::Number, nullptr, &out.game_mode},
      {"force_world", DevKind::Number, nullptr, &out.force_world},
      {"smoke_test", DevKind::Number, nullptr, &out.smoke_test},
  };
  uint32_t taken = 0;
  for (const Key& k : keys) {
    const da::Attribute* a = node.find_attribute(k.name);
    if (!a) continue;
    if (!dev_kind_matches(*a, k.kind)) {
      Log::error(AppChannel, "developer key \"%s\" must be a %s, ignored\n", k.name, dev_kind_name(k.kind));
      continue;
    }
    if (k.flag) *k.flag = a->get_bool();
    else if (k.number) *k.number = da::number_to_int32(a->get_number());
    else out.default_level.set(a->get_string());
    ++taken;
  }
  return taken;
}

DevConfig load_dev_config(const char* file_name, DevSettings& out)
{
  io::FileSystem* fs = io::get_file_system(1);
  if (!fs->exists(file_name)) return DevConfig::Absent;
  DataTree tree;
  DataParser parser;
  parser.set_use_archive(false);
  if (!parser.parse_file(file_name, tree)) {
    // Half a configuration would run the game in a mode nobody chose: the file counts as absent.
    Log::error(AppChannel, "developer configuration \"%s\" does not parse, ignored\n", file_name);
    return DevConfig::Absent;
  }
  const DataNode* qw_node = tree.find_node("/qw");
  if (!qw_node) return DevConfig::Absent;
  read_dev_settings(*qw_node, out);
  return DevConfig::Read;
}

void machine_names(char* host, size_t host_size, char* user, size_t user_size)
{
  char h[256] = {};
  if (::gethostname(h, sizeof h - 1) != 0) h[0] = 0;
  const char* from = h;
  while (*from == '/' || *from == '\\') ++from;
  std::snprintf(host, host_size < 16 ? host_size : 16, "%s", from);

  passwd pw;
  passwd* found = nullptr;
  char buf[4096];
  user[0] = 0;
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
    std::snprintf(user, user_size < 256 ? user_size : 256, "%s", found->pw_name);
}

App::App() : _languages(&mem::tmp_mem())
{
  _since_start.start();
  _music_player = mem::tmp_mem().make<a_MusicPlayer>();
  g_app = this;
}

App::~App()
{
  delete _theme;
  _theme = nullptr;
  if (_bugreport) mem::tmp_mem().destroy(_bugreport);
  _bugreport = nullptr;
  if (_music_player) mem::tmp_mem().destroy(_music_player);
  _music_player = nullptr;
  if (_splash) mem::tmp_mem().destroy(_splash);
  _splash = nullptr;
  if (g_app == this) g_app = nullptr;
}

App* App::instance() { return g_app; }

void App::on_pre_initialize()
{
  register_app_enums();
  // The core initializes and updates the modules in this order.
  Core& core = Core::instance();
  core.register_module(&InputSystem::instance());
  static rhi::RenderModule render;
  core.register_module(&render);
  core.register_module(&Render2D::instance());
  core.register_module(VisualWorld3D::instance());
  core.register_module(&AudioSystem::instance());
  core.register_module(&AudioWorld3D::instance());
  core.register_module(&PhysWorld::instance());
  core.register_module(&l3d::Logic3DModule::instance());
  static ani2::AnimationModule animation;
  core.register_module(&animation);
  core.register_module(game::World::instance());
  core.register_module(&GameUI::UIModule::instance());
  core.register_module(&ScoreBoard::instance());
  core.register_module(&TrophySet::instance());
  // The script environment takes over the compiled scripts of the start-up packages.
  core.register_module(&ScriptEnv::instance());

  // The pipeline draws with a reversed depth range.
  rhi::default_depth_func = 4;
  rhi::default_depth_clear = 0.0f;
  // The local store unless "-store none"; its achievements are the trophies the start-up file lists.
  CommandLine* cl = Core::instance().command_line();
  steam::set_client(steam::make_program_client(cl ? cl->get_option("store") : nullptr,
                                               Core::instance().module_config(TrophySet::instance().name())));
  paint_splash();
  Steam_Init();
}

bool App::paint()
{
  paint_splash();
  return true;
}

void App::paint_splash()
{
  if (!_splash) {
    _splash = mem::tmp_mem().make<Image32>();
    Image32::set_source_name("splash");
    if (!_splash->load_memory(qw_splash_png, qw_splash_png_size))
      Log::error(AppChannel, "the splash image does not decode: %s\n", _splash->last_error());
  }
  CoreWindow* window = Core::instance().window(1);
  win::Painter painter(window ? static_cast<SDL_Window*>(window->native_window()) : nullptr);
  if (!painter.ok()) return;
  int w = 0, h = 0;
  Core::instance().window_size(1, &w, &h);
  paint_splash_image(painter, *_splash, w, h);
}

void App::on_initialize()
{
  static constexpr Step Steps[] = {
      {"common materials", &App::step_common_materials},
      {"update priorities", &App::step_priorities},
      {"title and names", &App::step_title_and_names},
      {"base packages", &App::step_base_packages},
      {"render pipeline", &App::step_render_pipeline},
      {"common package", &App::step_common_package},
      {"entity tags", &App::step_entity_tags},
      {"part classes", &App::step_part_classes},
      {"configuration", &App::step_configuration},
      {"parameters", &App::step_param_db},
      {"debug drawing", &App::step_debug_draw},
      {"developer configuration", &App::step_dev_config},
      {"button glyphs", &App::step_glyphs},
      {"locales", &App::step_locales},
      {"languages", &App::step_languages},
      {"text styles", &App::step_text_styles},
      {"texture provider", &App::step_texture_provider},
      {"collision groups", &App::step_collision_groups},
      {"notifications", &App::step_notifications},
      {"imgui", &App::step_imgui},
      {"gui input", &App::step_gui_input},
      {"catalogs and save data", &App::step_catalogs},
      {"settings", &App::step_apply_settings},
      {"music", &App::step_music},
      {"stages", &App::step_stages},
      {"bypass", &App::step_bypass},
      {"global rank", &App::step_global_rank},
      {"presence", &App::step_presence},
      {"how-to image", &App::step_howto_image},
      {"first stage", &App::step_first_switch},
  };
  // Before the first material load: the common presets resolve their "Shade" property through it.
  register_shading_indirection();
  uint32_t n = 0;
  for (const Step& s : Steps) {
    // The steps after a refused one would run on data that is not there.
    if (refusal()) break;
    Stopwatch sw;
    sw.start();
    (this->*s.run)();
    sw.stop();
    Log::note(AppChannel, "init step %2u %s: %.2f ms\n", ++n, s.name, sw.elapsed_ms());
  }
}

void App::step_common_materials() { VisualWorld3D::load_common_materials(); }

void App::step_priorities()
{
  // Higher runs first: the game world updates before physics.
  PhysWorld::instance().set_priority(1000);
  game::World::instance()->set_priority(1010);
  Updatable::request_sort();
}

void App::step_title_and_names()
{
  Core::instance().set_title("Tolloway - build#%u", get_build_number());
  Log::note(AppChannel, "Quillwind (%s) build#%u\n", "steam", get_build_number());
  char host[16], user[256];
  machine_names(host, sizeof host, user, sizeof user);
  Log::note(AppChannel, "running on \"%s\" as \"%s\"\n", host, user);
}

void App::step_base_packages()
{
  // QW-Base; the pipeline's own shader sets and materials come in QW-Pipeline.
  for (const char* name : {"QW-Base", "QW-Pipeline"}) {
    if (!load_essential_package(name)) continue;
    char file[64];
    std::snprintf(file, sizeof file, "%s.tp2", name);
    rhi::update_shader_binaries(file);
    viz3::Material::load_from_package(file);
  }
}

void App::step_render_pipeline()
{
  // The decal and omni-light parts draw in the pipeline's passes over its G-buffer.
  PipelineParts parts;
  parts.decal_set_gbuffer = &EntityPart::Decal::set_gbuffer;
  parts.decal_draw_all = &EntityPart::Decal::draw_all;
  parts.omni_set_depth = &EntityPart::OmniLight::set_depth;
  parts.omni_set_normal = &EntityPart::OmniLight::set_normal;
  parts.omni_draw_all = &EntityPart::OmniLight::draw_all;
  // The soft particles read the scene depth the pipeline writes.
  parts.particles_set_global_texture = [](uint32_t sampler_hash, rhi::Handle texture) {
    viz3::ParticleSystem::set_global_texture(sampler_hash, texture);
  };
  _render_pipeline.set_parts(parts);
  _render_pipeline.init();
}

void App::step_common_package()
{
  // The menus' and the HUD's fonts come in their own package, the sounds in theirs, which only a running
  // audio system can read (without a sound device the game runs silent).
  // Images (menu art, decal images) and the effects' textures likewise.
  load_package_if_built("Fonts");
  load_package_if_built("QW-Images");
  // Without the effects' textures the missions fly without effects, never with an effect drawn from
  // textures that are not there.
  _effects_ready = load_package_if_built("QW-Effects");
  if (!_effects_ready) Log::warning(AppChannel, "no effects package: missions run without particle effects\n");
  if (AudioSystem::instance().initialized()) load_package_if_built("QW-Audio");
  load_essential_package("QW-Common");
}

bool App::load_essential_package(const char* name)
{
  // A package that is not built belongs to a build without content; one that is there and does not
  // load is a broken installation, which the game does not run on.
  FixedWString<4096> path;
  ResourceCache::instance().find_package_file(name, &path);
  bool present = path.length() != 0;
  if (load_package_if_built(name)) return true;
  if (present) {
    char file[4096 * 3 + 1];
    utf16_to_utf8(path.c_str(), sizeof file, file);
    refuse(file, "does not load: the installation is damaged; rebuild the content or reinstall the game");
  }
  return false;
}

void App::step_entity_tags()
{
  if (!da::TagSet::is_registered("game.Entity.Tags")) da::TagSet::register_set("game.Entity.Tags");
  da::TagSet::register_tag("game.Entity.Tags", "HumanControlled");
  da::TagSet::register_tag("game.Entity.Tags", "DynObj");
}

void App::step_part_classes()
{
  // The game's part classes in the start-up's order (it is their update order among equal priorities),
  // then the behaviours.
  game::Entity::register_part_class(vexil::EntityPart::Health::get_part_class());
  game::Entity::register_part_class(vexil::EntityPart::Weapon::get_part_class());
  game::Entity::register_part_class(vexil::EntityPart::HUD::get_part_class());
  game::Entity::register_part_class(vexil::EntityPart::Placement::get_part_class());
  game::Entity::register_part_class(EntityPart::PlayerCtrl::get_class());
  game::Entity::register_part_class(EntityPart::Decal::get_part_class());
  game::Entity::register_part_class(EntityPart::OmniLight::get_part_class());
  game::Entity::register_part_class(EntityPart::Trail::get_class());
  Log::note(AppChannel, "game part classes: %s, %s, %s, %s, %s, %s, %s, %s\n", vexil::EntityPart::Health::TypeName,
            vexil::EntityPart::Weapon::TypeName, vexil::EntityPart::HUD::TypeName,
            vexil::EntityPart::Placement::TypeName, EntityPart::PlayerCtrl::TypeName, EntityPart::Decal::TypeName,
            EntityPart::OmniLight::TypeName, EntityPart::Trail::TypeName);
  // The key spawners light their keys through the omni-light part.
  KeyLightSetters lights;
  lights.set_radius = &EntityPart::OmniLight::set_radius;
  lights.set_intensity = &EntityPart::OmniLight::set_intensity;
  lights.set_color = &EntityPart::OmniLight::set_color;
  set_key_light_setters(lights);
  qw::register_behaviours();
  Log::note(AppChannel, "game behaviour classes: %u registered\n", qw::BehaviourClassCount);
}

void App::step_configuration()
{
  // The effect kinds and their presets first: entity types name them in their particle parts.
  register_effects();
  // Catalog files hand the motion descriptions they carry to the keyframed-motion part's registry.
  set_motion_desc_loader(&game::EntityPart::KeyframedMotion::load_descs);
  game::Entity::load_prototypes("config/entity/*.tc");
  // The hazards' motions sit beside their entity types.
  game::EntityPart::KeyframedMotion::load_descs("config/entity/*.tc");
  ani2::GenericAnimation::cache_all("config/entity/*.tcs");
  ani2::GenericAnimation::cache_all("config/camera/*.tcs");
}

void App::step_param_db() { load_param_db(); }

void App::step_debug_draw()
{
  rhi::DbgDraw::init();
  rhi::DbgDraw::set_2d_depth_direct(true);
  Log::note(AppChannel, "debug drawing up, 2-D depth passed through\n");
}

void App::step_dev_config()
{
  set_dev_locked(true);
  set_stick_navigation(true);
  // The two network settings have no default: without them nothing leaves the machine.
  if (CommandLine* cl = Core::instance().command_line()) {
    if (_upload_target.empty() && cl->get_option("log_upload")) _upload_target = cl->get_option("log_upload");
    if (_report_server.empty() && cl->get_option("bugreport_server")) _report_server = cl->get_option("bugreport_server");
  }
  if (load_dev_config(DevConfigFile, _dev) == DevConfig::Read) {
    _release_mode = false;
    set_dev_locked(false);
    Core::instance().set_autoreload(true);
    use_text_save_data(true);
    if (_dev.game_mode >= 0) set_game_mode(_dev.game_mode);
  } else {
    _release_mode = true;
    Core::instance().set_autoreload(false);
    // The console is the terminal the program runs in: nothing to hide.
  }
  set_build_id("QW-STEAM", int32_t(get_build_number()));
  _bugreport = mem::tmp_mem().make<BugreportScope>(_report_server.c_str());
  Log::note(AppChannel, "bug-report scope open (%s)\n", _report_server.empty() ? "reports kept" : "reports sent");
}

const char* App::gamepad_glyph_table(const Gamepad* pad)
{
  return !pad || pad->kind() == 2 ? "text/GUI-buttons-X360.inf" : "text/GUI-buttons-DualShock.inf";
}

void App::step_glyphs() { _gamepad_glyphs = gamepad_glyph_table(InputSystem::instance().raw_gamepad(0)); }

void App::step_locales()
{
  io::FileSystem* fs = io::get_file_system(io::FileSystem::kSlotArchive);
  const bool keyboard_glyphs = fs->exists("text/GUI-buttons-keyboard.inf");
  const bool pad_glyphs = fs->exists(_gamepad_glyphs);
  if (!keyboard_glyphs || !pad_glyphs) Log::note(AppChannel, "button glyph tables are not built yet\n");
  for (const char* code : LanguageCodes) {
    char file[32];
    std::snprintf(file, sizeof file, "text/GUI-%s.inf", code);
    Localization::load_string_table(code, nullptr, file);
    if (keyboard_glyphs) Localization::load_string_table(code, "kb", "text/GUI-buttons-keyboard.inf");
    if (pad_glyphs) Localization::load_string_table(code, "gp", _gamepad_glyphs);
  }
}

void App::step_languages() { init_languages(); }

void App::init_languages()
{
  _languages.clear();
  for (const char* code : LanguageCodes) {
    Language l;
    l.id = calc_hash(code);
    std::snprintf(l.code, sizeof l.code, "%s", code);
    _languages.add(1, &l);
  }
  _cur_language = 0;
  Localization::set_locale(_languages[0].code, nullptr);
}

void App::step_text_styles() { register_text_styles(Render2D::instance()); }

namespace {

// Presets described in code (not read from a package) name their textures: the loaded "Texture3"
// resource of that name, through the handle table, or none.
class CacheTextureProvider final : public viz3::TextureAcquirer {
public:
  rhi::Texture* acquire(const char* name) override
  {
    const uint32_t id = name && *name ? rhi::find_texture(name) : 0;
    return id ? static_cast<rhi::Texture*>(HandleTable::global().get(id)) : nullptr;
  }
};

CacheTextureProvider g_texture_provider;

} // namespace

void App::step_texture_provider() { viz3::Material::set_texture_acquirer(&g_texture_provider); }

// The physics world has registered its groups by now: read earlier, every tile would take group 0 and
// nothing would meet the canyon's walls or floor.
void App::step_collision_groups()
{
  vexil::Game& game = vexil::Game::instance();
  game.set_default_collision_groups();
  game.set_world_collision_groups("world", "d-obstacle,debris,player,bullet");
  game.set_ground_collision_groups("ground", "d-obstacle,debris,player,bullet");
}

void App::step_notifications() { reset_score_notifications(); }

void App::step_imgui()
{
  dbg::ImGui::init(false);
  Log::note(AppChannel, "ImGui glue up, nothing drawn\n");
}

void App::step_gui_input()
{
  // The menus take the mouse: hover selects and a click presses, on the window's own cursor.
  GameUI::set_ignore_mouse(false);
  GameUI::set_sticks_as_dpad(true);
  GameUI::enable_wasd(true);
  _pointer_held = true;
  hold_pointer(false);
}

void App::hold_pointer(bool hold)
{
  if (hold == _pointer_held) return;
  _pointer_held = hold;
  if (Mouse* m = InputSystem::instance().mouse(0)) m->set_mode(hold ? Mouse::Relative : Mouse::Absolute);
  input_show_cursor(!hold);
  Log::note(AppChannel, "pointer %s\n", hold ? "held by the flight" : "free");
}

void App::step_catalogs()
{
  if (!catalogs_built()) {
    Log::note(AppChannel, "catalogs: the game content holds none yet, default character and world\n");
    load_save_data();
    return;
  }
  load_characters();
  load_worlds();
  init_arcade_ranks();
  _game_data_up = char_count() > 0;
  load_save_data();
}

void App::step_apply_settings() { apply_settings(); }

void App::step_music()
{
  if (_dev.bypass_menu) return;
  apply_music_style();
  if (!_dev.no_music) _music_player->play(FixedName("menu"));
}

void App::step_stages()
{
  _main_menu = mem::tmp_mem().make<App_MainMenu>(this);
  _mission = mem::tmp_mem().make<App_Mission>(this);
  add_stage(_mission, StageMission);
  add_stage(_main_menu, StageMainMenu);
  _services_tick = mem::tmp_mem().make<ServicesTick>(this);
}

void App::step_bypass()
{
  if (!_dev.bypass_menu) return;
  _level_to_start.set(_dev.default_level.c_str());
  if (_dev.force_world != 0) dbg_select_world_by_uid(_dev.force_world);
  else dbg_select_world_by_level(_dev.default_level.c_str());
}

void App::step_global_rank()
{
  // Without a character there is no board to submit to.
  if (cur_char_index() >= 0) cur_global_rank().submit(cur_profile().total_xp);
}

void App::step_presence() { discord::start(); }

void App::step_howto_image() { _howto_resolved = true, resolve_built_image(_howto_image, "ui.tutor"); }

void App::step_first_switch() { switch_to(_dev.bypass_menu ? StageMission : StageMainMenu); }

void App::on_uninitialize()
{
  discord::stop();
  // The save is written only over what this run read, once the game it belongs to came up and ran.
  if (startup_interrupted() || refusal()) {
    Log::note(AppChannel, "the run ended before start-up finished; \"%s\" is left as it is\n", save_file_name());
  } else if (!_game_data_up && catalogs_built()) {
    Log::note(AppChannel, "the game's catalogs did not load; \"%s\" is left as it is\n", save_file_name());
  } else if (save_data_loaded()) {
    CurProfile_GameStat().play_count += 1;
    if (SaveData_Save()) Log::note(AppChannel, "save data written to \"%s\"\n", save_file_name());
  } else {
    Log::note(AppChannel, "save data was not loaded; \"%s\" is left as it is\n", save_file_name());
  }
  // A program that quits from a stage (a results page's "Give up") leaves its entities alive: they go
  // now, while the renderer their parts hold sets of is up, not with the part pools at exit.
  game::Entity::destroy_all();
  // Nor does such a quit leave the mission: the course's tiles (scenes, shapes, collision objects) go
  // here, while the visual and physics worlds are up, or they outlive both and leak.
  vexil::Game::instance().clear();
  // The decal class's parked box is the physics world's too.
  EntityPart::Decal::get_part_class()->release_shared();
  if (_mission) mem::tmp_mem().destroy(_mission);
  if (_main_menu) mem::tmp_mem().destroy(_main_menu);
  _mission = _main_menu = nullptr;
  if (_services_tick) mem::tmp_mem().destroy(_services_tick);
  _services_tick = nullptr;
  dbg::ImGui::shutdown();
  rhi::DbgDraw::shutdown();
  if (_release_mode) {
    if (_upload_target.empty()) {
      Log::note(AppChannel, "log upload: no target set, nothing sent\n");
    } else {
      char message[252];
      std::snprintf(message, sizeof message, "[AUTO-SENT]  Quillwind %s  build#%u  %s", "Steam", get_build_number(),
                    "Linux");
      Application::upload_log(_upload_target.c_str(), "quillwind", int(get_build_number()), message);
    }
  }
  _render_pipeline.release_ao_noise();
  Log::note("WinMain", "app un-initialized\n");
  if (_bugreport) mem::tmp_mem().destroy(_bugreport);
  _bugreport = nullptr;
}

void App::draw()
{
  Application::draw();
  rhi::end_frame();
  Stage* shown = current_stage();
  if (shown && !_first_presented) {
    _first_presented = shown;
    Log::note(AppChannel, "first frame of stage %u presented %u ms after start\n",
              unsigned(shown == _mission ? StageMission : StageMainMenu), unsigned(_since_start.running_ms()));
  }
}

void App::resize(int32_t width, int32_t height)
{
  if (width > 0 && height > 0) rhi::request_resize(uint32_t(width), uint32_t(height), false);
}

} // namespace qw
