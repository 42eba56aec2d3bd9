/*
 * SIGINT, SIGTERM and SIGHUP delete the temporary files before they end the process. The installed
 * handler calls RemoveTemporaryFiles, then raises the signal again under its default action. A
 * TerminationSignalsHeld object blocks the same signals in its thread while it lives, so the
 * handler cannot run there in between.
 */
#include "platform/TemporaryFiles.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/detail/TemporaryFileHooks.h"

namespace {

static_assert(PATH_MAX <= kTemporaryPathBytes);
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveAndEnd(int signal) {
  RemoveTemporaryFiles();
  // The default action then ends the process with the signal's own status, once this returns.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void InstallHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RemoveAndEnd;
  sigemptyset(&action.sa_mask);
  // A second of these signals waits until the handler returns, so one removal is not interrupted
  // by another.
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  for (int s : kSignals) {
    struct sigaction old;
    // A signal the process was started ignoring (nohup) stays ignored.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

}  // namespace

void InstallTerminationHandlers() {
  static const bool installed = (InstallHandlers(), true);
  (void)installed;
}

std::string TemporaryPathBytes(const std::string& path) {
  // Too long a path gives an empty string. Otherwise the terminating zero is counted too: "/tmp/a"
  // gives 7 bytes.
  if (path.size() >= PATH_MAX) return {};
  return std::string(path.c_str(), path.size() + 1);
}

void RemoveTemporaryPath(const unsigned char* kept) noexcept { ::unlink(reinterpret_cast<const char*>(kept)); }

TerminationSignalsHeld::TerminationSignalsHeld() {
  static_assert(sizeof(sigset_t) <= sizeof saved_);
  sigset_t held;
  sigemptyset(&held);
  for (int s : kSignals) sigaddset(&held, s);
  // The old mask is kept, so that a nested holder restores the blocked state it found.
  sigprocmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(saved_));
}

TerminationSignalsHeld::~TerminationSignalsHeld() {
  sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}
