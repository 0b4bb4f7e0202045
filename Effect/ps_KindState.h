#pragma once
// The live state of an effect kind: one emitter, a fixed list of effectors, the particle memory, the
// parameter block, the particle image and the frame animation, and the description tree they are read
// from and written to. A kind is this template over its emitter type and effector list; the particle
// system node joins it as a scene node.
#include <cstdint>
#include <tuple>
#include <utility>

#include "Core/da_DataTree.h"
#include "Effect/ps_Emitter.h"
#include "Effect/ps_Envelope.h"
#include "Effect/ps_ParticleMemory.h"
#include "Effect/ps_SystemParam.h"
#include "render-dx11/rhi_TextureImage.h"

namespace ps {

// An effector of a kind: its description node, its runtime effector and what it drives. The rotation
// effectors take degrees and act in radians; their absent values are the type's defaults, while the
// others keep what they held.
template <class E, Drive D, bool Rotation = false>
struct EffectorSlot {
  using Effector = E;
  static constexpr Drive drive = D;
  static constexpr bool rotation = Rotation;
};

struct AlphaEnvelope3pt : EffectorSlot<ValueEffector3pt, Drive::Alpha> {
  static constexpr const char* NodeName = "alpha_envelope_3pt";
};
struct AlphaEnvelope4pt : EffectorSlot<ValueEffector4pt, Drive::Alpha> {
  static constexpr const char* NodeName = "alpha_envelope_4pt";
};
struct ColorEnvelope3pt : EffectorSlot<ColorEffector3pt, Drive::Color> {
  static constexpr const char* NodeName = "color_envelope_3pt";
};
struct ColorEnvelope4pt : EffectorSlot<ColorEffector4pt, Drive::Color> {
  static constexpr const char* NodeName = "color_envelope_4pt";
};
struct RotationEnvelope2pt : EffectorSlot<ValueEffector2pt, Drive::Rotation, true> {
  static constexpr const char* NodeName = "rotation_envelope_2pt";
};
struct RotationEnvelope3pt : EffectorSlot<ValueEffector3pt, Drive::Rotation, true> {
  static constexpr const char* NodeName = "rotation_envelope_3pt";
};
struct ScaleEnvelope2pt : EffectorSlot<ValueEffector2pt, Drive::Scale> {
  static constexpr const char* NodeName = "scale_envelope_2pt";
};
struct ScaleXEnvelope2pt : EffectorSlot<ValueEffector2pt, Drive::ScaleX> {
  static constexpr const char* NodeName = "scale_x_envelope_2pt";
};

// Looks a child of "/particle_system" up through the tree, which reports a missing one.
DataNode* find_description_node(const DataTree& tree, const char* child);

template <class EmitterT, class... Slots>
class KindState {
public:
  using EmitterType = EmitterT;
  using Effectors = std::tuple<typename Slots::Effector...>;
  static constexpr uint32_t EffectorCount = sizeof...(Slots);

  explicit KindState(Node3D* node) : _emitter(node)
  {
    for_each_effector([](auto& e, auto slot) {
      using Slot = decltype(slot);
      Slot::Effector::DescType::da_desc().reset(&e._desc);
      e.derive(Slot::rotation ? Deg2Rad : 1.0f);
    });
    set_defaults(&_params);
  }
  virtual ~KindState() = default;
  KindState(const KindState&) = delete;
  KindState& operator=(const KindState&) = delete;

  // The whole description under "/particle_system"; without that node nothing changes.
  void read_description(const DataTree& tree)
  {
    DataNode* root = find_description_node(tree, nullptr);
    if (!root) return;
    set_defaults(&_params);
    ps__SystemParam::da_desc().load(root, &_params);
    const int32_t count = _params.max_particle_count;
    _memory.set_capacity(count > 0 ? uint32_t(count) : 0u);
    if (_params.texture.image.empty()) _image.clear();
    else _image.construct(_params.texture.image.c_str());
    _anim_enabled = _params.animation.enabled;
    if (_params.animation.frame_rate > -1e-6f) _anim_fps = _params.animation.frame_rate;
    _emitter.read_node(find_description_node(tree, EmitterT::NodeName));
    _emitter.set_host_space(_params.host_space);
    for_each_effector([&](auto& e, auto slot) {
      using Slot = decltype(slot);
      const DataNode* n = find_description_node(tree, Slot::NodeName);
      const da::TypeDesc& d = Slot::Effector::DescType::da_desc();
      // Absent attributes keep what the effector held, except for rotations, which start from defaults.
      if (Slot::rotation || !n) d.reset(&e._desc);
      if (n) d.load(n, &e._desc);
      e.derive(Slot::rotation ? Deg2Rad : 1.0f);
    });
    apply_material(_params);
  }

  // The tree emptied and filled with the live state; the emitter node carries the common members twice.
  void write_description(DataTree* tree) const
  {
    tree->clear();
    tree->create_root();
    const uint32_t root = uint32_t(tree->add_node(uint32_t(tree->root()), "particle_system"));
    ps__SystemParam::da_desc().store(&_params, root, tree);
    _emitter.store_node(uint32_t(tree->add_node(root, EmitterT::NodeName)), tree);
    for_each_effector([&](const auto& e, auto slot) {
      using Slot = decltype(slot);
      Slot::Effector::DescType::da_desc().store(&e._desc, uint32_t(tree->add_node(root, Slot::NodeName)), tree);
    });
  }

  uint32_t particle_count() const { return _memory.alive_count(); }

  // Every effector's description from another state of the same kind, its values derived again.
  void copy_effectors(const KindState& other)
  {
    copy_effectors_at(other, std::index_sequence_for<Slots...>{});
  }

  // Every effector, in the kind's order, over the live particles.
  void apply_effectors()
  {
    Particle* p = _memory.particles();
    const uint32_t n = _memory.alive_count();
    if (!p || !n) return;
    for_each_effector([&](const auto& e, auto slot) { apply_effector(e, decltype(slot)::drive, p, n); });
  }

  template <uint32_t I>
  auto& effector() { return std::get<I>(_effectors); }
  template <uint32_t I>
  const auto& effector() const { return std::get<I>(_effectors); }

  EmitterT _emitter;
  Effectors _effectors;
  Container _memory;
  ps__SystemParam _params;
  rhi::TextureImage _image;
  bool _anim_enabled = false;
  float _anim_fps = 0.0f;

protected:
  // The material chosen from the parameter block, once a description is read.
  virtual void apply_material(const ps__SystemParam&) {}

private:
  template <size_t... I>
  void copy_effectors_at(const KindState& other, std::index_sequence<I...>)
  {
    ((std::get<I>(_effectors)._desc = std::get<I>(other._effectors)._desc,
      std::get<I>(_effectors).derive(Slots::rotation ? Deg2Rad : 1.0f)),
     ...);
  }
  template <class F>
  void for_each_effector(F&& f)
  {
    for_each_effector_at(std::forward<F>(f), std::index_sequence_for<Slots...>{});
  }
  template <class F>
  void for_each_effector(F&& f) const
  {
    for_each_effector_at(std::forward<F>(f), std::index_sequence_for<Slots...>{});
  }
  template <class F, size_t... I>
  void for_each_effector_at(F&& f, std::index_sequence<I...>)
  {
    (f(std::get<I>(_effectors), Slots{}), ...);
  }
  template <class F, size_t... I>
  void for_each_effector_at(F&& f, std::index_sequence<I...>) const
  {
    (f(std::get<I>(_effectors), Slots{}), ...);
  }
};

// The eight kinds' emitters and effectors, in the order of their descriptions.
using AirState = KindState<AreaEmitter, AlphaEnvelope3pt>;
using DustRingState = KindState<ConeEmitter, AlphaEnvelope4pt, RotationEnvelope3pt>;
using EnergyState = KindState<OmniEmitter, ColorEnvelope3pt, ScaleXEnvelope2pt>;
using GlowState = KindState<PointEmitter, ColorEnvelope3pt, ScaleEnvelope2pt>;
using HitState = KindState<OmniEmitter, ColorEnvelope3pt>;
using JetState = KindState<ConeEmitter, ColorEnvelope4pt, ScaleXEnvelope2pt>;
using ProximityState = KindState<ConeEmitter, AlphaEnvelope3pt>;
using SmokeState = KindState<PointEmitter, AlphaEnvelope4pt, ScaleEnvelope2pt, RotationEnvelope2pt>;

} // namespace ps
