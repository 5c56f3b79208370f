// Fragment bodies of the subject stage's passes, assembled with
// buildPassSource: the analysis capture, the network mask refinement (a guide
// of the mask's cells, the runs of cells it fills or refines, then the
// refinement proper) and the input alpha as mask.
#pragma once

#include <cstdint>

namespace fx {

extern const char* const kSubjectDownBody;    // "subject-down"
extern const char* const kSubjectGuideBody;   // "subject-guide"
extern const char* const kSubjectRefineBody;  // "subject-refine"
extern const char* const kSubjectRunsVertex;  // "subject-runs", vertex stage
extern const char* const kSubjectRunsBody;
extern const char* const kSubjectAlphaBody;  // "subject-alpha"

// The guide target: the network mask's cells and two more on every side.
inline constexpr std::int32_t kGuideBorder = 2;

}  // namespace fx
