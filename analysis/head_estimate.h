// Where the head is, from the shape of the person component's top rows.
#pragma once

#include <cstdint>

#include "analysis/person_components.h"

namespace fx {

// labels: the component labels of a width x height image (rows from the
// top); person: the best component (size > 0). Writes head centre x, centre
// y (uv, y up) and radius (frame heights).
void estimateHead(const std::int32_t* labels, std::int32_t width, std::int32_t height,
                  const PersonComponent& person, float head[3]);

}  // namespace fx
