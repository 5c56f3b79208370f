// GL entry points for plug-in code, loaded once per process through GLEW.
#pragma once

// Loads on the first call (a GL context must be current); later calls answer
// the first result.
bool ffglLoadGlOnce();
