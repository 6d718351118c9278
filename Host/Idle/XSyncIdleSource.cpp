#include "XSyncIdleSource.hpp"

#include <cstdlib>
#include <cstring>

namespace mw::host {

namespace {

int64_t fromSync(xcb_sync_int64_t v) { return (static_cast<int64_t>(v.hi) << 32) | v.lo; }
xcb_sync_int64_t toSync(int64_t v) {
  return {static_cast<int32_t>(v >> 32), static_cast<uint32_t>(v & 0xffffffffu)};
}

}  // namespace

std::unique_ptr<XSyncIdleSource> XSyncIdleSource::open(std::string& errorText) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    errorText = "no X display (DISPLAY is not set)";
    return nullptr;
  }
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    errorText = std::string("cannot open the X display \"") + display + "\"";
    return nullptr;
  }
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_sync_id);
  auto* version = extension && extension->present
                      ? xcb_sync_initialize_reply(connection, xcb_sync_initialize(connection, 3, 1), nullptr)
                      : nullptr;
  if (!version) {
    xcb_disconnect(connection);
    errorText = std::string("the X server at \"") + display + "\" has no SYNC extension";
    return nullptr;
  }
  std::free(version);
  xcb_sync_counter_t idleCounter = 0;
  if (auto* list = xcb_sync_list_system_counters_reply(connection, xcb_sync_list_system_counters(connection), nullptr)) {
    // Read by hand: libxcb's iterator over these entries pads them wrongly and loses the names.
    // Each entry is a counter (4 bytes), its resolution (8), the name's length (2) and the name,
    // padded to a multiple of 4 bytes.
    const auto* entry = reinterpret_cast<const uint8_t*>(xcb_sync_list_system_counters_counters_iterator(list).data);
    const auto* end = reinterpret_cast<const uint8_t*>(list) + 32 + 4 * static_cast<size_t>(list->length);
    for (uint32_t i = 0; i < list->counters_len && entry + 14 <= end; ++i) {
      uint32_t counter = 0;
      uint16_t length = 0;
      std::memcpy(&counter, entry, 4);
      std::memcpy(&length, entry + 12, 2);
      if (entry + 14 + length > end) break;
      if (length == 8 && std::memcmp(entry + 14, "IDLETIME", 8) == 0) idleCounter = counter;
      entry += (14 + length + 3) & ~size_t{3};
    }
    std::free(list);
  }
  if (!idleCounter) {
    xcb_disconnect(connection);
    errorText = std::string("the X server at \"") + display + "\" has no IDLETIME counter";
    return nullptr;
  }
  return std::unique_ptr<XSyncIdleSource>(new XSyncIdleSource(connection, idleCounter, extension->first_event, display));
}

XSyncIdleSource::XSyncIdleSource(xcb_connection_t* connection, xcb_sync_counter_t counter, uint8_t firstEvent,
                                 std::string display)
    : connection_(connection), counter_(counter), firstEvent_(firstEvent), display_(std::move(display)) {}

XSyncIdleSource::~XSyncIdleSource() {
  bool wasLost = connectionLost();
  reader_.reset();
  if (!wasLost) {
    if (idleAlarm_) xcb_sync_destroy_alarm(connection_, idleAlarm_);
    if (inputAlarm_) xcb_sync_destroy_alarm(connection_, inputAlarm_);
    xcb_flush(connection_);
  }
  xcb_disconnect(connection_);
}

std::string XSyncIdleSource::name() const { return "the X server's IDLETIME counter (XSync) on " + display_; }

bool XSyncIdleSource::start(std::chrono::milliseconds timeout, std::string& errorText) {
  timeout_ = timeout.count();
  xcb_sync_create_alarm_value_list_t values {};
  values.counter = counter_;
  values.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
  values.testType = XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON;
  // Inactive until armed: the largest value the counter never reaches.
  values.value = toSync(INT64_MAX);
  values.delta = toSync(0);
  values.events = 1;
  uint32_t mask = XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE | XCB_SYNC_CA_TEST_TYPE |
                  XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS;
  for (xcb_sync_alarm_t* alarm : {&idleAlarm_, &inputAlarm_}) {
    *alarm = xcb_generate_id(connection_);
    xcb_sync_create_alarm_aux(connection_, *alarm, mask, &values);
  }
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

int64_t XSyncIdleSource::queryIdleTime() {
  auto* reply = xcb_sync_query_counter_reply(connection_, xcb_sync_query_counter(connection_, counter_), nullptr);
  if (!reply) return 0;
  int64_t value = fromSync(reply->counter_value);
  std::free(reply);
  return value;
}

void XSyncIdleSource::arm(xcb_sync_alarm_t alarm, xcb_sync_testtype_t test, int64_t value) {
  // A comparison alarm with no delta fires once, at once if the comparison already holds, and then
  // turns itself off: no input can slip between a read of the counter and the arming.
  xcb_sync_change_alarm_value_list_t values {};
  values.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
  values.value = toSync(value);
  values.testType = test;
  values.delta = toSync(0);
  values.events = 1;
  xcb_sync_change_alarm_aux(connection_, alarm,
                            XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE | XCB_SYNC_CA_TEST_TYPE | XCB_SYNC_CA_DELTA |
                                XCB_SYNC_CA_EVENTS,
                            &values);
}

void XSyncIdleSource::armInput() {
  // Both comparisons include equality, and the server's clock is coarse: the counter may still
  // read exactly `inputBelow_` now.
  arm(inputAlarm_, XCB_SYNC_TESTTYPE_NEGATIVE_COMPARISON, inputBelow_ - 1);
}

void XSyncIdleSource::restart() {
  if (connectionLost()) return;
  idle_ = false;
  int64_t now = queryIdleTime();
  // The idle time runs on from `now`: the threshold lies one timeout further, and input (the
  // counter falling back below `now`) brings it back to the plain timeout.
  idleAt_ = now + timeout_;
  arm(idleAlarm_, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON, idleAt_);
  inputBelow_ = now >= 2 ? now : -1;
  if (inputBelow_ > 0) armInput();
  xcb_flush(connection_);
}

void XSyncIdleSource::onEvent(const xcb_generic_event_t& event) {
  if ((event.response_type & 0x7f) == firstEvent_ + XCB_SYNC_ALARM_NOTIFY)
    onAlarm(reinterpret_cast<const xcb_sync_alarm_notify_event_t&>(event));
}

void XSyncIdleSource::onAlarm(const xcb_sync_alarm_notify_event_t& event) {
  // Alarms re-armed meanwhile may still report their old values: only the current ones count.
  int64_t value = fromSync(event.alarm_value);
  if (event.alarm == idleAlarm_ && value == idleAt_ && !idle_) {
    idle_ = true;
    idleAt_ = -1;
    // From here any input takes the counter below the threshold it just passed.
    inputBelow_ = value;
    armInput();
    xcb_flush(connection_);
    emit idled();
  } else if (event.alarm == inputAlarm_ && value == inputBelow_ - 1) {
    inputBelow_ = -1;
    idleAt_ = timeout_;
    arm(idleAlarm_, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON, idleAt_);
    xcb_flush(connection_);
    if (idle_) {
      idle_ = false;
      emit resumed();
    }
  }
}

}  // namespace mw::host
