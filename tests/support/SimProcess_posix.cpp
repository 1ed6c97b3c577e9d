// The simulator as a child process, its standard input and output on one end
// of a socket pair.
#ifndef _WIN32

#include "SimProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tfmtest {

struct SimProcess::Impl {
  pid_t pid = -1;
  int fd = -1;
  ~Impl() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (fd >= 0) close(fd);
  }
};

SimProcess::SimProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SimProcess::~SimProcess() = default;

std::unique_ptr<SimProcess> SimProcess::Start(const std::vector<std::string>& simulatorArgs,
                                              std::string& error) {
  std::vector<std::string> args{"python3", "-B", TFM_DEVICESIM};
  args.insert(args.end(), simulatorArgs.begin(), simulatorArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Resolve the interpreter before forking: the child only calls functions
  // that are safe between fork and exec in a program with threads. The
  // system's interpreter first, as in the lab: a version manager's shim in
  // PATH costs seconds per start on a busy machine; any Python 3 will do.
  std::string python;
  if (access("/usr/bin/python3", X_OK) == 0) python = "/usr/bin/python3";
  const char* path = std::getenv("PATH");
  if (python.empty() && path != nullptr) {
    std::string dirs = path;
    for (size_t start = 0; start <= dirs.size();) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string candidate = dirs.substr(start, end - start) + "/python3";
      if (end > start && access(candidate.c_str(), X_OK) == 0) {
        python = candidate;
        break;
      }
      start = end + 1;
    }
  }
  if (python.empty()) {
    error = "python3 not found in PATH";
    return nullptr;
  }
  argv[0] = python.data();

  int sv[2];
  // A socket pair rather than pipes: writes use MSG_NOSIGNAL, so a dead
  // simulator gives an error instead of SIGPIPE in the test program.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    error = std::string("socketpair: ") + std::strerror(errno);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  pid_t parent = getpid();
  impl->pid = fork();
  if (impl->pid == 0) {
    // The simulator dies with the thread that started it, also when the test
    // program crashes; create DeviceSim on a thread that outlives it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(sv[1]);
  impl->fd = sv[0];
  if (impl->pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<SimProcess>(new SimProcess(std::move(impl)));
}

bool SimProcess::Write(std::string_view text) {
  for (size_t sent = 0; sent < text.size();) {
    ssize_t n = send(impl_->fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool SimProcess::Read(std::string& buffer, int timeoutMs) {
  for (;;) {
    pollfd p{impl_->fd, POLLIN, 0};
    int ready = poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[65536];
    ssize_t n = read(impl_->fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

}  // namespace tfmtest

#endif  // !_WIN32
