// A pointer device for a Wayland compositor that has none (a headless sway): it adds a virtual
// pointer to the seat, says "ready", then reads one command a line from standard input and answers
// "ok" once the compositor has handled it:
//   move DX DY       relative motion in compositor pixels
//   to X Y W H       to (X, Y) of a layout W by H pixels
//   click            press and release the left button
// End of input removes the device.
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "WaylandGlobals.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static uint32_t now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

int main(void) {
  struct WaylandGlobal globals[] = {{&wl_seat_interface, 1, NULL}, {&zwlr_virtual_pointer_manager_v1_interface, 1, NULL}};
  struct WaylandClient client;
  if (!waylandConnect("virtual pointer", globals, 2, &client)) return 1;
  struct wl_display* display = client.display;
  struct wl_seat* seat = globals[0].bound;
  struct zwlr_virtual_pointer_manager_v1* manager = globals[1].bound;
  if (!manager) {
    fprintf(stderr, "virtual pointer: the compositor offers no virtual pointers\n");
    return 2;
  }
  struct zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  if (wl_display_roundtrip(display) < 0) return 1;
  printf("ready\n");
  fflush(stdout);

  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    double dx = 0, dy = 0;
    unsigned x = 0, y = 0, width = 0, height = 0;
    if (sscanf(line, "to %u %u %u %u", &x, &y, &width, &height) == 4) {
      zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), x, y, width, height);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (sscanf(line, "move %lf %lf", &dx, &dy) == 2) {
      zwlr_virtual_pointer_v1_motion(pointer, now(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (strncmp(line, "click", 5) == 0) {
      zwlr_virtual_pointer_v1_button(pointer, now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(pointer);
      zwlr_virtual_pointer_v1_button(pointer, now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else {
      fprintf(stderr, "virtual pointer: unknown command %s", line);
      continue;
    }
    if (wl_display_roundtrip(display) < 0) return 1;
    printf("ok\n");
    fflush(stdout);
  }
  waylandDisconnect(&client);
  return 0;
}
