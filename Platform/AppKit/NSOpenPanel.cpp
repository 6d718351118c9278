#include "AppKit/NSOpenPanel.hpp"

namespace mw {

NSOpenPanel::NSOpenPanel() = default;
NSOpenPanel::~NSOpenPanel() = default;
NSModalResponse NSOpenPanel::runModal() { return NSModalResponseCancel; }
QFileDialog* NSOpenPanel::activeDialogForTesting() { return nullptr; }

}  // namespace mw
