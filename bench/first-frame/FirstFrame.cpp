// Time from process start to the first video frame on screen. Starts the command (fork and exec,
// the clock read just before the fork) and polls rows of the screen's pixels through the X server
// until enough of them carry colour: the test clip is coloured nearly everywhere, while the
// server's root pattern, a fresh window and the players' black backgrounds are all grey. Then
// stops the command with SIGTERM (SIGKILL after 10 s). The command's standard output goes to
// /dev/null.
//
// Usage: bench_first_frame [--timeout S] -- COMMAND ARGS...   (DISPLAY names the display)
// Prints "first_frame_ms=<ms>" on standard output; exits 1 when no frame came in time.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double now() {
  timespec t {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Pixels in the row whose channels differ by more than a grey pixel's would.
int colouredPixels(Display* display, Window root, int y, int width) {
  XImage* image = XGetImage(display, root, 0, y, unsigned(width), 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  int count = 0;
  for (int x = 0; x < width; ++x) {
    unsigned long p = XGetPixel(image, x, 0);
    int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
    int hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
    if (hi - lo > 48) ++count;
  }
  XDestroyImage(image);
  return count;
}

void stopChild(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(10'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  double timeout = 30;
  int first = 1;
  while (first < argc && std::strcmp(argv[first], "--") != 0) {
    if (std::strcmp(argv[first], "--timeout") == 0 && first + 1 < argc) {
      timeout = std::atof(argv[first + 1]);
      first += 2;
    } else {
      break;
    }
  }
  if (first >= argc || std::strcmp(argv[first], "--") != 0 || first + 1 >= argc) {
    std::fprintf(stderr, "usage: bench_first_frame [--timeout S] -- COMMAND ARGS...\n");
    return 64;
  }
  char** command = argv + first + 1;

  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "bench_first_frame: cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  int width = DisplayWidth(display, DefaultScreen(display));
  int height = DisplayHeight(display, DefaultScreen(display));
  // Rows through the middle of any window of the sizes measured, placed at the origin or centred.
  const int rows[] = {height / 3, height / 2};
  const int enough = width / 8;

  double start = now();
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    // The player's own output stays out of the figure this prints.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execvp(command[0], command);
    _exit(127);
  }
  double shown = -1;
  while (now() - start < timeout) {
    int coloured = 0;
    for (int y : rows) coloured += colouredPixels(display, root, y, width);
    if (coloured >= enough) {
      shown = now();
      break;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      std::fprintf(stderr, "bench_first_frame: %s ended before a frame was shown\n", command[0]);
      XCloseDisplay(display);
      return 1;
    }
    usleep(1000);
  }
  stopChild(pid);
  XCloseDisplay(display);
  if (shown < 0) {
    std::fprintf(stderr, "bench_first_frame: no frame within %.0f s\n", timeout);
    return 1;
  }
  std::printf("first_frame_ms=%.1f\n", (shown - start) * 1000.0);
  return 0;
}
