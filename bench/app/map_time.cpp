// map_time COMMAND [ARG...]: starts the command and prints the milliseconds
// from its start until the X server maps its first top-level window (one a
// window manager would manage: not override-redirect), then ends it with
// SIGTERM (SIGKILL after 5 s). Exit status 1 when no window is mapped within
// 30 s or the command cannot start.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void End(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Waits for the first MapNotify of a top-level window; false at the deadline.
bool AwaitMap(xcb_connection_t* x, Clock::time_point deadline) {
  pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
  for (;;) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(x)) {
      const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(e, &std::free);
      if ((e->response_type & 0x7F) != XCB_MAP_NOTIFY) continue;
      if (!reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect) return true;
    }
    if (xcb_connection_has_error(x)) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: map_time COMMAND [ARG...]\n");
    return 2;
  }
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x)) {
    std::fprintf(stderr, "map_time: no X display\n");
    return 1;
  }
  // Top-level windows are the root's children: their maps come as its substructure's.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_request_check(x, xcb_change_window_attributes_checked(x, root, XCB_CW_EVENT_MASK, &mask));
  const auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
    std::fprintf(stderr, "map_time: cannot start %s\n", argv[1]);
    return 1;
  }
  const bool mapped = AwaitMap(x, start + std::chrono::seconds(30));
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  End(pid);
  xcb_disconnect(x);
  if (!mapped) {
    std::fprintf(stderr, "map_time: %s mapped no window\n", argv[1]);
    return 1;
  }
  std::printf("%.1f\n", ms);
  return 0;
}
