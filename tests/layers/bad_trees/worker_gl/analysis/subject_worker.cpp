// The worker thread reaching GL records, directly and through a step.
#include "analysis/new_step.h"
#include "gl/texture_2d.h"
#include "log/log.h"
