// Every place that names a version of Qt or mpv names it as the mark of a workaround for that
// version, "Workaround(Qt 6.4): why", in code, build files, scripts and documents alike, so that
// one `git grep -n "Workaround("` finds them all when a library is upgraded.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "InstallSupport.hpp"

namespace mw::test {
namespace {

bool isText(const std::string& bytes) { return bytes.find('\0') == std::string::npos; }

// "file:line: text" of each version named without the mark in front of it.
std::vector<std::string> unmarkedVersions(const std::string& path, const std::string& relative) {
  // A measurement ("mpv 12.1 ms", "mpv 29.2 to 29.6 frames/s") is no version.
  static const std::regex version(R"(\b(Qt|mpv|libmpv) [0-9]+\.[0-9]+(?![0-9.]*\s*(ms|s\b|frames|fps|%|MB|cores|to\b)))");
  static const std::string mark = "Workaround(";
  std::vector<std::string> found;
  const std::string text = readText(path);
  if (!isText(text)) return found;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    for (auto m = std::sregex_iterator(line.begin(), line.end(), version); m != std::sregex_iterator(); ++m) {
      const auto at = static_cast<size_t>(m->position(0));
      if (at < mark.size() || line.compare(at - mark.size(), mark.size(), mark) != 0)
        found.push_back(relative + ":" + std::to_string(number) + ": " + line);
    }
  }
  return found;
}

TEST(WorkaroundMarks, EveryVersionOfQtOrMpvNamedIsAMark) {
  namespace fs = std::filesystem;
  const fs::path root = MW_SOURCE_DIR;
  ASSERT_TRUE(fs::exists(root / "Platform" / "CMakeLists.txt")) << "no source tree at " << root;
  std::vector<std::string> unmarked;
  for (const char* top : {"Platform", "Host", "Sources", "tests", "bench", "cmake", "scripts", "docs", "data", "Resources"}) {
    if (!fs::is_directory(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top, fs::directory_options::skip_permission_denied)) {
      if (!entry.is_regular_file() || entry.file_size() > 1'000'000) continue;
      for (auto& u : unmarkedVersions(entry.path().string(), fs::relative(entry.path(), root).string()))
        unmarked.push_back(u);
    }
  }
  for (const char* file : {"README.md", "CMakeLists.txt", "CMakePresets.json"}) {
    for (auto& u : unmarkedVersions((root / file).string(), file)) unmarked.push_back(u);
  }
  std::string listed;
  for (const auto& u : unmarked) listed += u + "\n";
  EXPECT_TRUE(unmarked.empty()) << "named without the Workaround( mark:\n" << listed;
}

}  // namespace
}  // namespace mw::test
