// A piece of a test run in a child process of its own, for what the test
// must not do to itself: lower a limit, mount a file system, be killed.
// The child's result is its exit status: 0 for all well, any other figure
// names what went wrong.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace kavri::test {

// Runs `body` in a child (buffered output flushed first, so that it is not
// written twice) and returns the status it exited with; 100 when it did not
// exit, as when a signal ended it.
template <typename F>
int in_child(F body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// The same in a child whose files may not grow past `limit` bytes: a write
// past it fails with EFBIG instead of killing the child (SIGXFSZ is
// ignored). 101 when the limit could not be set.
template <typename F>
int with_file_size_limit(rlim_t limit, F body) {
  return in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 101;
    return body();
  });
}

// Runs `body(kill_here)` in a child, which is killed with SIGKILL where
// `body` calls kill_here() (which does not return): everything `body` holds
// is still open and unflushed then, so what the test finds afterwards is
// what a program killed at that point leaves behind. True when the child
// was killed there; false when `body` returned instead (its result is the
// child's exit status) or the child ended some other way.
template <typename F>
bool killed_in_child(F body) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    const int fd = ready[1];
    const auto kill_here = [fd] {
      if (::write(fd, "k", 1) != 1) ::_exit(102);
      for (;;) ::pause();
    };
    ::_exit(body(kill_here));
  }
  ::close(ready[1]);
  char c = 0;
  const bool reached = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  if (reached) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return reached && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace kavri::test
