// The open panel, on a non-native QFileDialog (OpenPanelDialog). Main thread. runModal runs the
// dialog's own modal loop and answers NSModalResponseOK only for one existing regular file of an
// allowed type. Unlike the platform, the panel always picks one file (directories and multiple
// selection are recorded but not offered), the message is the dialog's title, and the allowed
// types become one "Video files" name filter. The dialog is a window named "openPanel" while
// runModal runs, and only then; a problem with the typed name shows in its child "openPanelProblem".
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/PlatformExport.hpp"
#include "Foundation/URL.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"

namespace mw {

using NSModalResponse = long;
inline constexpr NSModalResponse NSModalResponseCancel = 0;
inline constexpr NSModalResponse NSModalResponseOK = 1;

class MW_PLATFORM_EXPORT NSOpenPanel {
 public:
  static std::shared_ptr<NSOpenPanel> init() { return std::make_shared<NSOpenPanel>(); }
  NSOpenPanel();
  ~NSOpenPanel();

  void setCanChooseFiles(bool v) { canChooseFiles_ = v; }
  void setCanChooseDirectories(bool v) { canChooseDirectories_ = v; }
  void setAllowsMultipleSelection(bool v) { multiple_ = v; }
  void setPrompt(const std::string& prompt) { prompt_ = prompt; }
  void setMessage(const std::string& message) { message_ = message; }
  void setAllowedContentTypes(std::vector<UTType> types) { types_ = std::move(types); }

  NSModalResponse runModal();
  std::optional<mw::URL> url() const { return url_; }

  // True when the file is of one of the allowed types (any file when none are set).
  bool admits(const std::string& path) const;

  bool canChooseFiles() const { return canChooseFiles_; }
  bool canChooseDirectories() const { return canChooseDirectories_; }
  bool allowsMultipleSelection() const { return multiple_; }
  const std::string& prompt() const { return prompt_; }
  const std::string& message() const { return message_; }
  const std::vector<UTType>& allowedContentTypes() const { return types_; }

 private:
  bool canChooseFiles_ = true, canChooseDirectories_ = false, multiple_ = false;
  std::string prompt_, message_;
  std::vector<UTType> types_;
  std::optional<mw::URL> url_;
};

}  // namespace mw
