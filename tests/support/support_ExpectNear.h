#pragma once
// Component-wise closeness of vectors, reported per component.
#include <gtest/gtest.h>

#include "Core/core_Vector.h"

namespace support {

inline void expect_near(const Vector3& a, const Vector3& b, float tol)
{
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

} // namespace support
