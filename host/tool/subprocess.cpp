// Child processes through posix_spawnp.
#include "host/tool/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace fxhost {

// A child still running is terminated and reaped here, so an early return in the caller leaves no
// process behind. closePipe may run twice, since it resets the descriptor.
Subprocess::~Subprocess() {
  if (pid_ > 0) stop();
  closePipe();
  if (stderrFd_ >= 0) close(stderrFd_);
}

bool Subprocess::start(const std::vector<std::string>& argv, Pipe pipe, std::string* error) {
  program_ = argv.at(0);
  int fds[2];
  // Close-on-exec keeps the parent's end out of the child; the copies that dup2 makes for the
  // child do not inherit the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  char stderrName[] = "/tmp/fxhost-stderr-XXXXXX";
  stderrFd_ = mkostemp(stderrName, O_CLOEXEC);
  // The name goes at once, and the file lives on through its descriptors. Without a file the child
  // simply keeps the parent's stderr.
  if (stderrFd_ >= 0) unlink(stderrName);

  const int childEnd = pipe == Pipe::ReadStdout ? fds[1] : fds[0];
  pipeFd_ = pipe == Pipe::ReadStdout ? fds[0] : fds[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, childEnd, pipe == Pipe::ReadStdout ? 1 : 0);
  if (pipe == Pipe::ReadStdout)
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (stderrFd_ >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd_, 2);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Returns the error number itself and does not report through errno. On failure the pid is
  // unspecified, so it is reset below.
  const int result = posix_spawnp(&pid_, program_.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the child's end; otherwise a reader would never see end of
  // file after the child exits.
  close(childEnd);
  if (result != 0) {
    pid_ = -1;
    closePipe();
    *error = result == ENOENT
                 ? "'" + program_ + "' not found on PATH (install the Debian package ffmpeg)"
                 : "cannot run '" + program_ + "': " + std::strerror(result);
    return false;
  }
  return true;
}

// Reads on through short reads, since a pipe may deliver a block in pieces. At end of file or on
// an error it returns false, and `got` tells how many bytes did arrive.
bool Subprocess::readExactly(void* data, std::size_t size, std::size_t* got) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = read(pipeFd_, bytes + done, size - done);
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
    // A pipe may accept only part of a block, so the rest is offered again from `done`.
    const ssize_t n = write(pipeFd_, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Blocks until the child closes its stdout; a read error also ends it and returns what came so
// far.
std::string Subprocess::readAll() {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipeFd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void Subprocess::closePipe() {
  if (pipeFd_ >= 0) close(pipeFd_);
  pipeFd_ = -1;
}

std::string Subprocess::stderrTail() const {
  if (stderrFd_ < 0) return {};
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // pread with its own offset: the child shares this file's position, and a plain read would
    // move the place where it writes.
    const ssize_t n = pread(stderrFd_, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // The end carries the reason; keep the last few lines.
  std::size_t cut = text.size();
  for (int lines = 0; lines < 6 && cut != std::string::npos && cut > 0; ++lines)
    cut = text.rfind('\n', cut - 1);
  if (cut != std::string::npos && cut > 0) text = text.substr(cut + 1);
  return text;
}

bool Subprocess::finish(std::string* error) {
  // Closed before the wait: a child reading its stdin needs the end of file to finish. Output must
  // be read before this, as a child still writing would lose its reader.
  closePipe();
  if (pid_ <= 0) return true;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                      : "signal " + std::to_string(WTERMSIG(status));
  const std::string tail = stderrTail();
  if (error) *error = program_ + " failed (" + how + ")" + (tail.empty() ? "" : ":\n" + tail);
  return false;
}

void Subprocess::stop() {
  closePipe();
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Marks the child as reaped, so neither a later finish nor the destructor signals or waits for a
  // pid the system may have reused.
  pid_ = -1;
}

}  // namespace fxhost
