#include "UniformTypeIdentifiers/UTType.hpp"

#include <QMimeDatabase>
#include <QMimeType>
#include <algorithm>

namespace mw {

namespace {

// Every video/* type of the MIME database, except the text formats filed under video (playlists
// such as video/vnd.mpegurl), which name other files rather than hold video.
std::vector<std::string> allVideoMimeTypes() {
  QMimeDatabase db;
  std::vector<std::string> names;
  for (const QMimeType& type : db.allMimeTypes()) {
    if (!type.name().startsWith(QLatin1String("video/"))) continue;
    if (type.inherits(QStringLiteral("text/plain"))) continue;
    names.push_back(type.name().toStdString());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The type and every type the database files under it (video/3gpp under video/mp4).
std::vector<std::string> typeAndDescendants(const QString& base) {
  QMimeDatabase db;
  std::vector<std::string> names{base.toStdString()};
  for (const QMimeType& type : db.allMimeTypes())
    if (type.name() != base && type.inherits(base)) names.push_back(type.name().toStdString());
  std::sort(names.begin() + 1, names.end());
  return names;
}

}  // namespace

UTType UTType::movie() { return UTType("public.movie"); }
UTType UTType::video() { return UTType("public.video"); }
UTType UTType::mpeg4Movie() { return UTType("public.mpeg-4"); }
UTType UTType::quickTimeMovie() { return UTType("com.apple.quicktime-movie"); }

std::vector<std::string> UTType::mimeTypes() const {
  if (identifier_ == "public.movie" || identifier_ == "public.video") return allVideoMimeTypes();
  if (identifier_ == "public.mpeg-4") return typeAndDescendants(QStringLiteral("video/mp4"));
  if (identifier_ == "com.apple.quicktime-movie") return typeAndDescendants(QStringLiteral("video/quicktime"));
  return {};
}

std::vector<std::string> UTType::filePatterns() const {
  QMimeDatabase db;
  std::vector<std::string> patterns;
  for (const auto& name : mimeTypes()) {
    QMimeType type = db.mimeTypeForName(QString::fromStdString(name));
    for (const QString& glob : type.globPatterns()) {
      // Only plain "*.ext" globs: the odd shapes some types list mean nothing in a file dialog.
      if (!glob.startsWith(QLatin1String("*.")) || glob.size() < 3 || glob.contains(QLatin1Char('['))) continue;
      std::string pattern = glob.toStdString();
      if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) patterns.push_back(pattern);
    }
  }
  return patterns;
}

bool UTType::conformsFile(const std::string& path) const {
  QMimeDatabase db;
  QMimeType type = db.mimeTypeForFile(QString::fromStdString(path));
  if (!type.isValid()) return false;
  for (const auto& name : mimeTypes()) {
    QString wanted = QString::fromStdString(name);
    if (type.name() == wanted || type.inherits(wanted)) return true;
  }
  return false;
}

}  // namespace mw
