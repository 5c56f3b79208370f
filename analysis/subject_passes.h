// Fragment bodies of the subject stage's three passes, assembled with
// buildPassSource: the analysis capture, the network mask refinement and the
// input alpha as mask.
#pragma once

namespace fx {

extern const char* const kSubjectDownBody;    // "subject-down"
extern const char* const kSubjectRefineBody;  // "subject-refine"
extern const char* const kSubjectAlphaBody;   // "subject-alpha"

}  // namespace fx
