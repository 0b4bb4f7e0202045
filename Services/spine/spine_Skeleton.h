#pragma once
// A small 2-D skeleton kit for the Spine-model part: a texture atlas read from text, skeleton data read
// from JSON, skeleton instances posed in their setup pose, region and mesh attachments in world space,
// skeleton bounds and an animation state.
//
// The subset read:
// - Atlas text: pages and regions. A page is its file-name line (after a blank line or at the start)
//   followed by "key: value" lines; `size`, `format`, `filter` and `repeat` are read and ignored (the page
//   hook gives the page its texture and size). A region is its name line followed by `rotate`, `xy`,
//   `size`, `orig`, `offset` and `index`. Other keys and other atlas forms are refused.
// - JSON: `bones` (name, parent, x, y, rotation, scaleX, scaleY, shearX, shearY; normal inheritance only),
//   `slots` (name, bone, color "RRGGBBAA", attachment), `skins` in the object form
//   {"default": {slot: {name: attachment}}} and the array form [{"name", "attachments"}]; attachments
//   `region` (x, y, rotation, scaleX, scaleY, width, height, path, color) and `mesh` (uvs, triangles,
//   vertices weighted or not, hull, path, color), where a mesh's vertex count counts vertices. Other
//   attachment types load but are not drawn; `animations` are kept by name only.
// - No constraints, other inheritance modes, linked meshes, clipping, deforms or timelines.
// - Binary skeleton data: the same tree as the JSON, compact: "SK2B", a version byte (1), then one value,
//   each a tag byte and its payload, little-endian: 0 null, 1 false, 2 true, 3 number (f32), 4 string
//   (u32 length, bytes), 5 array (u32 count, the values), 6 object (u32 count, then per member its key
//   as a string without tag and its value). Its first byte is never "{", so a model's record tells the
//   two forms apart by that byte.
// Everything malformed yields null with an error on the channel "spine".
//
// The animation state has no tracks and nothing sets one, so a skeleton shows its setup pose; the
// skeleton's colour is white.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sk2d {

// --- atlas ---

struct AtlasPage {
  std::string name;
  uint32_t renderer_object = 0; // the texture handle the page hook stores
  int32_t width = 0;
  int32_t height = 0;
};

struct AtlasRegion {
  std::string name;
  uint32_t page = 0; // index into the atlas's pages
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t original_width = 0, original_height = 0;
  float offset_x = 0.0f, offset_y = 0.0f;
  int32_t index = -1;
  bool rotate = false;
  // Texture coordinates of the region's rectangle on its page (from the page's size as the hook set it).
  float u = 0.0f, v = 0.0f, u2 = 0.0f, v2 = 0.0f;
};

// Called once per page in the atlas's order, with the page's file name as written.
using PageHook = void (*)(AtlasPage* page, const char* path, void* user);

struct Atlas {
  std::vector<AtlasPage> pages;
  std::vector<AtlasRegion> regions;
  const AtlasRegion* find_region(const std::string& name) const;
};

// Null, with an error, for text outside the subset.
Atlas* atlas_create(const char* text, size_t length, PageHook hook, void* user);
void atlas_dispose(Atlas* atlas);

// --- skeleton data ---

struct Color {
  float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

struct BoneData {
  std::string name;
  int32_t parent = -1;
  float x = 0.0f, y = 0.0f, rotation = 0.0f, scale_x = 1.0f, scale_y = 1.0f, shear_x = 0.0f, shear_y = 0.0f;
};

enum class AttachmentKind : uint32_t { Region = 0, BoundingBox = 1, Mesh = 2, LinkedMesh = 3, Path = 4, Point = 5, Clipping = 6 };

struct Attachment {
  AttachmentKind kind = AttachmentKind::Region;
  std::string name;
  const AtlasRegion* region = nullptr; // region and mesh
  Color color;
  // Region: the quad's corners in bone space (bottom-left, top-left, top-right, bottom-right) and their
  // texture coordinates on the page, two floats each.
  float offset[8] = {};
  float uvs[8] = {};
  // Mesh: vertex_count vertices; `vertices` holds x, y pairs (unweighted) or, per vertex, a bone count
  // then per bone (bone index, x, y, weight) when `weighted`.
  uint32_t vertex_count = 0;
  std::vector<float> region_uvs; // as read, in the region's own 0..1 square
  std::vector<float> mesh_uvs;   // on the page
  std::vector<uint16_t> triangles;
  std::vector<float> vertices;
  bool weighted = false;
  uint32_t hull = 0;
};

struct SlotData {
  std::string name;
  int32_t bone = 0;
  Color color;
  std::string attachment; // shown in the setup pose; empty for none
};

struct SkinEntry {
  int32_t slot;
  std::string name;
  Attachment attachment;
};

struct Skin {
  std::string name;
  std::vector<SkinEntry> entries;
  const Attachment* find(int32_t slot, const std::string& name) const;
};

struct SkeletonData {
  std::vector<BoneData> bones;
  std::vector<SlotData> slots;
  std::vector<Skin> skins;
  std::vector<std::string> animations;
  const Skin* default_skin = nullptr;
};

// From JSON text of that length (no terminator needed); null with an error.
SkeletonData* read_skeleton_json(const Atlas* atlas, const char* json, size_t length);
inline constexpr char BinaryMagic[4] = {'S', 'K', '2', 'B'};
inline constexpr uint8_t BinaryVersion = 1;
inline constexpr uint32_t BinaryMaxDepth = 64;
enum BinaryTag : uint8_t { BinaryNull, BinaryFalse, BinaryTrue, BinaryNumber, BinaryString, BinaryArray, BinaryObject };
// From the binary form of that length; null with an error. Reads exactly what the JSON reader reads.
SkeletonData* read_skeleton_binary(const Atlas* atlas, const uint8_t* data, size_t length);
void skeleton_data_dispose(SkeletonData* data);

// --- skeleton ---

struct Bone {
  const BoneData* data;
  int32_t parent;
  // World affine: x' = a x + b y + world_x, y' = c x + d y + world_y.
  float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, world_x = 0.0f, world_y = 0.0f;
};

struct Slot {
  const SlotData* data;
  int32_t bone;
  Color color;
  const Attachment* attachment = nullptr;
};

struct Skeleton {
  const SkeletonData* data = nullptr;
  const Skin* skin = nullptr;
  std::vector<Bone> bones;
  std::vector<Slot> slots;
  std::vector<Slot*> draw_order;
  Color color;
  float x = 0.0f, y = 0.0f;
  float time = 0.0f;
};

Skeleton* skeleton_create(const SkeletonData* data);
void skeleton_dispose(Skeleton* s);
// The skin's attachments replace the slots' setup attachments on the next setup pose (null: none).
void skeleton_set_skin(Skeleton* s, const Skin* skin);
void skeleton_set_to_setup_pose(Skeleton* s);
void skeleton_update(Skeleton* s, float dt);
void skeleton_update_world_transform(Skeleton* s);

// The four world corners of a region attachment on its bone: x, y pairs, corner 0 first.
void region_world_vertices(const Attachment& region, const Bone& bone, float out[8]);
// The mesh's world vertices, x, y pairs, out holding 2 x vertex_count floats.
void mesh_world_vertices(const Attachment& mesh, const Skeleton& skeleton, const Slot& slot, float* out);

// --- bounds and animation ---

// The box around the skeleton's bounding-box attachments (none: an empty box, min above max).
struct SkeletonBounds {
  float min_x = 0.0f, min_y = 0.0f, max_x = -1.0f, max_y = -1.0f;
  uint32_t polygon_count = 0;
};
SkeletonBounds* bounds_create();
void bounds_update(SkeletonBounds* b, const Skeleton* s, bool update_aabb);
void bounds_dispose(SkeletonBounds* b);

struct AnimationStateData {
  const SkeletonData* skeleton;
};
struct AnimationState {
  const AnimationStateData* data;
  float time = 0.0f;
};
AnimationStateData* state_data_create(const SkeletonData* data);
void state_data_dispose(AnimationStateData* d);
AnimationState* state_create(const AnimationStateData* data);
void state_update(AnimationState* s, float dt);
// No tracks: the skeleton keeps its pose.
void state_apply(AnimationState* s, Skeleton* skeleton);
void state_dispose(AnimationState* s);

} // namespace sk2d
