#include "XcbEventReader.hpp"

#include <cstdlib>

namespace mw::host {

XcbEventReader::XcbEventReader(xcb_connection_t* connection, std::string display, EventHandler onEvent,
                               LostHandler onLost)
    : connection_(connection),
      display_(std::move(display)),
      onEvent_(std::move(onEvent)),
      onLost_(std::move(onLost)),
      notifier_(std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read)) {
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { read(); });
}

std::string XcbEventReader::closedText(const std::string& display) {
  return "the X server at \"" + display + "\" closed the connection";
}

void XcbEventReader::read() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    onEvent_(*event);
    std::free(event);
    if (lost_) return;
  }
  // xcb reads nothing more from a connection in error, and the socket stays readable at its end:
  // without the notifier off, the event loop would wake for it again and again.
  if (xcb_connection_has_error(connection_) && !lost_) {
    lost_ = true;
    notifier_->setEnabled(false);
    onLost_(closedText(display_));
  }
}

}  // namespace mw::host
