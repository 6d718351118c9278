// Idle time from the X server's own screen saver (the MIT-SCREEN-SAVER extension): the watcher
// sets the server's screen saver time to its idle time and learns from the server when the screen
// saver comes on and goes off. This is where X programs keep the desktop awake: video players
// reset the server's screen saver every few seconds (XResetScreenSaver) or suspend it
// (XScreenSaverSuspend) while they play, and neither shows as input in the IDLETIME counter in a
// way that lasts. The server draws nothing of its own meanwhile: the watcher stands as the
// external screen saver, with a window of one pixel off the screen that takes no input. The
// server's settings before the watcher are put back at its end. Main thread; the connection is
// read from the event loop.
#pragma once
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

#include "IdleSource.hpp"
#include "XcbEventReader.hpp"

namespace mw::host {

class XScreenSaverIdleSource : public IdleSource {
  Q_OBJECT
 public:
  // Connects to $DISPLAY; null with errorText when there is no X server, no MIT-SCREEN-SAVER
  // extension, or another program already stands as the server's external screen saver.
  static std::unique_ptr<XScreenSaverIdleSource> open(std::string& errorText);
  ~XScreenSaverIdleSource() override;

  std::string name() const override;
  bool start(std::chrono::milliseconds timeout, std::string& errorText) override;
  void restart() override;

 private:
  XScreenSaverIdleSource(xcb_connection_t* connection, xcb_window_t root, uint8_t firstEvent, std::string display);
  void onEvent(const xcb_generic_event_t& event);
  bool connectionLost() const { return reader_ && reader_->lost(); }
  void onNotify(uint8_t state);

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  uint8_t firstEvent_ = 0;
  std::string display_;
  std::unique_ptr<XcbEventReader> reader_;
  // The server's settings as the watcher found them.
  bool haveSettings_ = false;
  int16_t oldTimeout_ = 0, oldInterval_ = 0;
  int16_t serverSeconds_ = 0;
  uint8_t oldBlanking_ = XCB_BLANKING_DEFAULT, oldExposures_ = XCB_EXPOSURES_DEFAULT;
  bool on_ = false;
  // A restart while the screen saver is on turns it off: that is no input.
  bool quietOff_ = false;
};

}  // namespace mw::host
