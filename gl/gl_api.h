// The one place that pulls in the GL entry points (GLEW). Everything under
// gl/, effect/, effects/ and analysis/ includes this instead of GL headers.
#pragma once

#include <GL/glew.h>
