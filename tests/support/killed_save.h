#pragma once
// Saves killed half-way. The test executable that includes this header (in
// one file only) stands in for the C library's rename, so that a child
// process can be stopped right before or right after a new file is renamed
// into place, and killed there.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {
enum class Stop { Never, BeforeRename, AfterRename };
Stop g_stop = Stop::Never;
int g_report_fd = -1;
// Runs before every rename when set: a test may hold a save there.
std::function<void()> g_before_rename;

[[noreturn]] void report_and_wait() {
  const char c = 'r';
  (void)!::write(g_report_fd, &c, 1);
  for (;;) ::pause();
}
}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
  if (g_before_rename) g_before_rename();
  if (g_stop == Stop::BeforeRename) report_and_wait();
  const int r = ::renameat(AT_FDCWD, from, AT_FDCWD, to);
  if (g_stop == Stop::AfterRename) report_and_wait();
  return r;
}

namespace {
// Runs `body` in a child process that is killed at the point `stop` names.
// False when the child never got there.
bool kill_child_at(Stop stop, const std::function<void()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    g_report_fd = pipe_fds[1];
    g_stop = stop;
    try {
      body();
    } catch (...) {
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char c;
  const bool reached = ::read(pipe_fds[0], &c, 1) == 1;
  ::close(pipe_fds[0]);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return reached;
}
}  // namespace
