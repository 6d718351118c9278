#include "XScreenSaverIdleSource.hpp"

#include <xcb/screensaver.h>

#include <algorithm>
#include <cstdlib>

namespace mw::host {

std::unique_ptr<XScreenSaverIdleSource> XScreenSaverIdleSource::open(std::string& errorText) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    errorText = "no X display (DISPLAY is not set)";
    return nullptr;
  }
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    errorText = std::string("cannot open the X display \"") + display + "\"";
    return nullptr;
  }
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_screensaver_id);
  if (!extension || !extension->present) {
    xcb_disconnect(connection);
    errorText = std::string("the X server at \"") + display + "\" has no MIT-SCREEN-SAVER extension";
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(connection);
    errorText = std::string("the X server at \"") + display + "\" has no such screen";
    return nullptr;
  }
  xcb_window_t root = screens.data->root;
  // One program at a time may stand as the external screen saver: the server refuses the others.
  // The window is one pixel off the screen and takes no input, so that the desktop, and the
  // saver the watcher starts, stay as they are while the server's screen saver is on.
  xcb_void_cookie_t claimed = xcb_screensaver_set_attributes_checked(connection, root, -1, -1, 1, 1, 0,
                                                                     XCB_WINDOW_CLASS_INPUT_ONLY, 0, XCB_COPY_FROM_PARENT, 0,
                                                                     nullptr);
  if (xcb_generic_error_t* error = xcb_request_check(connection, claimed)) {
    std::free(error);
    xcb_disconnect(connection);
    errorText = std::string("another program is the screen saver of the X server at \"") + display + "\"";
    return nullptr;
  }
  return std::unique_ptr<XScreenSaverIdleSource>(
      new XScreenSaverIdleSource(connection, root, extension->first_event, display));
}

XScreenSaverIdleSource::XScreenSaverIdleSource(xcb_connection_t* connection, xcb_window_t root, uint8_t firstEvent,
                                               std::string display)
    : connection_(connection), root_(root), firstEvent_(firstEvent), display_(std::move(display)) {}

XScreenSaverIdleSource::~XScreenSaverIdleSource() {
  bool wasLost = connectionLost();
  reader_.reset();
  if (!wasLost) {
    if (haveSettings_) xcb_set_screen_saver(connection_, oldTimeout_, oldInterval_, oldBlanking_, oldExposures_);
    // Waits for the server's answer: requests still on their way when the connection closes may
    // be dropped with it.
    std::free(xcb_request_check(connection_, xcb_screensaver_unset_attributes_checked(connection_, root_)));
  }
  xcb_disconnect(connection_);
}

std::string XScreenSaverIdleSource::name() const { return "the X server's screen saver (MIT-SCREEN-SAVER) on " + display_; }

bool XScreenSaverIdleSource::start(std::chrono::milliseconds timeout, std::string& errorText) {
  if (auto* old = xcb_get_screen_saver_reply(connection_, xcb_get_screen_saver(connection_), nullptr)) {
    oldTimeout_ = static_cast<int16_t>(old->timeout);
    oldInterval_ = static_cast<int16_t>(old->interval);
    oldBlanking_ = old->prefer_blanking;
    oldExposures_ = old->allow_exposures;
    haveSettings_ = true;
    std::free(old);
  }
  // The server counts whole seconds, up to what a 16-bit field holds (the idle time is at most a
  // day, more than that). No cycling: the saver shows one clip until input.
  auto seconds = std::chrono::ceil<std::chrono::seconds>(timeout).count();
  serverSeconds_ = static_cast<int16_t>(std::clamp<long long>(seconds, 1, INT16_MAX));
  xcb_screensaver_select_input(connection_, root_, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
  reader_ = std::make_unique<XcbEventReader>(
      connection_, display_, [this](const xcb_generic_event_t& event) { onEvent(event); },
      [this](const std::string& why) { emit lost(QString::fromStdString(why)); });
  restart();
  if (xcb_connection_has_error(connection_)) {
    errorText = XcbEventReader::closedText(display_);
    return false;
  }
  return true;
}

void XScreenSaverIdleSource::restart() {
  if (connectionLost()) return;
  // Counts from now: the reset starts the server's screen saver time afresh, as input would.
  quietOff_ = on_;
  // Set anew each time: a screen saver beside the watcher (XScreenSaver's daemon) turns the
  // server's own one off when it blanks, and would leave the watcher waiting for ever.
  xcb_set_screen_saver(connection_, serverSeconds_, 0, XCB_BLANKING_NOT_PREFERRED, XCB_EXPOSURES_ALLOWED);
  xcb_force_screen_saver(connection_, XCB_SCREEN_SAVER_RESET);
  xcb_flush(connection_);
}

void XScreenSaverIdleSource::onEvent(const xcb_generic_event_t& event) {
  if ((event.response_type & 0x7f) == firstEvent_ + XCB_SCREENSAVER_NOTIFY)
    onNotify(reinterpret_cast<const xcb_screensaver_notify_event_t&>(event).state);
}

void XScreenSaverIdleSource::onNotify(uint8_t state) {
  if (state == XCB_SCREENSAVER_STATE_ON && !on_) {
    on_ = true;
    emit idled();
  } else if (state == XCB_SCREENSAVER_STATE_OFF && on_) {
    on_ = false;
    bool quiet = quietOff_;
    quietOff_ = false;
    if (!quiet) emit resumed();
  }
}

}  // namespace mw::host
