// A per-frame analysis step that holds a texture.
#pragma once
#include "gl/render_target.h"
