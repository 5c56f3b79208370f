// One child per check, with a pipe for its detail and a deadline.
#include "host/tool/check_runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fxhost {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

namespace {

CheckResult runOne(const CheckSpec& check, const CheckContext& context) {
  CheckResult result;
  result.name = check.name;
  const auto start = std::chrono::steady_clock::now();
  int fds[2];
  if (pipe(fds) != 0) {
    result.detail = "cannot create a pipe";
    return result;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::string detail;
    const bool passed = check.run(context, &detail);
    std::size_t done = 0;
    while (done < detail.size()) {
      const ssize_t n = write(fds[1], detail.data() + done, detail.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fds[1]);
    _exit(passed ? 0 : 1);  // no destructors: GL and the module stay as they are
  }
  close(fds[1]);
  if (child < 0) {
    close(fds[0]);
    result.detail = std::string("cannot start the check: ") + std::strerror(errno);
    return result;
  }
  const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(check.timeoutSeconds));
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd fd{fds[0], POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the child closed its end: it is finishing
    result.detail.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (timedOut) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (timedOut) {
    result.detail = "hung: no answer within " +
                    std::to_string(static_cast<int>(check.timeoutSeconds)) + " s" +
                    (result.detail.empty() ? "" : " (" + result.detail + ")");
  } else if (WIFSIGNALED(status)) {
    result.detail = std::string("crashed (signal ") + std::to_string(WTERMSIG(status)) + ", " +
                    strsignal(WTERMSIG(status)) + ")" +
                    (result.detail.empty() ? "" : ": " + result.detail);
  } else {
    result.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return result;
}

}  // namespace

std::vector<CheckResult> runChecks(const std::vector<CheckSpec>& checks,
                                   const CheckContext& context) {
  std::vector<CheckResult> results;
  for (const CheckSpec& check : checks) {
    std::printf("[ RUN      ] %s\n", check.name);
    std::fflush(stdout);
    CheckResult result = runOne(check, context);
    std::printf("[ %s ] %s (%.0f ms)%s%s\n", result.passed ? "      OK" : "  FAILED",
                result.name.c_str(), result.seconds * 1000, result.detail.empty() ? "" : ": ",
                result.detail.c_str());
    std::fflush(stdout);
    results.push_back(std::move(result));
  }
  return results;
}

std::string checksJson(const std::string& modulePath, const std::vector<CheckResult>& results) {
  int passed = 0;
  std::string checks;
  for (const CheckResult& r : results) {
    passed += r.passed;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
    checks += std::string(checks.empty() ? "" : ",\n") + "    {\"name\": " + jsonString(r.name) +
              ", \"passed\": " + (r.passed ? "true" : "false") + ", \"seconds\": " + seconds +
              ", \"detail\": " + jsonString(r.detail) + "}";
  }
  return "{\n  \"module\": " + jsonString(modulePath) +
         ",\n  \"passed\": " + std::to_string(passed) +
         ",\n  \"failed\": " + std::to_string(results.size() - passed) + ",\n  \"checks\": [\n" +
         checks + "\n  ]\n}\n";
}

}  // namespace fxhost
