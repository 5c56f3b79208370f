// Helper programs through posix_spawnp.
#include "host/platform/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Runs a helper with one end of a pipe as its standard input or output and turns its exit into a
// result. start() fills process_, pipe_ and stderr_, where -1 means nothing to close or wait for.
// The caller moves bytes, then ends with finish() for the outcome or stop() to cut the helper
// short; both close the pipe before waiting. The stderr file stays open until the destructor, so
// its tail can be read after the helper has ended.
extern char** environ;

namespace fxhost {

Subprocess::~Subprocess() {
  if (process_ > 0) stop();
  closePipe();
  if (stderr_ >= 0) close(static_cast<int>(stderr_));
}

bool Subprocess::start(const std::vector<std::string>& argv, Pipe pipe, std::string* error) {
  program_ = argv.at(0);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  char stderrName[] = "/tmp/fxhost-stderr-XXXXXX";
  stderr_ = mkostemp(stderrName, O_CLOEXEC);
  // The name goes at once, but the data lives on while a descriptor is open, so no file is left in
  // /tmp.
  if (stderr_ >= 0) unlink(stderrName);

  const int childEnd = pipe == Pipe::ReadStdout ? fds[1] : fds[0];
  const int errorFd = static_cast<int>(stderr_);
  pipe_ = pipe == Pipe::ReadStdout ? fds[0] : fds[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 gives the helper a copy without close-on-exec; the pipe's own descriptors keep the flag
  // and vanish at exec.
  posix_spawn_file_actions_adddup2(&actions, childEnd, pipe == Pipe::ReadStdout ? 1 : 0);
  if (pipe == Pipe::ReadStdout)
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, 2);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int result = posix_spawnp(&pid, program_.c_str(), &actions, nullptr, args.data(), environ);
  process_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  // If we kept a copy of the helper's write end, our reads would never see end of stream.
  close(childEnd);
  if (result != 0) {
    process_ = -1;
    closePipe();
    *error = result == ENOENT
                 ? "'" + program_ + "' not found on PATH (install the Debian package ffmpeg)"
                 : "cannot run '" + program_ + "': " + std::strerror(result);
    return false;
  }
  return true;
}

bool Subprocess::readExactly(void* data, std::size_t size, std::size_t* got) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    // A pipe may return less than asked: a request for 100000 bytes can arrive as 65536 and then
    // 34464.
    const ssize_t n = read(static_cast<int>(pipe_), bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (got) *got = done;
  return done == size;
}

bool Subprocess::writeAll(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(static_cast<int>(pipe_), bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string Subprocess::readAll() {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(static_cast<int>(pipe_), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void Subprocess::closePipe() {
  if (pipe_ >= 0) close(static_cast<int>(pipe_));
  pipe_ = -1;
}

std::string Subprocess::stderrTail() const {
  if (stderr_ < 0) return {};
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // pread leaves the file position alone; the helper shares it, so a plain read would move where
    // its next message lands.
    const ssize_t n = pread(static_cast<int>(stderr_), buffer, sizeof buffer, offset);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return lastLines(text);
}

// Closing the pipe first gives a helper that reads stdin its end of input; waiting before that
// could block forever. Output still unread is lost, so read to the end beforehand.
bool Subprocess::finish(std::string* error) {
  closePipe();
  if (process_ <= 0) return true;
  int status = 0;
  while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
  }
  process_ = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                      : "signal " + std::to_string(WTERMSIG(status));
  const std::string tail = stderrTail();
  if (error) *error = program_ + " failed (" + how + ")" + (tail.empty() ? "" : ":\n" + tail);
  return false;
}

void Subprocess::stop() {
  closePipe();
  if (process_ <= 0) return;
  // The id stays reserved until waitpid reaps the child, so the signal cannot reach another
  // process; process_ is cleared right after.
  kill(static_cast<pid_t>(process_), SIGTERM);
  int status = 0;
  while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
  }
  process_ = -1;
}

}  // namespace fxhost
