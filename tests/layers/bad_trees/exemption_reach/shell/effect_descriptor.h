// A descriptor header that pulls in the kit.
#pragma once
#include "effect/effect.h"
#include "shell/registration_details.h"
