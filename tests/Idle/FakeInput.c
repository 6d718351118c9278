// Input for KWin, whose headless session has no input device and offers neither virtual
// keyboards nor virtual pointers to clients: a small pointer move through KDE's fake-input
// protocol (org_kde_kwin_fake_input), as remote-control programs give it. Exits 0 once the
// compositor has taken it, 2 when the compositor does not offer the protocol.
#include <stdio.h>
#include <wayland-client.h>

#include "WaylandGlobals.h"
#include "fake-input-client-protocol.h"

int main(void) {
  struct WaylandGlobal globals[] = {{&org_kde_kwin_fake_input_interface, 1, NULL}};
  struct WaylandClient client;
  if (!waylandConnect("fake input", globals, 1, &client)) return 1;
  struct org_kde_kwin_fake_input* fakeInput = globals[0].bound;
  if (!fakeInput) {
    fprintf(stderr, "fake input: the compositor does not offer org_kde_kwin_fake_input\n");
    waylandDisconnect(&client);
    return 2;
  }
  org_kde_kwin_fake_input_authenticate(fakeInput, "Mirawall tests", "input for the idle tests");
  org_kde_kwin_fake_input_pointer_motion(fakeInput, wl_fixed_from_int(7), wl_fixed_from_int(5));
  int status = wl_display_roundtrip(client.display) < 0 ? 1 : 0;
  org_kde_kwin_fake_input_destroy(fakeInput);
  waylandDisconnect(&client);
  return status;
}
