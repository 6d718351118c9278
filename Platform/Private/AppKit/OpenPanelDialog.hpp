// The file dialog behind NSOpenPanel: Qt's own (non-native) dialog that confirms only one existing
// regular file of an allowed type. Main thread. A typed name that fails is refused in the dialog
// with a message, and the dialog stays open.
#pragma once
#include <QFileDialog>
#include <functional>

namespace mw {

class OpenPanelDialog : public QFileDialog {
 public:
  explicit OpenPanelDialog(QWidget* parent = nullptr);
  // Answers an empty text for a file the panel may answer, else why it may not.
  void setFileCheck(std::function<QString(const QString& path)> check) { check_ = std::move(check); }
  QString problemWith(const QStringList& files) const;
  void accept() override;

 private:
  void showProblem(const QString& problem);
  std::function<QString(const QString& path)> check_;
};

}  // namespace mw
