// The lock a whole-file append takes, held by another process: the append waits for it a bounded
// time, takes it when the other lets go, and a signal that acts ends the wait at once, the file
// as it was. (The bound itself and its message are seen through the host, in the host's stop
// tests.)
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/platform.h"
#include "support/place_write.h"
#include "support/temp_dir.h"

using qdtest::TempDirTest;

namespace {

volatile sig_atomic_t alarmsTaken = 0;
extern "C" void takeAlarm(int) { alarmsTaken = alarmsTaken + 1; }

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How the lock on the file is held while the append waits.
enum class Holder {
  kReleasedByAnotherProcess,  // a child holds it for kHeldSeconds, then ends
  kHeldWithASignal,           // held here through another open of the file; SIGALRM comes
};

constexpr double kHeldSeconds = 0.3;
constexpr double kSignalAfterSeconds = 0.15;
// A signal that acts ends the wait this soon.
constexpr double kStopWithinSeconds = 0.2;

}  // namespace

// Anyone who may read a POF file may lock it, and the run's append then waited for his lock for
// as long as he held it: the first stop signal was taken by its handler and the wait went on.
// The wait now ends when the other lets go (the whole text is appended), or at once when a
// signal that acts comes (EINTR, within 0.2 s, the file as it was, the handler run once the
// append has let the signal through).
TEST_F(TempDirTest, AnAppendWaitsForAnotherLockAndAStopEndsTheWait) {
  const std::string old = "0: kept(from before)\n";
  const std::string text = "31: move(1)\n31: move(2)\n";
  struct Case {
    const char* what;
    Holder holder;
  };
  const Case cases[] = {{"released by another process", Holder::kReleasedByAnotherProcess},
                        {"held, a signal comes", Holder::kHeldWithASignal}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qdtest::writeFile("out.pof", old);
    std::FILE* from = platOpenUnnamedIn(".");
    ASSERT_NE(from, nullptr);
    ASSERT_GE(std::fputs(text.c_str(), from), 0);
    pid_t child = -1;
    int own = -1;
    struct sigaction before {};
    if (c.holder == Holder::kReleasedByAnotherProcess) {
      int gate[2];
      ASSERT_EQ(pipe(gate), 0);
      std::fflush(nullptr);
      child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const int fd = open("out.pof", O_RDONLY | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(120);
        close(gate[0]);
        close(gate[1]);  // the lock is held: the parent's read returns
        usleep(static_cast<useconds_t>(kHeldSeconds * 1e6));
        _exit(0);
      }
      close(gate[1]);
      char byte;
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      close(gate[0]);
    } else {
      own = open("out.pof", O_RDONLY | O_CLOEXEC);
      ASSERT_GE(own, 0);
      ASSERT_EQ(flock(own, LOCK_EX), 0);
      struct sigaction take {};
      take.sa_handler = takeAlarm;
      sigemptyset(&take.sa_mask);
      ASSERT_EQ(sigaction(SIGALRM, &take, &before), 0);
      alarmsTaken = 0;
      itimerval once{};
      once.it_value.tv_usec = static_cast<suseconds_t>(kSignalAfterSeconds * 1e6);
      ASSERT_EQ(setitimer(ITIMER_REAL, &once, nullptr), 0);
    }
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    const int appended = qdtest::writeWhole("out.pof", from);
    const int err = errno;
    const double waited = secondsSince(start);
    std::fclose(from);
    if (c.holder == Holder::kReleasedByAnotherProcess) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(appended, 1) << std::strerror(err);
      EXPECT_GE(waited, kHeldSeconds - 0.05) << "the append waited for the lock";
      EXPECT_LT(waited, kPlatLockWaitMillis / 1000.0);
      EXPECT_EQ(qdtest::readFile("out.pof"), old + text);
    } else {
      sigaction(SIGALRM, &before, nullptr);
      close(own);
      EXPECT_EQ(appended, 0);
      EXPECT_EQ(err, EINTR) << std::strerror(err);
      EXPECT_EQ(alarmsTaken, 1) << "the signal reached its handler as the wait ended";
      EXPECT_LT(waited - kSignalAfterSeconds, kStopWithinSeconds) << "waited " << waited << " s";
      EXPECT_EQ(qdtest::readFile("out.pof"), old);
    }
  }
}
