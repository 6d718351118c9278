// Idle time from the X server: the SYNC extension's IDLETIME system counter, milliseconds since
// the last input on any device, watched with alarms the server raises as the counter crosses a
// value. One alarm waits for the idle threshold; the other for the drop back towards zero that
// input causes. Main thread; the connection is read from the event loop.
#pragma once
#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

#include "IdleSource.hpp"
#include "XcbEventReader.hpp"

namespace mw::host {

class XSyncIdleSource : public IdleSource {
  Q_OBJECT
 public:
  // Connects to $DISPLAY; null with errorText when there is no X server or no IDLETIME counter.
  static std::unique_ptr<XSyncIdleSource> open(std::string& errorText);
  ~XSyncIdleSource() override;

  std::string name() const override;
  bool start(std::chrono::milliseconds timeout, std::string& errorText) override;
  void restart() override;

 private:
  XSyncIdleSource(xcb_connection_t* connection, xcb_sync_counter_t counter, uint8_t firstEvent, std::string display);
  int64_t queryIdleTime();
  // Sets one of the two alarms to fire once when the counter compares so with the value.
  void arm(xcb_sync_alarm_t alarm, xcb_sync_testtype_t test, int64_t value);
  void armInput();
  void onEvent(const xcb_generic_event_t& event);
  bool connectionLost() const { return reader_ && reader_->lost(); }
  void onAlarm(const xcb_sync_alarm_notify_event_t& event);

  xcb_connection_t* connection_ = nullptr;
  xcb_sync_counter_t counter_ = 0;
  uint8_t firstEvent_ = 0;
  std::string display_;
  std::unique_ptr<XcbEventReader> reader_;
  int64_t timeout_ = 0;
  // The idle alarm fires at idleAt_ (counter at or above); the input alarm when the counter falls
  // below inputBelow_.
  xcb_sync_alarm_t idleAlarm_ = 0, inputAlarm_ = 0;
  int64_t idleAt_ = -1, inputBelow_ = -1;
  bool idle_ = false;
};

}  // namespace mw::host
