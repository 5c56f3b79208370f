// The reports of a check run: the summary line a CI log shows at a glance,
// JSON (figures as numbers) and JUnit XML for CI test views.
#pragma once

#include <string>
#include <vector>

#include "host/tool/check_runner.h"

namespace fxhost {

struct CheckCounts {
  long passed = 0, warnings = 0, failed = 0;
};
CheckCounts countResults(const std::vector<CheckResult>& results);
// "8 passed, 0 failed, 2 warnings": the counts of earlier versions, which
// scripts may read, first.
std::string summaryLine(const CheckCounts& counts);

// The report as JSON: the tool and its version, the module, the counts, and
// each check's severity, time in milliseconds, detail and figures.
std::string checksJson(const std::string& modulePath, const std::vector<CheckResult>& results);
// The report as JUnit XML: one testcase per check. A failure is <failure>; a
// warning passes (as it does for the exit status) and says so in its
// <system-out>: <skipped> would tell CI the check never ran.
std::string checksJunit(const std::string& modulePath, const std::vector<CheckResult>& results);

}  // namespace fxhost
