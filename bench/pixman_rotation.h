// pixman's side of the rotation benchmarks: the transform that draws a width x height source turned
// by `degrees` (clockwise on the screen) into the centre of a D x D destination.
#pragma once

#include <pixman.h>

#include <cmath>
#include <cstdint>

namespace tarvix::bench {

inline void SetPixmanRotation(pixman_image_t* source, int32_t D, int32_t width, int32_t height, int32_t degrees) {
  // Destination to source: the work centre to the origin, turned back, to the source centre.
  pixman_f_transform_t f;
  pixman_f_transform_init_translate(&f, -D / 2.0, -D / 2.0);
  const double r = -degrees * 4 * std::atan(1.0) / 180;
  pixman_f_transform_rotate(&f, nullptr, std::cos(r), std::sin(r));
  pixman_f_transform_translate(&f, nullptr, width / 2.0, height / 2.0);
  pixman_transform_t transform;
  pixman_transform_from_pixman_f_transform(&transform, &f);
  pixman_image_set_transform(source, &transform);
}

}  // namespace tarvix::bench
