// Input for KWin, whose headless session has no input device and offers neither virtual
// keyboards nor virtual pointers to clients: a small pointer move through KDE's fake-input
// protocol (org_kde_kwin_fake_input), as remote-control programs give it. Exits 0 once the
// compositor has taken it, 2 when the compositor does not offer the protocol.
#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fakeInput;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0)
    fakeInput = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 1);
}

static void globalRemove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registryListener = {global, globalRemove};

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "fake input: no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, NULL);
  wl_display_roundtrip(display);
  if (!fakeInput) {
    fprintf(stderr, "fake input: the compositor does not offer org_kde_kwin_fake_input\n");
    return 2;
  }
  org_kde_kwin_fake_input_authenticate(fakeInput, "Mirawall tests", "input for the idle tests");
  org_kde_kwin_fake_input_pointer_motion(fakeInput, wl_fixed_from_int(7), wl_fixed_from_int(5));
  int status = wl_display_roundtrip(display) < 0 ? 1 : 0;
  org_kde_kwin_fake_input_destroy(fakeInput);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return status;
}
