// Runs a check in a forked child that has given up root, so that the
// non-root opening rules of the trace file can be tested on a root machine.
#pragma once

#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velto_test {

constexpr uid_t unprivileged_id = 65534;

// check returns "" on success or a description of what went wrong. The child
// takes the given user id (and the same group id) when it runs as root.
template <class Check>
std::string run_unprivileged(Check check, uid_t id = unprivileged_id) {
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    close(channel[0]);
    std::string failure;
    if (geteuid() == 0 && id != 0 && (setgid(id) != 0 || setuid(id) != 0)) {
      failure = "cannot drop root";
    } else {
      // A process that changed its ids loses access to its own /proc entries,
      // which /dev/stderr resolves through.
      prctl(PR_SET_DUMPABLE, 1);
      failure = check();
    }
    if (!failure.empty() && write(channel[1], failure.data(), failure.size()) < 0) _exit(2);
    _exit(0);
  }
  close(channel[1]);
  std::string report;
  char chunk[256];
  ssize_t got;
  while ((got = read(channel[0], chunk, sizeof chunk)) > 0) report.append(chunk, static_cast<size_t>(got));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (child did not finish cleanly)";
  return report;
}

}  // namespace velto_test
