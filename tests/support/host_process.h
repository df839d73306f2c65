// host_process.h - the host program run as a child process: standard output into a file,
// standard error read through a pipe line by line, signals sent as a user's Ctrl-C would. Named
// apart from host_run.h's HostProcess: a test program links both, and two classes of one name
// share their inline members (the destructor of the one ran on the other).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qdtest {

// A running host: standard output into a file, standard error read through a pipe line by line.
class PipedHost {
 public:
  // inChild runs in the new process before it becomes the host (same process id).
  PipedHost(const std::vector<std::string>& args, const std::string& outFile,
            const std::function<void()>& inChild = {}) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) _exit(120);
      dup2(out, 1);
      dup2(fds[1], 2);
      close(fds[0]);
      if (inChild) inChild();
      std::vector<char*> argv{const_cast<char*>(QDMILL_HOST_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(QDMILL_HOST_PATH, argv.data());
      _exit(121);
    }
    close(fds[1]);
    err_ = fds[0];
  }
  ~PipedHost() {
    if (err_ >= 0) close(err_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PipedHost(const PipedHost&) = delete;
  PipedHost& operator=(const PipedHost&) = delete;

  bool started() const { return pid_ > 0 && err_ >= 0; }

  // Reads standard error until a line satisfies found; false at its end.
  bool readUntil(const std::function<bool(const std::string&)>& found) {
    for (;;) {
      const std::size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        const std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        text_ += line + "\n";
        if (found(line)) return true;
        continue;
      }
      char piece[65536];
      const ssize_t n = read(err_, piece, sizeof piece);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(piece, static_cast<std::size_t>(n));
    }
  }

  // Waits, without reading, until standard error's pipe is full: the host then stands still in a
  // write of its record listing and cannot end before the test reads again.
  void awaitBlocked() {
    for (int i = 0; i < 5000; ++i) {
      int queued = 0;
      ioctl(err_, FIONREAD, &queued);
      if (queued >= fcntl(err_, F_GETPIPE_SZ) - 1024) return;
      usleep(1000);
    }
  }

  // Waits until the process has taken sig (it is no longer pending), so that a second one is
  // not merged with it.
  void awaitTaken(int sig) {
    const unsigned long long bit = 1ULL << (sig - 1);
    for (int i = 0; i < 2000; ++i) {
      std::istringstream in(qdtest::readFile("/proc/" + std::to_string(pid_) + "/status"));
      bool pending = false;
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
          pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
        }
      }
      if (!pending) return;
      usleep(1000);
    }
  }

  void signal(int sig) {
    // Only the host itself: a failed fork leaves -1, and kill(-1, ...) as root signals every
    // process of the machine.
    if (pid_ <= 0) return;
    kill(pid_, sig);
    if (!signalled_) {
      signalled_ = true;
      sentAt_ = std::chrono::steady_clock::now();
    }
  }

  // Reads standard error to its end and waits for the process. Returns its wait status.
  int finish() {
    readUntil([](const std::string&) { return false; });
    text_ += buffer_;
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    stoppedAfter_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sentAt_).count();
    return status;
  }

  const std::string& err() const { return text_; }
  pid_t pid() const { return pid_; }
  double secondsAfterSignal() const { return stoppedAfter_; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  bool waited_ = false;
  bool signalled_ = false;
  std::string buffer_;
  std::string text_;
  std::chrono::steady_clock::time_point sentAt_{};
  double stoppedAfter_ = 0;
};

}  // namespace qdtest
