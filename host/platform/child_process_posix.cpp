// Children by fork: the block in anonymous shared memory, the entry called
// in the forked child, faults noted by a signal handler before the signal
// ends the child.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "host/platform/child_process.h"

namespace fxhost {

namespace {

std::uintptr_t instructionOf(void* context) {
  const auto& machine = static_cast<ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(machine.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(machine.pc);
#else
  (void)machine;
  return ~std::uintptr_t{0};
#endif
}

// In the child: note which call the faulting thread was in, then die of the
// signal as before.
void onFault(int signal, siginfo_t* info, void* context) {
  host::noteFault(reinterpret_cast<std::uintptr_t>(info->si_addr), instructionOf(context));
  raise(signal);  // SA_RESETHAND: the default action now
}

void watchFaults() {
  // Its own stack, so that a stack overflow is noted too.
  static char alternate[64 * 1024];
  stack_t stack = {};
  stack.ss_sp = alternate;
  stack.ss_size = sizeof alternate;
  sigaltstack(&stack, nullptr);
  struct sigaction action = {};
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS})
    sigaction(signal, &action, nullptr);
}

std::string signalText(int signal) {
  const char* name = sigabbrev_np(signal);
  const char* description = strsignal(signal);
  return std::string("signal ") + (name ? std::string("SIG") + name : std::to_string(signal)) +
         (description ? std::string(", ") + description : std::string());
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (running_) {
    kill();
    wait(-1);
  }
  if (shared_) munmap(shared_, sizeof(ChildShared));
}

bool ChildProcess::start(const std::string& name, const std::vector<std::string>& args,
                         std::string* error) {
  const ChildEntry entry = findChildEntry(name);
  if (!entry) {
    *error = "no child entry '" + name + "'";
    return false;
  }
  void* memory =
      mmap(nullptr, sizeof(ChildShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    *error = std::string("cannot share memory with a child: ") + std::strerror(errno);
    return false;
  }
  shared_ = new (memory) ChildShared();
  shared_->magic = kChildMagic;
#if defined(__linux__)
  // Helpers of a child that dies (ffmpeg) become ours, to be waited for.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    *error = std::string("cannot start a child process: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
#if defined(__linux__)
    // The child goes when the supervisor goes, even by SIGKILL.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (getppid() != parent) _exit(1);
    attachChild(shared_);
    watchFaults();
    const int status = entry(args);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
  }
  id_ = child;
  running_ = true;
  return true;
}

bool ChildProcess::wait(int milliseconds) {
  if (!running_) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
    if (pid == static_cast<pid_t>(id_)) {
      running_ = false;
      if (WIFEXITED(status)) {
        end_.exited = true;
        end_.status = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        end_.crashed = true;
        end_.status = WTERMSIG(status);
        end_.how = signalText(WTERMSIG(status));
      }
      return true;
    }
    if (pid < 0 && errno != EINTR) {  // not ours to wait for: gone
      running_ = false;
      return true;
    }
    if (milliseconds >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::requestStop() {
  if (!running_) return;
  ::kill(static_cast<pid_t>(id_), SIGTERM);
}

void ChildProcess::kill() {
  if (running_) ::kill(static_cast<pid_t>(id_), SIGKILL);
}

void ChildProcess::collectHelpers(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid < 0 && errno != EINTR) return;  // ECHILD: none left
    if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int runAsChild(const std::vector<std::string>&) {
  std::fprintf(stderr, "fxhost: %s is for fxhost's own use\n", kChildFlag);
  return 2;
}

}  // namespace fxhost
