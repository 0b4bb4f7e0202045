#pragma once
// Bullet's debug-draw interface for the physics world: every segment Bullet draws becomes two coloured
// line vertices (engine units) in the frame's dynamic vertex data, all of one frame one after another,
// so that the world records them as one line packet. Spheres and capsules are stamped from tables.
#include <cstdint>

#include <LinearMath/btIDebugDraw.h>

#include "Driver/RHI-Common/rhi_RenderPacket.h"

namespace phys {

class DebugDrawer final : public btIDebugDraw {
public:
  static constexpr uint32_t Unset = 0xFFFFFFFFu;
  static constexpr uint32_t SphereVertices = 1800;
  static constexpr uint32_t CapsuleVertices = 112;

  struct LineVertex {
    float x, y, z;
    uint32_t color; // bytes red, green, blue, 255
  };

  void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
  void drawLine(const btVector3& from, const btVector3& to, const btVector3& from_color,
                const btVector3& to_color) override;
  using btIDebugDraw::drawSphere;
  void drawSphere(btScalar radius, const btTransform& transform, const btVector3& color) override;
  void drawCapsule(btScalar radius, btScalar half_height, int up_axis, const btTransform& transform,
                   const btVector3& color) override;
  void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
  void reportErrorWarning(const char*) override {}
  void draw3dText(const btVector3&, const char*) override {}
  void setDebugMode(int mode) override { debug_mode = mode; }
  int getDebugMode() const override { return debug_mode; }

  // Components clamped with a tolerance of 0.001 to 0..1, then the integer part of c x 255.
  static uint32_t pack_color(const btVector3& color);
  // 24 segments of the unit hemisphere (y >= 0) and 8 side lines from y = -1 to 1: 112 points.
  static const float* capsule_table();

  rhi::RenderPacket packet;
  uint32_t vertex_count = 0;
  uint32_t first_offset = Unset;
  int debug_mode = 0;

private:
  // Room for n vertices in the frame's dynamic data, or null (nothing is written then).
  LineVertex* reserve(uint32_t n);
};

} // namespace phys
