// Reached through the descriptor header.
#pragma once
#include "ffgl/ffgl_plugin.h"
