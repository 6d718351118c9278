// An X display of the test's own (Xvfb), so that full-screen hosts cover nobody else's windows,
// frame grabs see only this test's host, and a test may take the server away. Main thread.
#pragma once
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <string>

#include "TestSupport.hpp"

namespace mw::test {

// Pixels of the image whose three channels are all above the level (a white clip on black).
inline int brightPixels(const QImage& source, int level = 200) {
  QImage image = source.convertToFormat(QImage::Format_RGB32);
  int bright = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (qRed(row[x]) > level && qGreen(row[x]) > level && qBlue(row[x]) > level) ++bright;
  }
  return bright;
}

class PrivateDisplay {
 public:
  // `extra`: more server arguments ("-extension", "GLX" for a display without GLX).
  explicit PrivateDisplay(int width = 1280, int height = 720, const QStringList& extra = {}) {
    server_.setProgram("Xvfb");
    // -noreset: a server that resets when its last client leaves refuses the next one for a moment.
    server_.setArguments(QStringList{"-displayfd", "1", "-screen", "0", QString("%1x%2x24").arg(width).arg(height),
                                     "-nolisten", "tcp", "-ac", "-noreset"} +
                         extra);
    server_.start();
    if (!server_.waitForStarted(10000)) return;
    while (!server_.canReadLine() && server_.waitForReadyRead(10000)) {
    }
    auto number = server_.readLine().trimmed();
    if (!number.isEmpty()) name_ = ":" + number.toStdString();
  }
  ~PrivateDisplay() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) server_.kill();
    server_.waitForFinished(5000);
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  void applyTo(QProcessEnvironment& env) const { env.insert("DISPLAY", QString::fromStdString(name_)); }
  // Takes the server away at once, as a crash of it would.
  void kill() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.kill();
    server_.waitForFinished(5000);
  }

  // Stops the server (SIGSTOP) and lets it go on (SIGCONT): a server that says nothing at all, with
  // its clients' connections still open.
  bool pause() { return signalServer(SIGSTOP); }
  bool resume() { return signalServer(SIGCONT); }

  // The whole screen as an image (empty when the grab failed).
  QImage grab(const TempDir& dir) const {
    std::string file = dir.path() + "/grab.png";
    if (run("import -display " + name_ + " -window root '" + file + "' 2>/dev/null") != 0) return {};
    return QImage(QString::fromStdString(file));
  }
  int brightPixels(const TempDir& dir) const { return test::brightPixels(grab(dir)); }
  // Waits until at least that many pixels of the screen are white.
  bool waitForBrightArea(const TempDir& dir, int pixels, std::chrono::milliseconds timeout = std::chrono::seconds(40)) const {
    return waitUntil([&] { return brightPixels(dir) >= pixels; }, timeout);
  }

 private:
  bool signalServer(int signal) {
    if (server_.state() != QProcess::Running) return false;
    return ::kill(static_cast<pid_t>(server_.processId()), signal) == 0;
  }
  QProcess server_;
  std::string name_;
};

}  // namespace mw::test
