// Running fxhost as a program in tests: captured output, a working folder per
// test, and the input clips the tests feed it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/image.h"

namespace fs = std::filesystem;

namespace fxhost_test {

struct RunResult {
  int status = -1;
  std::string out, err;
  double seconds = 0;
  double secondsAfterSignal = 0;  // from the signal to the end, when one was sent
};

inline std::string readFile(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Whether fxhost has begun its output in `dir`: its temporary file, or the
// temporary folder of a picture sequence (".fxhost-PID-...").
inline bool begunOutput(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(".fxhost-", 0) == 0) return true;
  return false;
}

// Runs a program with stdout and stderr captured; `path` replaces PATH when
// given. With `signal`, the child gets it once it has begun its output in
// `dir`: by then it is past its start-up, however slow the machine.
inline RunResult run(std::vector<std::string> args, const fs::path& dir, const char* path = nullptr,
                     int signal = 0) {
  const fs::path outFile = dir / ".stdout", errFile = dir / ".stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e)
    if (!path || std::strncmp(*e, "PATH=", 5) != 0) envText.emplace_back(*e);
  if (path) envText.push_back(std::string("PATH=") + path);
  std::vector<char*> env;
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  RunResult result;
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) return result;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  bool ended = false;
  auto signalled = start;
  if (signal != 0) {
    while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && !begunOutput(dir))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    signalled = std::chrono::steady_clock::now();
    if (!ended) kill(pid, signal);
  }
  if (!ended) waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  result.seconds = std::chrono::duration<double>(end - start).count();
  if (signal != 0)
    result.secondsAfterSignal = std::chrono::duration<double>(end - signalled).count();
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outFile);
  result.err = readFile(errFile);
  fs::remove(outFile);
  fs::remove(errFile);
  return result;
}

// Runs fxhost with its stderr on a pseudo-terminal (where the progress line
// shows) and stdout captured.
inline RunResult fxhostOnTerminal(std::vector<std::string> args, const fs::path& dir) {
  RunResult result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  const std::string terminal = ptsname(master);
  const fs::path outFile = dir / ".stdout";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
  args.insert(args.begin(), FXHOST);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (started) {
    // Read until the child's side closes (EIO), so the terminal never fills.
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
      if (n > 0) result.err.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(master);
  result.out = readFile(outFile);
  fs::remove(outFile);
  return result;
}

inline RunResult fxhost(std::vector<std::string> args, const fs::path& dir) {
  args.insert(args.begin(), FXHOST);
  return run(std::move(args), dir);
}

// Files in a folder, without the captured output.
inline std::vector<std::string> listDir(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FxhostTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(TEST_TMP_DIR) / "work" /
           (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  fs::path at(const std::string& name) const { return dir_ / name; }

  // Frames of the test card written as straight-alpha PNGs in%02d.png, and
  // the same frames as a lossless clip in.mkv.
  void writeInputClip(int frames, int width, int height) {
    for (int i = 0; i < frames; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "in%02d.png", i + 1);
      ASSERT_TRUE(
          host::savePng(at(name), host::makeTestCard(width, height, i / double(frames)), nullptr));
    }
    const RunResult r =
        run({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-framerate", "10", "-i",
             at("in%02d.png").string(), "-c:v", "ffv1", "-pix_fmt", "bgra", at("in.mkv").string()},
            dir_);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::vector<host::Image> decodeToImages(const std::string& clip, const std::string& prefix) {
    const RunResult r = run({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-i", at(clip).string(),
                             "-pix_fmt", "rgba", at(prefix + "%02d.png").string()},
                            dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    return loadSequence(prefix);
  }

  std::vector<host::Image> loadSequence(const std::string& prefix) {
    std::vector<host::Image> images;
    for (int i = 1;; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%s%02d.png", prefix.c_str(), i);
      host::Image image;
      if (!fs::exists(at(name)) || !host::loadImage(at(name), &image, nullptr)) break;
      images.push_back(std::move(image));
    }
    return images;
  }

  fs::path dir_;
};

}  // namespace fxhost_test
