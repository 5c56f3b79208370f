// The straightforward Solarize body, kept for comparison in the benchmark.
#pragma once

extern const char* const kReferenceSolarizeBody;
