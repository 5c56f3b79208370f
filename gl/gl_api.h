// The one place that pulls in the GL entry points (GLEW) for every layer above
// the kit: they include this instead of GL headers (tests/layers checks it).
// The kit's GL loader, below them all, includes GLEW itself.
#pragma once

#include <GL/glew.h>
