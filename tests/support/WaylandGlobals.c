/*
 * Fills the caller's table of wanted interfaces from the globals the compositor announces. The
 * registry listener does the binding while waylandConnect waits in its one round trip, so both
 * share a table that is detached before the connect returns.
 */
#include "WaylandGlobals.h"

#include <stdio.h>
#include <string.h>

struct Wanted {
  struct WaylandGlobal* globals;
  size_t count;
};

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  (void)version;
  struct Wanted* wanted = data;
  // Null once waylandConnect has returned, so globals announced later are ignored.
  if (!wanted) return;
  for (size_t i = 0; i < wanted->count; ++i) {
    struct WaylandGlobal* g = &wanted->globals[i];
    // An entry must start with a null bound: with two seats announced, the first fills it and the
    // second is skipped.
    if (!g->bound && strcmp(interface, g->interface->name) == 0) g->bound = wl_registry_bind(registry, name, g->interface, g->version);
  }
}

static void globalRemove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registryListener = {global, globalRemove};

int waylandConnect(const char* program, struct WaylandGlobal* globals, size_t count, struct WaylandClient* client) {
  client->display = wl_display_connect(NULL);
  // Set before the early return, so waylandDisconnect can take a client whose connect failed.
  client->registry = NULL;
  if (!client->display) {
    fprintf(stderr, "%s: no Wayland display\n", program);
    return 0;
  }
  struct Wanted wanted = {globals, count};
  client->registry = wl_display_get_registry(client->display);
  wl_registry_add_listener(client->registry, &registryListener, &wanted);
  wl_display_roundtrip(client->display);
  // The listener's data lives on this stack frame only: later globals are not wanted.
  wl_registry_set_user_data(client->registry, NULL);
  return 1;
}

void waylandDisconnect(struct WaylandClient* client) {
  // The registry proxy belongs to the connection, so it goes first.
  if (client->registry) wl_registry_destroy(client->registry);
  if (client->display) wl_display_disconnect(client->display);
}
