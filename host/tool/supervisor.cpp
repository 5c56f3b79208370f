// The supervising parent: fork, forward stop requests, report crashes, clean.
#include "host/tool/supervisor.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/module.h"
#include "host/tool/temp_files.h"

namespace fxhost {

namespace {

volatile sig_atomic_t gChild = 0;

void forwardSignal(int signal) {
  if (gChild > 0) kill(static_cast<pid_t>(gChild), signal);
}

host::CallRecord* gRecord = nullptr;

// In the child: note where a fatal signal struck, then die of it as before.
void noteFault(int signal, siginfo_t* info, void* context) {
  if (gRecord) {
    gRecord->faultAddress = reinterpret_cast<std::uintptr_t>(info->si_addr);
    gRecord->faultInstruction =
        static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
    gRecord->faulted = 1;
  }
  raise(signal);  // SA_RESETHAND: the default action now
}

void watchFaults() {
  struct sigaction action = {};
  action.sa_sigaction = noteFault;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(signal, &action, nullptr);
}

void setHandler(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);  // no SA_RESTART: waitpid wakes
}

std::string signalText(int signal) {
  const char* name = sigabbrev_np(signal);
  const char* description = strsignal(signal);
  return std::string("signal ") + (name ? std::string("SIG") + name : std::to_string(signal)) +
         (description ? std::string(", ") + description : std::string());
}

// Helpers the child started (ffmpeg) come to this process when the child
// dies; wait for them so that nothing writes after the clean-up.
void reapOrphans() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid < 0 && errno != EINTR) return;  // ECHILD: none left
    if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string crashReport(const host::CallRecord& record, int signal) {
  std::string where;
  if (record.calls == 0 && !record.inside) {
    where = "before the module was called";
  } else {
    where = std::string(record.inside ? "in " : "after ") + host::functionCodeName(record.code);
    if (!record.inside) where += " returned (outside the module)";
  }
  if (record.frame >= 0) where += " on frame " + std::to_string(record.frame);
  std::string report = (record.inside ? "the module crashed " : "fxhost crashed ") + where + " (" +
                       signalText(signal) + "); no output written";
  // A jump to address 0: a function pointer never loaded. GL entry points are
  // the usual ones; fxhost loads its own privately, as a live host does.
  if (record.inside && record.faulted && record.faultInstruction < 4096)
    report +=
        "\n  the module called through a null pointer: a module that does not load its own GL "
        "entry points "
        "fails like this in a live host too (render --load-gl loads them on its behalf)";
  return report;
}

}  // namespace

int runSupervised(const std::function<int()>& work, const std::vector<std::string>& folders) {
  void* shared = mmap(nullptr, sizeof(host::CallRecord), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return work();  // unsupervised rather than not at all
  auto* record = new (shared) host::CallRecord();
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "fxhost: cannot start the worker process: %s\n", std::strerror(errno));
    return 1;
  }
  if (child == 0) {
    // The child goes when the supervisor goes, even by SIGKILL.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    host::setCallRecord(record);
    gRecord = record;
    watchFaults();
    const int status = work();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
  }
  gChild = child;
  setHandler(SIGINT, forwardSignal);
  setHandler(SIGTERM, forwardSignal);
  setHandler(SIGHUP, forwardSignal);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  gChild = 0;
  reapOrphans();
  for (const std::string& folder : folders) removeTemporariesOf(folder, child);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  std::fprintf(stderr, "fxhost: %s\n", crashReport(*record, signal).c_str());
  return kExitCrashed;
}

}  // namespace fxhost
