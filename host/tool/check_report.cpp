// JSON and JUnit reports of a check run.
#include "host/tool/check_report.h"

#include <cstdio>

namespace fxhost {

namespace {

// The format goes straight to snprintf, so it must take exactly one double. The default keeps nine
// significant digits and drops trailing zeros: 113.0 becomes "113", while "%.1f" turns 12.34 into
// "12.3".
std::string number(double value, const char* format = "%.9g") {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Serves attribute values and element text alike. Apostrophes pass through unescaped, so
// attributes built from the result must be delimited by double quotes, as in checksJunit.
std::string xmlText(const std::string& text) {
  std::string out;
  // Unsigned matters: where char is signed, the bytes of a UTF-8 character above 0x7f would be
  // negative, count as below 0x20 and turn into '?'.
  for (unsigned char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // XML 1.0 allows no control characters but tab and line ends.
        out += c < 0x20 && c != '\t' && c != '\n' && c != '\r' ? '?' : static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

CheckCounts countResults(const std::vector<CheckResult>& results) {
  CheckCounts counts;
  // The nested conditional picks a counter, not a value, and ++ raises it in place. What is
  // neither Passed nor Warning counts as failed, so the three counts add up to results.size().
  for (const CheckResult& r : results)
    ++(r.severity == Severity::Passed    ? counts.passed
       : r.severity == Severity::Warning ? counts.warnings
                                         : counts.failed);
  return counts;
}

std::string summaryLine(const CheckCounts& counts) {
  return std::to_string(counts.passed) + " passed, " + std::to_string(counts.failed) + " failed, " +
         std::to_string(counts.warnings) + (counts.warnings == 1 ? " warning" : " warnings");
}

std::string checksJson(const std::string& modulePath, const std::vector<CheckResult>& results) {
  const CheckCounts counts = countResults(results);
  std::string checks;
  for (const CheckResult& r : results) {
    std::string figures;
    for (const CheckFigure& f : r.figures)
      figures += (figures.empty() ? "" : ", ") + jsonString(f.name) + ": " + number(f.value);
    // A check with a warning has "passed": true here, yet the top-level "passed" number leaves it
    // out and "warnings" counts it. The separator goes before each entry but the first, so no
    // trailing comma breaks the JSON.
    checks += std::string(checks.empty() ? "" : ",\n") + "    {\"name\": " + jsonString(r.name) +
              ", \"severity\": " + jsonString(severityName(r.severity)) +
              ", \"passed\": " + (r.severity != Severity::Failed ? "true" : "false") +
              ", \"ms\": " + number(r.seconds * 1000, "%.1f") + ", \"figures\": {" + figures +
              "}, \"detail\": " + jsonString(r.detail) + "}";
  }
  return "{\n  \"tool\": \"fxhost\",\n  \"version\": " + jsonString(QELFX_VERSION) +
         ",\n  \"module\": " + jsonString(modulePath) +
         ",\n  \"passed\": " + std::to_string(counts.passed) +
         ",\n  \"failed\": " + std::to_string(counts.failed) +
         ",\n  \"warnings\": " + std::to_string(counts.warnings) + ",\n  \"checks\": [\n" + checks +
         "\n  ]\n}\n";
}

std::string checksJunit(const std::string& modulePath, const std::vector<CheckResult>& results) {
  const CheckCounts counts = countResults(results);
  double seconds = 0;
  std::string cases;
  for (const CheckResult& r : results) {
    seconds += r.seconds;
    cases += "    <testcase classname=\"fxhost.check\" name=\"" + xmlText(r.name) + "\" time=\"" +
             number(r.seconds, "%.3f") + "\">\n";
    if (r.severity == Severity::Failed)
      cases += "      <failure message=\"" + xmlText(r.detail) + "\"/>\n";
    else
      cases += "      <system-out>" +
               xmlText((r.severity == Severity::Warning ? "warning: " : "") + r.detail) +
               "</system-out>\n";
    cases += "    </testcase>\n";
  }
  // Put together after the loop because the suite's time attribute needs the sum of the checks'
  // seconds. Warnings become a property, since they count neither as failures nor as skipped.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n  <testsuite name=\"" +
         xmlText(modulePath) + "\" tests=\"" + std::to_string(results.size()) + "\" failures=\"" +
         std::to_string(counts.failed) + "\" errors=\"0\" skipped=\"0\" time=\"" +
         number(seconds, "%.3f") + "\">\n" +
         "    <properties><property name=\"fxhost.version\" value=\"" + QELFX_VERSION +
         "\"/><property name=\"warnings\" value=\"" + std::to_string(counts.warnings) +
         "\"/></properties>\n" + cases + "  </testsuite>\n</testsuites>\n";
}

}  // namespace fxhost
