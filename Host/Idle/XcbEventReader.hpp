// Reads an X connection of an idle source's own from the event loop: hands each event to the
// source as it arrives, and tells the source once when the server has closed the connection
// (closed by the server, killed, or gone with the session). After that the connection takes no
// more requests and the reader reads no more. Main thread; the source owns the connection and
// keeps it open for the reader's whole life.
#pragma once
#include <xcb/xcb.h>

#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string>

namespace mw::host {

class XcbEventReader {
 public:
  using EventHandler = std::function<void(const xcb_generic_event_t& event)>;
  using LostHandler = std::function<void(const std::string& why)>;

  // `display` names the server in the line the lost handler is given.
  XcbEventReader(xcb_connection_t* connection, std::string display, EventHandler onEvent, LostHandler onLost);

  // The line for a connection that the server at `display` has closed.
  static std::string closedText(const std::string& display);
  bool lost() const { return lost_; }

 private:
  void read();

  xcb_connection_t* connection_;
  std::string display_;
  EventHandler onEvent_;
  LostHandler onLost_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool lost_ = false;
};

}  // namespace mw::host
