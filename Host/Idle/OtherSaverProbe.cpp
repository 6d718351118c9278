/*
 * Looks for another saver in two places and stops at the first hit: a window property on the X
 * server, then a list of bus names. The X check opens a connection of its own and closes it again;
 * the bus check turns a name's owner into a command and process id through /proc. An empty string
 * means "nothing found" at each level, so something that exists but cannot be described must still
 * yield some text.
 */
#include "OtherSaverProbe.hpp"

#include <xcb/xcb.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <cstdlib>
#include <memory>

#include "Foundation/FileDescriptorIO.hpp"
#include "Foundation/TextLines.hpp"

namespace mw::host {

namespace {

// Gives "" when the property is absent or the request failed, "?" when it exists without text, and
// otherwise its text up to the first NUL. The length of 64 counts 32-bit units, so at most 256
// bytes are fetched.
std::string propertyText(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
  auto* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
  if (!reply) return "";
  std::string value;
  if (reply->type != XCB_ATOM_NONE) {
    value.assign(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<size_t>(xcb_get_property_value_length(reply)));
    if (auto nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
    if (value.empty()) value = "?";
  }
  std::free(reply);
  return value;
}

// XScreenSaver's daemon marks one of its windows, a child of the root window, with its version.
std::string xscreensaverVersion() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "";
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  // xcb_connect() returns an object even when connecting fails, and that too has to go to
  // xcb_disconnect(), so the guard comes before the error check.
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> guard(connection, xcb_disconnect);
  if (xcb_connection_has_error(connection)) return "";
  static const char kName[] = "_SCREENSAVER_VERSION";
  // The 1 asks for the atom only if it already exists, so the probe does not create the name on
  // the server. The length leaves out the closing NUL.
  auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr);
  if (!atom) return "";
  xcb_atom_t property = atom->atom;
  std::free(atom);
  // Nobody has ever named the property: no XScreenSaver ran on this server.
  if (property == XCB_ATOM_NONE) return "";
  // Each X screen has a root window of its own, so the children of all of them are searched.
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem > 0; xcb_screen_next(&it)) {
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, it.data->root), nullptr);
    if (!tree) continue;
    std::string found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found.empty(); ++i)
      found = propertyText(connection, children[i], property);
    std::free(tree);
    if (!found.empty()) return found == "?" ? "XScreenSaver" : "XScreenSaver " + found;
  }
  return "";
}

}  // namespace

std::string OtherSaverProbe::ownerOf(const QDBusConnection& bus, const QString& name) {
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(name)) return "";
  QDBusReply<uint> pid = bus.interface()->servicePid(name);
  // The name is owned even if its process id cannot be told; returning "" here would read as
  // "nobody".
  if (!pid.isValid()) return "a program";
  std::string command;
  if (readWholeFile("/proc/" + std::to_string(pid.value()) + "/comm", command) == FileRead::Read)
    command = trimmed(command, kWhitespace);
  else
    command.clear();
  if (command.empty()) command = "a program";
  return command + " (pid " + std::to_string(pid.value()) + ")";
}

std::string OtherSaverProbe::find(const QDBusConnection& bus) {
  if (auto version = xscreensaverVersion(); !version.empty()) return version;
  for (const char* name : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver", "org.mate.ScreenSaver",
                           "org.cinnamon.ScreenSaver", "org.xfce.ScreenSaver"}) {
    auto owner = ownerOf(bus, QString::fromLatin1(name));
    if (!owner.empty()) return std::string(name) + ", served by " + owner;
  }
  return "";
}

}  // namespace mw::host
