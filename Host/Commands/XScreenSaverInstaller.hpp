// saverhost --install-xscreensaver: adds this host to the programs list of the user's
// ~/.xscreensaver ($HOME/.xscreensaver), once. Main thread; needs no display.
// The file is XScreenSaver's own resource file, so every other byte of it is kept: the entry is
// appended at the end of the list (so that "selected:", an index into the list, still names the
// same hack), the old file is copied to ~/.xscreensaver.bak-<time> first, and the new one replaces
// it in one rename. A symbolic link is followed, so the file it names is the one changed. A file
// whose lines end in CR LF keeps them: the CR is part of the line break, and the lines added end
// the same way.
#pragma once
#include <string>

namespace mw::host {

struct XScreenSaverEdit {
  enum class Outcome { Added, AlreadyThere, Created, Failed };
  Outcome outcome = Outcome::Failed;
  int status = 0;       // sysexits status
  std::string message;  // one line for the user
};

class XScreenSaverInstaller {
 public:
  // The list entry that runs `hostPath`, without the line break: "<label>" <hostPath> --root, the
  // label being the saver's display name (less any quote, backslash or control character, which
  // the list cannot hold inside quotes), and the packaged /usr/bin/saverhost named by its name
  // alone, as XScreenSaver's own entries are written.
  static std::string entryFor(const std::string& hostPath, const std::string& label);
  // Whether the text of a resource file already lists `hostPath` as a program, whatever its label.
  static bool listsProgram(const std::string& fileText, const std::string& hostPath);
  // The text with the entry added at the end of its programs list (a list is made at the end when
  // there is none).
  static std::string withEntryAdded(const std::string& fileText, const std::string& hostPath, const std::string& label);

  // Edits (or creates) the file at `filePath`; backups go beside it. A new file shows this saver
  // only (mode: one, selected: 0); an existing one keeps its mode.
  static XScreenSaverEdit install(const std::string& filePath, const std::string& hostPath, const std::string& label);
  // install on $HOME/.xscreensaver with this program's own absolute path; answers the exit status
  // after telling the user what happened.
  static int run(const std::string& label);
};

}  // namespace mw::host
