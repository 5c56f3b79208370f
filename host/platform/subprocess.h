// A helper program (ffmpeg) with one pipe (its stdin or its stdout) and its
// stderr kept in an anonymous temporary file, so its own message can be
// shown on failure. posix_spawnp on POSIX, CreateProcessW on Windows; the
// program is looked up on PATH.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fxhost {

class Subprocess {
 public:
  enum class Pipe { ReadStdout, WriteStdin };

  Subprocess() = default;
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  // argv[0] is looked up on PATH. Fails with a clear message, saying what to
  // install, when it is missing.
  bool start(const std::vector<std::string>& argv, Pipe pipe, std::string* error);
  // Whole reads and writes; false at end of stream or on a broken pipe.
  bool readExactly(void* data, std::size_t size, std::size_t* got);
  bool writeAll(const void* data, std::size_t size);
  std::string readAll();
  // Closes the pipe and waits. False when the program failed; `error` then
  // holds its exit status and the end of its stderr.
  bool finish(std::string* error);
  // Stops the child started here (by its process id) and reaps it.
  void stop();
  bool running() const { return process_ > 0; }
  // The end of what the program wrote on stderr so far (the last lines).
  std::string errorOutput() const { return stderrTail(); }

 private:
  void closePipe();
  std::string stderrTail() const;

  // Process id and file descriptors on POSIX, handles on Windows.
  std::intptr_t process_ = -1;
  std::intptr_t pipe_ = -1;
  std::intptr_t stderr_ = -1;
  std::string program_;
};

// The end of a program's message, where the reason is: its last six lines.
std::string lastLines(std::string text);

}  // namespace fxhost
