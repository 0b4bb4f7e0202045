/*
 * Generates a set of creatures from text held here: box rigs, animation clips, motion
 * descriptions, entity prototypes and, if asked for, sounds. Rigs are parsed first, because each
 * clip is parsed against the description of its rig. The rest is tied together by name only:
 * prototypes name meshes, motions and sounds, and motions name clips, so a name changed in one
 * text has to change in the others.
 */
#include "tools/pack/pack_Monsters.h"

#include <cmath>

#include "tools/pack/pack_AudioBuffer.h"
#include "tools/pack/pack_Tone.h"

namespace pack {

namespace {

// Legs swing from the hips; the feet sockets sit under them on the ground.
const char* const kGolemRig = R"(bone root - 0 0 0
bone hips root 0 6 0
bone lleg hips -1.5 6 0
bone rleg hips 1.5 6 0
bone chest hips 0 9 0
bone arm chest 3 10 0
socket LFootGround lleg -1.5 0 0
socket RFootGround rleg 1.5 0 0
mesh -
box hips 0 6.5 0 2 1 1.5
wedge lleg -1.5 3 0 0.8 3 0.8 0.7
wedge rleg 1.5 3 0 0.8 3 0.8 0.7
box chest 0 10 0 2.5 2 1.8
box arm 3.5 8 0 0.7 2.5 0.7
skin stone 0.55 0.5 0.45
)";

// The demon19 clips key the wing bone by name.
const char* const kDemonRig = R"(bone root - 0 0 0
bone body root 0 0 0
bone wing body 0 1 -1
mesh -
wedge body 0 0 0 1 1 2 0.3
box wing 0 1 -1 3 0.2 1
skin ember 0.8 0.2 0.1
)";

// Ten spikes in a ring on a low mound, one bone each.
std::string bog_rig()
{
  std::string t = "bone root - 0 0 0\n";
  for (int i = 1; i <= 10; ++i) {
    // A tenth of a full turn per spike: shot1 stands at x = 2, z = 0 and shot6 opposite it, at x =
    // -2 and z near 0.
    const float a = 0.6283185f * float(i - 1);
    const std::string x = std::to_string(2.0f * std::cos(a)), z = std::to_string(2.0f * std::sin(a));
    t += "bone shot" + std::to_string(i) + " root " + x + " 2 " + z + "\n";
  }
  t += "mesh -\nbox root 0 0.75 0 2.5 0.75 2.5\n";
  for (int i = 1; i <= 10; ++i) {
    // The same angle and radius as in the bone loop, so each wedge sits on the bone it is named
    // after.
    const float a = 0.6283185f * float(i - 1);
    t += "wedge shot" + std::to_string(i) + " " + std::to_string(2.0f * std::cos(a)) + " 2 " +
         std::to_string(2.0f * std::sin(a)) + " 0.3 0.3 0.6 0.1\n";
  }
  return t + "skin mud 0.3 0.35 0.2\n";
}

// One clip: its resource name, its rig and its key text. The rig number indexes descs in
// generate_monster_content, so it has to follow the order of the rigs there.
struct ClipSource {
  const char* name;
  int rig; // 0 golem, 1 demon
  const char* keys;
};

// Within every clip each keyed bone ends in the pose it began with, so playing the clip again
// starts without a jump. In golem.walk the legs hold opposite angles at each key.
const ClipSource kClips[] = {
    {"golem.walk", 0, R"(rig golem.rig
key 0 lleg 25 0 0
key 0.5 lleg -25 0 0
key 1 lleg 25 0 0
key 0 rleg -25 0 0
key 0.5 rleg 25 0 0
key 1 rleg -25 0 0
)"},
    {"golem.idle", 0, R"(rig golem.rig
key 0 chest 0 0 0
key 1 chest 0 5 0
key 2 chest 0 0 0
)"},
    {"golem.punch", 0, R"(rig golem.rig
key 0 arm 0 0 0
key 0.4 arm -80 0 0
key 0.8 arm -20 0 0
key 1.2 arm 0 0 0
)"},
    {"demon19.descend", 1, R"(rig demon19.rig
key 0 wing 0 0 30
key 0.25 wing 0 0 -30
key 0.5 wing 0 0 30
)"},
    {"demon19.idle", 1, R"(rig demon19.rig
key 0 wing 0 0 10
key 0.5 wing 0 0 -10
key 1 wing 0 0 10
)"},
};

// Each rc_name has to be a clip name from kClips. The walk's step events at 0.25 and 0.75 fall
// midway between its keys at 0, 0.5 and 1. The four pose motions reuse golem clips, because the
// Statue that names them wears the golem mesh; pose'b and pose'd share golem.idle.
const char* const kMotions = R"(
rc_KeyframedMotionDesc { uid = "golem'walk" ; is_continuous = true
  node { type = "Animation" ; index = 0 ; rc_name = "golem.walk" }
  time_point { event = "golem.LFootStep" ; time = 0.25 }
  time_point { event = "golem.RFootStep" ; time = 0.75 } }
rc_KeyframedMotionDesc { uid = "golem'idle" ; is_continuous = true
  node { type = "Animation" ; index = 0 ; rc_name = "golem.idle" } }
rc_KeyframedMotionDesc { uid = "golem'punch"
  node { type = "Animation" ; index = 0 ; rc_name = "golem.punch" }
  time_point { event = "golem.AttackWhoosh" ; time = 0.3 }
  time_point { event = "golem.Grind" ; time = 0.7 } }
rc_KeyframedMotionDesc { uid = "demon19'descend"
  node { type = "Animation" ; index = 0 ; rc_name = "demon19.descend" } }
rc_KeyframedMotionDesc { uid = "demon19'idle" ; is_continuous = true
  node { type = "Animation" ; index = 0 ; rc_name = "demon19.idle" } }
rc_KeyframedMotionDesc { uid = "pose'a" ; node { type = "Animation" ; index = 0 ; rc_name = "golem.walk" } }
rc_KeyframedMotionDesc { uid = "pose'b" ; node { type = "Animation" ; index = 0 ; rc_name = "golem.idle" } }
rc_KeyframedMotionDesc { uid = "pose'c" ; node { type = "Animation" ; index = 0 ; rc_name = "golem.punch" } }
rc_KeyframedMotionDesc { uid = "pose'd" ; node { type = "Animation" ; index = 0 ; rc_name = "golem.idle" } }
)";

// Short-lived marks of what the behaviours put out.
std::string mark(const std::string& type, float life)
{
  return "entity { type = \"" + type + "\" ; life_duration = " + std::to_string(life) + " }\n";
}

// A complete part line, to be placed inside an entity's braces. The class name is put between
// quotes unescaped, so it may not hold a quote itself.
std::string brain(const char* cls)
{
  return std::string("  part { type = \"Behaviour\" ; id = \"brain\" ; class_id = \"") + cls + "\" }\n";
}

const char* const kSkinned = R"(  part { type = "SkeletalMesh" ; id = "body" ; rc_name = "%s" }
  part { type = "KeyframedMotion" ; id = "motion" ; target = "body" ; default_motion = "%s" }
)";

// Fills the two slots of kSkinned in order. Once the mesh has replaced the first "%s", the same
// search finds the motion's, so the mesh name may not contain "%s" itself.
std::string skinned(const std::string& mesh, const std::string& motion)
{
  std::string t = kSkinned;
  t.replace(t.find("%s"), 2, mesh);
  t.replace(t.find("%s"), 2, motion);
  return t;
}

// When not heard, the part keeps its id but names no buffer, so the prototypes do not refer to
// sounds that generate_monster_content leaves out.
std::string golem_sound(const char* id, const char* buffer, bool heard)
{
  std::string t = std::string("  part { type = \"Sound3D\" ; id = \"") + id + "\"";
  if (heard) t += std::string(" ; rc_name = \"") + buffer + "\"";
  return t + " }\n";
}

// The helpers return whole parts, so each entity only adds its own opening and closing brace. A
// type added here belongs in monster_type_names too.
std::string prototypes_text(bool heard)
{
  std::string t;
  t += "entity { type = \"Golem\"\n" + skinned("golem", "golem'idle") + golem_sound("sfx.whoosh", "golem.whoosh", heard) +
       golem_sound("sfx.grind", "golem.grind", heard) + brain("qw.Golem") + "}\n";
  t += mark("c1.GolemStep", 20.0f);
  t += "entity { type = \"Dolem\"\n" + skinned("golem", "golem'idle") + brain("qw.Dolem") + "}\n";
  // The gun's projectile_type is the Missile0 entity defined further down.
  t += "entity { type = \"Demon19\"\n" + skinned("demon19", "demon19'idle") +
       "  part { type = \"vexil.Weapon\" ; id = \"gun\" ; projectile_type = \"Missile0\"\n"
       "    firing { auto_mode { available = true ; min_interval = 0.2 } } }\n" +
       brain("qw.Demon19") + "}\n";
  t += "entity { type = \"Bot\"\n" + skinned("demon19", "demon19'idle") + brain("qw.Bot") + "}\n";
  t += "entity { type = \"Drift\"\n" + skinned("demon19", "demon19'idle") + brain("qw.Drift") + "}\n";
  t += "entity { type = \"Bog\"\n  part { type = \"SkeletalMesh\" ; id = \"body\" ; rc_name = \"bog\" }\n" +
       brain("qw.Bog") + "}\n";
  // The same body and behaviour class as Bog, under a second type name.
  t += "entity { type = \"f1.Bog\"\n  part { type = \"SkeletalMesh\" ; id = \"body\" ; rc_name = \"bog\" }\n" +
       brain("qw.Bog") + "}\n";
  t += "entity { type = \"BogTurret\"\n  part { type = \"SkeletalMesh\" ; id = \"body\" ; rc_name = \"bog\" }\n" +
       brain("qw.BogTurret") + "}\n";
  // Has a behaviour but no mesh.
  t += "entity { type = \"BogBase\"\n" + brain("qw.BogBase") + "}\n";
  t += mark("f1.SpireShot", 5.0f) + mark("f1.BogSpire", 5.0f) + mark("d5.spire", 5.0f);
  // A trigger in "trash" that meets the player's probes: its touch destroys the turret.
  t += "entity { type = \"Turret\"\n"
       "  part { type = \"Collider\" ; id = \"hit\" ; collision { group = \"trash\" ; mask = \"player\"\n"
       "    shape { type = \"Box\" ; extent { x = 2 ; y = 2 ; z = 2 } } }\n"
       "    enter_behaviour { action = \"turret_destroy\" ; target_host_entity = true } }\n" +
       brain("qw.Turret") + "}\n";
  t += "entity { type = \"Missile0\" ; life_duration = 4\n"
       "  part { type = \"Projectile\" ; id = \"prj\" ; movement { velocity = 30 }\n"
       "    collision { group = \"bullet\" ; mask = \"player\" ; shape { type = \"Sphere\" ; extent { x = 0.5 ; y = 0.5 ; z = 0.5 } } } } }\n";
  // Something spent: a glowing card that can still be hit until the fade takes its collider away.
  t += "entity { type = \"Spent\"\n"
       "  part { type = \"Billboard\" ; id = \"card\" ; image = \"celestial.a\" }\n"
       "  part { type = \"Collider\" ; id = \"hit\" ; collision { group = \"obstacle\" ; mask = \"*\"\n"
       "    shape { type = \"Box\" ; extent { x = 2 ; y = 2 ; z = 2 } } } }\n" +
       brain("qw.FadeOut") + "}\n";
  // The pose numbers have gaps: 0, 2, 5 and 7 are set and the ones between are not. Each value is
  // a motion uid from kMotions.
  t += "entity { type = \"Statue\"\n  var { pose_0 = \"pose'a\" ; pose_2 = \"pose'b\" ; pose_5 = \"pose'c\" ; "
       "pose_7 = \"pose'd\" }\n" +
       skinned("golem", "golem'idle") + brain("qw.RandomSkeletalPose") + "}\n";
  return t;
}

} // namespace

// Lists the types prototypes_text defines, kept in step by hand. The list is built on the first
// call and lives as long as the program, so callers may keep the reference.
const std::vector<std::string>& monster_type_names()
{
  static const std::vector<std::string> names = {
      "Golem",  "c1.GolemStep", "Dolem",      "Demon19",     "Bot",      "Drift",    "Bog",   "f1.Bog",
      "BogTurret", "BogBase",   "f1.SpireShot", "f1.BogSpire", "d5.spire", "Turret", "Missile0", "Spent",
      "Statue"};
  return names;
}

MonsterContent generate_monster_content(std::string* what, bool with_sounds)
{
  MonsterContent out;
  // The order gives the numbers used by ClipSource: golem 0, demon19 1. The bog comes last and has
  // no clips.
  const std::pair<const char*, std::string> rigs[] = {{"golem", kGolemRig}, {"demon19", kDemonRig}, {"bog", bog_rig()}};
  BoxRigDesc descs[3];
  for (int i = 0; i < 3; ++i) {
    // A text that does not parse gives back empty content, not the rigs made so far; what is
    // handed to the parser for its message.
    if (!parse_BoxRigDescription(rigs[i].second, &descs[i], what)) return {};
    out.rigs.push_back(generate_box_rig(rigs[i].first, descs[i]));
  }
  for (const ClipSource& c : kClips) {
    Animation2 clip;
    // Uses the description kept from the rig loop, which is why descs outlives it.
    if (!parse_BoxRigClip(c.keys, descs[c.rig], &clip, what)) return {};
    out.clips.push_back({c.name, std::move(clip)});
  }
  out.motions = kMotions;
  // The same flag decides whether the text names the sounds and whether they are made below, so
  // the two agree.
  out.prototypes = prototypes_text(with_sounds);
  if (with_sounds) {
    // These names have to match the buffers prototypes_text gives to the Golem's two sound parts.
    // The tones differ in pitch, 400 against 1200.
    for (const auto& [name, hz] : {std::pair<const char*, double>{"golem.whoosh", 400.0}, {"golem.grind", 1200.0}}) {
      AudioBufferData d;
      d.pcm = sine_pcm16(hz, 0.2, 44100, 1, 0.5);
      out.sounds.push_back({name, write_AudioBuffer(d)});
    }
  }
  return out;
}

} // namespace pack
