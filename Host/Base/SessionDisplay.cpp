#include "SessionDisplay.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QGuiApplication>
#include <QString>
#include <qpa/qplatformnativeinterface.h>
#include <QtGlobal>
// After Qt: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace mw::host {

namespace {

constexpr int kWaylandAnswerMilliseconds = 5000;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Connects and waits for the compositor to answer one round trip: a socket that accepts and then
// says nothing, or closes, is no display.
bool waylandAnswers() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  bool answered = false;
  wl_callback* callback = wl_display_sync(display);
  static const wl_callback_listener listener = {
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(callback, &listener, &answered);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaylandAnswerMilliseconds);
  while (!answered) {
    while (wl_display_prepare_read(display) != 0)
      if (wl_display_dispatch_pending(display) < 0) break;
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      wl_display_cancel_read(display);
      break;
    }
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) break;
  }
  bool ok = answered && wl_display_get_error(display) == 0;
  wl_callback_destroy(callback);
  wl_display_disconnect(display);
  return ok;
}

std::string waylandName() {
  std::string name = env("WAYLAND_DISPLAY");
  return name.empty() ? "wayland-0" : name;
}

enum class Kind { Wayland, X11, Other };

Kind kindOf(const std::string& entry) {
  if (entry.rfind("wayland", 0) == 0) return Kind::Wayland;
  if (entry.rfind("xcb", 0) == 0) return Kind::X11;
  return Kind::Other;
}

std::vector<std::string> entriesOf(const std::string& list) {
  std::vector<std::string> entries;
  std::istringstream in(list);
  for (std::string entry; std::getline(in, entry, ';');)
    if (!entry.empty()) entries.push_back(entry);
  return entries;
}

// What Qt said while it started: kept back, and the first warning names the cause of a fatal end.
std::string& keptMessages() {
  static std::string messages;
  return messages;
}
std::string& guardedPlatform() {
  static std::string platform;
  return platform;
}

bool& guarding() {
  static bool active = false;
  return active;
}

[[noreturn]] void endUnavailable(const std::string& fallbackCause) {
  // Qt's threads can meet the broken connection at the same time (a warning on its event thread,
  // its exit on another): the first caller writes the one line and ends the process, any other
  // waits for that end.
  static std::atomic_flag ending = ATOMIC_FLAG_INIT;
  if (ending.test_and_set())
    for (;;) ::pause();
  std::string cause = keptMessages().empty() ? fallbackCause : keptMessages().substr(0, keptMessages().find('\n'));
  std::fprintf(stderr, "saverhost: cannot connect to the display (%s): %s\n", guardedPlatform().c_str(), cause.c_str());
  std::fflush(stderr);
  // Nothing of the half-made application is worth unwinding.
  ::_exit(EX_UNAVAILABLE);
}

bool waylandConnectionBroke() {
  auto* native = QGuiApplication::platformNativeInterface();
  auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
  return display && wl_display_get_error(display) != 0;
}

void guardHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  std::string text = message.toStdString();
  if (type != QtFatalMsg) {
    keptMessages() += text + "\n";
    // Qt's Wayland platform warns and then ends the process with _exit(1) when its connection
    // breaks while it starts. The warning can come before Qt's native interface answers (the
    // connection is then not there to ask), so its own words count too.
    if (guardedPlatform().rfind("wayland", 0) == 0 &&
        (text.rfind("The Wayland connection", 0) == 0 || waylandConnectionBroke()))
      endUnavailable(text);
    return;
  }
  // Qt aborts when this handler returns.
  endUnavailable(text);
}

// Qt's platforms warn with these words when the display's connection breaks, and then end the
// process with status 1 themselves.
bool saysConnectionBroke(const std::string& text) {
  return text.rfind("The Wayland connection", 0) == 0 || text.rfind("The X11 connection broke", 0) == 0;
}

QtMessageHandler& earlierHandler() {
  static QtMessageHandler handler = nullptr;
  return handler;
}

// Once Qt runs: a broken connection ends the host with the documented status and one line, before
// Qt's own exit; every other message takes its ordinary way.
void runningHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  std::string text = message.toStdString();
  if (saysConnectionBroke(text)) {
    // Qt's threads can meet the break at once: the first writes the line and ends the process.
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set())
      for (;;) ::pause();
    std::fprintf(stderr, "saverhost: lost the connection to the display (%s): %s\n", guardedPlatform().c_str(),
                 text.c_str());
    std::fflush(stderr);
    ::_exit(EX_UNAVAILABLE);
  }
  if (earlierHandler()) {
    earlierHandler()(type, context, message);
    return;
  }
  std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

// Qt's Wayland platform ends the process with exit(1) when the connection breaks while it starts.
void exitDuringGuard() {
  if (guarding()) endUnavailable("the connection closed");
}

// Qt unloads its Wayland platform plugin, and the EGL it brings up unloads Mesa's driver, when the
// process exits, before the leak checker runs; the checker can then neither name nor suppress what
// they kept. Sanitizer builds keep those libraries loaded; other builds leave them alone.
void keepWaylandLibrariesLoaded() {
#if defined(__SANITIZE_ADDRESS__)
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        std::string name = info->dlpi_name ? info->dlpi_name : "";
        for (const char* part : {"wayland", "_dri.so", "libEGL", "libgbm", "libglapi", "libhogweed", "libnettle"})
          if (name.find(part) != std::string::npos) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
#endif
}

}  // namespace

SessionDisplay::~SessionDisplay() {
  if (heldX_) XCloseDisplay(heldX_);
}

SessionDisplay::SessionDisplay(SessionDisplay&& other) noexcept
    : platform_(std::move(other.platform_)), heldX_(other.heldX_) {
  other.heldX_ = nullptr;
}

SessionDisplay& SessionDisplay::operator=(SessionDisplay&& other) noexcept {
  if (this != &other) {
    if (heldX_) XCloseDisplay(heldX_);
    platform_ = std::move(other.platform_);
    heldX_ = other.heldX_;
    other.heldX_ = nullptr;
  }
  return *this;
}

std::variant<SessionDisplay, HostError> SessionDisplay::open(bool needsX) {
  std::vector<std::string> candidates;
  const std::string forced = env("QT_QPA_PLATFORM");
  if (!forced.empty()) {
    for (const auto& entry : entriesOf(forced))
      if (!needsX || kindOf(entry) == Kind::X11) candidates.push_back(entry);
    if (candidates.empty() && needsX)
      return HostError{EX_UNAVAILABLE, "--window-id and --root need an X display (QT_QPA_PLATFORM names no xcb)"};
  } else {
    if (!needsX && !env("WAYLAND_DISPLAY").empty()) candidates.push_back("wayland");
    if (!env("DISPLAY").empty()) candidates.push_back("xcb");
    if (candidates.empty()) {
      if (needsX) return HostError{EX_UNAVAILABLE, "--window-id and --root need an X display: DISPLAY is not set"};
      return HostError{EX_UNAVAILABLE, "no display: neither WAYLAND_DISPLAY nor DISPLAY is set"};
    }
  }
  std::vector<std::string> failures;
  for (const auto& entry : candidates) {
    SessionDisplay chosen;
    chosen.platform_ = entry;
    switch (kindOf(entry)) {
      case Kind::Wayland:
        if (!waylandAnswers()) {
          failures.push_back("the Wayland compositor \"" + waylandName() + "\" does not answer");
          continue;
        }
        break;
      case Kind::X11:
        if (env("DISPLAY").empty()) {
          failures.push_back("DISPLAY is not set");
          continue;
        }
        chosen.heldX_ = XOpenDisplay(nullptr);
        if (!chosen.heldX_) {
          failures.push_back("the X display \"" + env("DISPLAY") + "\" cannot be opened");
          continue;
        }
        break;
      case Kind::Other:
        break;
    }
    ::setenv("QT_QPA_PLATFORM", entry.c_str(), 1);
    return chosen;
  }
  std::string why = "cannot open the display: ";
  for (size_t i = 0; i < failures.size(); ++i) why += (i ? "; " : "") + failures[i];
  return HostError{EX_UNAVAILABLE, why};
}

void SessionDisplay::guardQtStart() {
  guardedPlatform() = platform_;
  keptMessages().clear();
  static bool exitHookInstalled = false;
  if (!exitHookInstalled) exitHookInstalled = std::atexit(exitDuringGuard) == 0;
  guarding() = true;
  qInstallMessageHandler(guardHandler);
}

void SessionDisplay::endQtStart() {
  qInstallMessageHandler(nullptr);
  guarding() = false;
  earlierHandler() = qInstallMessageHandler(runningHandler);
  if (isWayland()) keepWaylandLibrariesLoaded();
  // What Qt warned about while it started goes out as it would have.
  if (!keptMessages().empty()) std::fputs(keptMessages().c_str(), stderr);
  keptMessages().clear();
  if (heldX_) XCloseDisplay(heldX_);
  heldX_ = nullptr;
}

}  // namespace mw::host
