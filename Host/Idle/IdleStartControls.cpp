/*
 * Builds the row and turns each edit into an immediate write; there is no separate step to apply
 * it. The check box handler writes the number first and the autostart entry second, and after a
 * failure sets the box to what is really on disk. The spin box handler writes the number alone,
 * whether or not the box is checked. Both report through one label, which also carries the notice
 * about another saver.
 */
#include "IdleStartControls.hpp"

#include <QCheckBox>
#include <QDBusConnection>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "IdleSettings.hpp"
#include "OtherSaverProbe.hpp"
#include "Foundation/SessionBus.hpp"

namespace mw::host {

IdleStartControls::IdleStartControls(std::string program, QWidget* parent) : QWidget(parent), program_(std::move(program)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout();
  enabled_ = new QCheckBox(QStringLiteral("Start when the computer is idle for"), this);
  enabled_->setObjectName(QStringLiteral("startWhenIdle"));
  minutes_ = new QSpinBox(this);
  minutes_->setObjectName(QStringLiteral("idleMinutes"));
  minutes_->setRange(1, IdleSettings::kMaxMinutes);
  minutes_->setValue(IdleSettings::minutes());
  auto* unit = new QLabel(QStringLiteral("minutes"), this);
  row->addWidget(enabled_);
  row->addWidget(minutes_);
  row->addWidget(unit);
  row->addStretch(1);
  column->addLayout(row);
  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("idleStartNote"));
  error_->setWordWrap(true);
  error_->hide();
  column->addWidget(error_);

  // The saved state is put in before the signals are connected, so building the row writes
  // nothing.
  enabled_->setChecked(IdleSettings::autostartEnabled());
  connect(enabled_, &QCheckBox::toggled, this, &IdleStartControls::toggled);
  connect(minutes_, &QSpinBox::valueChanged, this, &IdleStartControls::minutesChanged);
}

void IdleStartControls::toggled(bool on) {
  std::string error;
  // Asked for here, in a session whose desktop has a screen saver of its own (GNOME Shell, KDE
  // Plasma): the watcher is to run beside it, or it would refuse at every login.
  std::string other = on ? OtherSaverProbe::find(sessionBus()) : std::string();
  // The && stops at the first failure: if the minutes cannot be written, no entry is written
  // either and error stays empty, which is why a general text stands ready below.
  bool ok = on ? IdleSettings::setMinutes(minutes_->value()) && IdleSettings::enableAutostart(program_, !other.empty(), error)
               : IdleSettings::disableAutostart(error);
  if (ok) {
    error_->setVisible(!other.empty());
    if (!other.empty()) error_->setText(QString::fromStdString("This session's own screen saver runs too (" + other + "): the saver starts beside it."));
    return;
  }
  showError(error.empty() ? "cannot write the host's settings" : error);
  // Without the blocker, setting the box back would emit toggled and run this handler again for
  // the opposite action.
  QSignalBlocker block(enabled_);
  enabled_->setChecked(IdleSettings::autostartEnabled());
}

void IdleStartControls::minutesChanged(int minutes) {
  if (!IdleSettings::setMinutes(minutes)) showError("cannot write the host's settings");
}

void IdleStartControls::showError(const std::string& text) {
  error_->setText(QString::fromStdString(text));
  error_->show();
}

}  // namespace mw::host
