// Content types, as MIME types of QMimeDatabase. Any thread after the Qt application exists.
// Unlike the platform there is no type tree of its own: movie and video both stand for every
// video/* type of the MIME database (less the text playlists filed there), and a file conforms by
// the MIME type the database gives its name and content.
#pragma once
#include <string>
#include <vector>

#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT UTType {
 public:
  static UTType movie();           // every video type, plus QuickTime
  static UTType video();           // every video/* type
  static UTType mpeg4Movie();      // video/mp4
  static UTType quickTimeMovie();  // video/quicktime
  const std::string& identifier() const { return identifier_; }
  // The MIME types the type stands for, expanded (never a "video/*" pattern). Workaround(Qt 6.4):
  // QFileDialog::setMimeTypeFilters drops "video/*", so the open panel names these itself.
  std::vector<std::string> mimeTypes() const;
  // Glob patterns ("*.mp4") of those MIME types.
  std::vector<std::string> filePatterns() const;
  // True when the file's MIME type, by name and content, is one of this type's.
  bool conformsFile(const std::string& path) const;
  bool operator==(const UTType& o) const { return identifier_ == o.identifier_; }

 private:
  explicit UTType(std::string id) : identifier_(std::move(id)) {}
  std::string identifier_;
};

}  // namespace mw
