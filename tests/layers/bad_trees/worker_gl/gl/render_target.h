#pragma once
#include "gl/gl_api.h"
