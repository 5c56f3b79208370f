// Bodies kept for comparison in the benchmark: the straightforward Solarize
// body, and the floor that any body with Solarize's inputs pays.
#pragma once

extern const char* const kReferenceSolarizeBody;
extern const char* const kUniformFloorBody;
