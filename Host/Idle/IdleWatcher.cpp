/*
 * Runs the saver as a child process according to the idle source's events and the things that can
 * hold it back: a crash back-off, a desktop shield, and inhibitors on the bus or in GNOME. The
 * flag idle_ remembers that the session is idle even while no saver may show, so later events can
 * tell whether to act. When an inhibitor or shield goes, the saver does not come back at once; the
 * source is restarted and must report a new idle period. A crash is different: a timer brings the
 * saver back within the same idle period.
 */
#include "IdleWatcher.hpp"

#include <ctime>

#include "DesktopShieldWatcher.hpp"
#include "GnomeSessionInhibitor.hpp"
#include "IdleLog.hpp"
#include "ScreenSaverService.hpp"

namespace mw::host {

namespace {

std::string wallClockIn(std::chrono::steady_clock::duration delay) {
  // steady_clock has no time of day, so the delay is added to the wall clock in whole seconds and
  // the result cut to the minute: 14:03:50 plus 90 seconds gives "14:05".
  std::time_t at = std::time(nullptr) + std::chrono::duration_cast<std::chrono::seconds>(delay).count();
  std::tm local {};
  localtime_r(&at, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

}  // namespace

IdleWatcher::IdleWatcher(IdleSource& source, ScreenSaverService* service, GnomeSessionInhibitor* gnome, QString program,
                         QStringList saverArguments)
    : source_(source), service_(service), gnome_(gnome), child_(std::move(program), std::move(saverArguments)) {
  connect(&source_, &IdleSource::idled, this, &IdleWatcher::idled);
  connect(&source_, &IdleSource::resumed, this, &IdleWatcher::resumed);
  connect(&child_, &SaverChild::ended, this, &IdleWatcher::saverEnded);
  showAgainTimer_.setSingleShot(true);
  // A coarse timer may fire before the back-off has ended, and would then show nothing.
  showAgainTimer_.setTimerType(Qt::PreciseTimer);
  connect(&showAgainTimer_, &QTimer::timeout, this, &IdleWatcher::showAgainIfStillIdle);
  if (service_) {
    connect(service_, &ScreenSaverService::inhibitedChanged, this, &IdleWatcher::inhibitionChanged);
    connect(service_, &ScreenSaverService::activationRequested, this, [this](bool active) {
      if (active && !child_.running()) startSaver("asked to start on the session bus");
      if (!active && child_.running()) {
        idleLog("asked to stop on the session bus: stopping the saver");
        child_.stop();
      }
    });
    connect(service_, &ScreenSaverService::userActivity, this, [this] {
      if (child_.running()) {
        idleLog("told of user activity on the session bus: stopping the saver");
        child_.stop();
      }
      // restart() brings no resumed() for the idle period it cuts short, so the flag has to be
      // cleared here.
      idle_ = false;
      source_.restart();
    });
  }
  if (gnome_) connect(gnome_, &GnomeSessionInhibitor::inhibitedChanged, this, &IdleWatcher::inhibitionChanged);
  // The starting state is the baseline: an inhibitor already present is no change, but its going
  // away is.
  wasInhibited_ = inhibited();
}

IdleWatcher::~IdleWatcher() { finish(); }

void IdleWatcher::finish() {
  // The timer goes first, so that it cannot start another saver once this one has been stopped.
  showAgainTimer_.stop();
  child_.stopAndWait();
}

bool IdleWatcher::inhibited() const { return (service_ && service_->inhibited()) || (gnome_ && gnome_->inhibited()); }

std::string IdleWatcher::inhibitorName() const {
  if (service_ && service_->inhibited()) return service_->firstInhibitor();
  // Also the answer when nothing inhibits, so ask only while inhibited() is true.
  return "the GNOME session (a program asked it not to go idle)";
}

void IdleWatcher::idled() {
  idle_ = true;
  if (mayShowSaver()) startSaver("idle");
}

// Whatever brings a saver, the same things keep it away; each says so in one line.
bool IdleWatcher::mayShowSaver() const {
  if (std::chrono::steady_clock::now() < backOffUntil_) {
    idleLog("idle, but the saver crashed too often: it shows again from " +
            wallClockIn(backOffUntil_ - std::chrono::steady_clock::now()));
    return false;
  }
  if (shield_ && shield_->up()) {
    idleLog("idle, but " + shield_->name() + " is up: no saver over it");
    return false;
  }
  if (inhibited()) {
    idleLog("idle, but " + inhibitorName() + " keeps the saver away");
    return false;
  }
  return true;
}

void IdleWatcher::resumed() {
  idle_ = false;
  if (!child_.running()) return;
  idleLog("input: stopping the saver");
  child_.stop();
}

void IdleWatcher::inhibitionChanged() {
  bool now = inhibited();
  // Overlapping inhibitors have no further effect: a second one arriving, or one of the two
  // leaving, keeps the combined state true.
  if (now == wasInhibited_) return;
  wasInhibited_ = now;
  if (now && child_.running()) {
    idleLog(inhibitorName() + " asks that the saver stay away: stopping it");
    child_.stop();
  } else if (!now && idle_ && !child_.running()) {
    idleLog("nothing keeps the saver away any more: the idle time counts again from now");
    idle_ = false;
    source_.restart();
  }
}

void IdleWatcher::followShield(DesktopShieldWatcher& shield) {
  // A shield already up needs no signal, since mayShowSaver asks up() itself.
  shield_ = &shield;
  connect(shield_, &DesktopShieldWatcher::changed, this, &IdleWatcher::shieldChanged);
}

void IdleWatcher::shieldChanged(bool up) {
  if (up) {
    idleLog(shield_->name() + " came up" + (child_.running() ? ": stopping the saver" : ""));
    if (child_.running()) child_.stop();
    return;
  }
  idleLog("the desktop's shield is gone: the idle time counts again from now");
  idle_ = false;
  source_.restart();
}

void IdleWatcher::startSaver(const char* why) {
  std::string error;
  if (!child_.start(error)) {
    idleLog(error);
    return;
  }
  idleLog(std::string(why) + ": started the saver (pid " + std::to_string(child_.pid()) + ")");
  if (service_) service_->setActive(true);
}

void IdleWatcher::saverEnded(qint64 pid, const QString& how, bool crashed) {
  if (service_) service_->setActive(false);
  std::string what = "the saver (pid " + std::to_string(pid) + ") " + how.toStdString();
  if (!crashed) {
    idleLog(what);
    return;
  }
  auto now = std::chrono::steady_clock::now();
  // Only crashes inside the window count: with a one-minute window, crashes at 0, 50 and 70
  // seconds leave those at 50 and 70.
  crashes_.push_back(now);
  while (!crashes_.empty() && now - crashes_.front() > kCrashWindow) crashes_.pop_front();
  if (static_cast<int>(crashes_.size()) >= kCrashesBeforeBackOff) {
    // Emptied so that the first crash after the back-off counts as one again, not on top of the
    // old ones.
    crashes_.clear();
    backOffUntil_ = now + kBackOff;
    idleLog(what + " on its own: " + std::to_string(kCrashesBeforeBackOff) + " crashes within a minute, so no saver until " +
            wallClockIn(kBackOff));
    showAgainTimer_.start(kBackOff);
  } else {
    idleLog(what + " on its own: it shows again while the session stays idle");
    showAgainTimer_.start(kShowAgainAfterCrash);
  }
}

// The idle source tells of the idle once; nobody at the machine means no new idle to wait for.
void IdleWatcher::showAgainIfStillIdle() {
  // Things may have changed while the timer ran: input may have cleared idle_, or a bus request
  // may have started a saver already.
  if (!idle_ || child_.running() || std::chrono::steady_clock::now() < backOffUntil_) return;
  if (mayShowSaver()) startSaver("still idle after the saver crashed");
}

}  // namespace mw::host
