#include "AppKit/NSOpenPanel.hpp"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>

#include "AppKit/OpenPanelDialog.hpp"

namespace mw {

namespace {

// Every pattern in both cases: the dialog matches names case-sensitively here, and cameras write
// "CLIP.MOV".
QStringList nameFilterPatterns(const std::vector<UTType>& types) {
  QStringList patterns;
  for (const auto& type : types) {
    for (const auto& pattern : type.filePatterns()) {
      for (const QString& p : {QString::fromStdString(pattern), QString::fromStdString(pattern).toUpper()})
        if (!patterns.contains(p)) patterns << p;
    }
  }
  return patterns;
}

}  // namespace

NSOpenPanel::NSOpenPanel() = default;
NSOpenPanel::~NSOpenPanel() = default;

bool NSOpenPanel::admits(const std::string& path) const {
  if (types_.empty()) return true;
  for (const auto& type : types_)
    if (type.conformsFile(path)) return true;
  return false;
}

NSModalResponse NSOpenPanel::runModal() {
  url_.reset();
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return NSModalResponseCancel;
  // Only files can be answered here, and one of them: a panel for folders alone answers nothing.
  if (!canChooseFiles_) return NSModalResponseCancel;

  OpenPanelDialog dialog;
  dialog.setObjectName(QStringLiteral("openPanel"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setWindowTitle(message_.empty() ? QObject::tr("Open") : QString::fromStdString(message_));
  if (!prompt_.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(prompt_));
  if (!types_.empty()) {
    QStringList patterns = nameFilterPatterns(types_);
    dialog.setNameFilter(QObject::tr("Video files (%1)").arg(patterns.join(QLatin1Char(' '))));
  }
  dialog.setFileCheck([this](const QString& path) {
    return admits(path.toStdString()) ? QString()
                                      : QObject::tr("%1\nThis is not a video file.").arg(QFileInfo(path).fileName());
  });

  int result = dialog.exec();
  if (result != QDialog::Accepted) return NSModalResponseCancel;

  // Workaround(Qt 6.4): checked again, since the dialog can be confirmed by ways that never pass
  // through its accept() (Return confirms a typed name even while Open is greyed out).
  const QStringList files = dialog.selectedFiles();
  if (!dialog.problemWith(files).isEmpty()) return NSModalResponseCancel;
  url_ = URL::fileURLWithPath(QFileInfo(files.front()).absoluteFilePath().toStdString());
  return NSModalResponseOK;
}

}  // namespace mw
