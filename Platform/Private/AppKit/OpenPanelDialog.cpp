#include "AppKit/OpenPanelDialog.hpp"

#include <QFileInfo>
#include <QMessageBox>

namespace mw {

OpenPanelDialog::OpenPanelDialog(QWidget* parent) : QFileDialog(parent) {
  setOption(QFileDialog::DontUseNativeDialog, true);
}

QString OpenPanelDialog::problemWith(const QStringList& files) const {
  if (files.size() != 1) return tr("Choose one file.");
  QFileInfo info(files.front());
  if (!info.exists()) return tr("%1\nThere is no such file.").arg(info.fileName());
  if (!info.isFile()) return tr("%1\nThis is not a regular file.").arg(info.fileName());
  if (check_) return check_(info.absoluteFilePath());
  return {};
}

void OpenPanelDialog::accept() {
  const QStringList files = selectedFiles();
  // A folder is opened, as the dialog always does with one.
  if (files.size() == 1 && QFileInfo(files.front()).isDir()) {
    QFileDialog::accept();
    return;
  }
  QString problem = problemWith(files);
  if (!problem.isEmpty()) {
    showProblem(problem);
    return;
  }
  QFileDialog::accept();
}

void OpenPanelDialog::showProblem(const QString& problem) {
  // Window-modal and not waited for: the dialog stays open under it, and no second event loop
  // runs inside this one.
  auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), problem, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("openPanelProblem"));
  box->open();
}

}  // namespace mw
