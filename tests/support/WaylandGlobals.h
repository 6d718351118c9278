// The set-up every small Wayland client of the tests begins with: connect to the session's
// compositor and bind, for each interface asked for, the first global that offers it.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <wayland-client.h>

struct WaylandGlobal {
  const struct wl_interface* interface;
  uint32_t version;
  void* bound;  // the bound proxy after connecting, NULL when the compositor does not offer it
};

struct WaylandClient {
  struct wl_display* display;
  struct wl_registry* registry;
};

// Connects and binds the globals after one round trip. False, after a line on standard error
// headed with `program`, when there is no Wayland display.
int waylandConnect(const char* program, struct WaylandGlobal* globals, size_t count, struct WaylandClient* client);
// Destroys the registry and disconnects; the bound proxies are the caller's to destroy before.
void waylandDisconnect(struct WaylandClient* client);
