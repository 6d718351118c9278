// Published clip discovery in the shared folder: newest wins, the tie-breaks between extensions,
// the strictly-later rule, files that are not candidates, and attributes that cannot be read.
#include <cerrno>
#include <set>

#include "ResolutionFixture.hpp"

using namespace mw;
using namespace mw::test;

namespace {

struct DatedFile {
  const char* ext;
  double modified;
};

class PublishedClip : public ResolutionTest {
 protected:
  // Publishes the files into a fresh shared folder that the search then uses; answers the paths
  // of those whose extension is among `chosen`.
  std::set<std::string> publishRound(const TempDir& round, const std::vector<DatedFile>& files,
                                     const std::set<std::string>& chosen) {
    std::string folder = round.path() + "/Shared";
    Access::sharedClipFolder() = folder;
    std::set<std::string> paths;
    for (auto& f : files) {
      std::string path = publish(folder, f.ext, f.modified);
      if (chosen.count(f.ext)) paths.insert(path);
    }
    return paths;
  }

  // A round of files in which the file manager `Manager` fails for those of the case's chosen
  // extensions: the search answers the file of the expected extension (nullptr: nothing, and
  // nothing logged), and logs no line for the failure.
  struct FaultCase {
    const char* name;
    std::vector<DatedFile> files;
    std::set<std::string> chosen;  // extensions
    const char* expected;
  };
  template <typename Manager>
  void expectNewestDespite(const std::vector<FaultCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      TempDir round;
      auto paths = publishRound(round, c.files, c.chosen);
      const std::string folder = Access::sharedClipFolder();
      PlatformTesting::replaceDefaultFileManager(std::make_shared<Manager>(paths));
      expectPublishedClip(Access::newestPublishedClip, c.expected ? folder + "/current." + c.expected : "",
                          "no line for the failure");
    }
  }
};

TEST_F(PublishedClip, NewestWinsAndEqualDatesKeepTheEarlierExtension) {
  struct Case {
    const char* name;
    std::vector<DatedFile> files;
    const char* expected;
  } cases[] = {
      {"only mp4", {{"mp4", kMinutes(0)}}, "mp4"},
      {"later m4v beats earlier mov", {{"mov", kMinutes(0)}, {"m4v", kMinutes(5)}}, "m4v"},
      {"later mov beats earlier mp4", {{"mov", kMinutes(5)}, {"mp4", kMinutes(0)}}, "mov"},
      {"equal dates: mov beats mp4 and m4v", {{"mov", kMinutes(0)}, {"mp4", kMinutes(0)}, {"m4v", kMinutes(0)}}, "mov"},
      {"equal dates: mp4 beats m4v", {{"mp4", kMinutes(0)}, {"m4v", kMinutes(0)}}, "mp4"},
      {"a microsecond later is later", {{"mov", kMinutes(0)}, {"mp4", kMinutes(0) + 0.000001}}, "mp4"},
      {"dates before 1970 take part", {{"mov", -86400.0}, {"mp4", -90000.0}}, "mov"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir round;
    std::string folder = round.path() + "/Shared";
    Access::sharedClipFolder() = folder;
    for (auto& f : c.files) publish(folder, f.ext, f.modified);
    expectPublishedClip(Access::newestPublishedClip, folder + "/current." + c.expected);
  }
}

TEST_F(PublishedClip, OnlyCurrentWithTheThreeExtensionsIsConsidered) {
  for (const char* name : {"current", "current.MOV", "current.mkv", "current.mp4.part", "Current.mp4",
                           "current.mp4 ", "old/current.mp4", "xcurrent.mov"})
    writeFile(shared + "/" + name, "not a candidate");
  LogCapture capture;
  EXPECT_FALSE(Access::newestPublishedClip());
  EXPECT_FALSE(Access::resolvedClipURL());
  EXPECT_TRUE(saverLines(capture).empty());
}

TEST_F(PublishedClip, NothingPublishedAnswersNothingSilently) {
  LogCapture capture;
  EXPECT_FALSE(Access::newestPublishedClip());
  EXPECT_TRUE(saverLines(capture).empty());
  EXPECT_FALSE(std::filesystem::exists(shared)) << "the search must not create its folders";
}

TEST_F(PublishedClip, ReplacedClipIsFoundByTheNextCall) {
  std::string mov = publish(shared, "mov", kMinutes(0));
  EXPECT_EQ(Access::newestPublishedClip()->path(), mov);
  std::string m4v = publish(shared, "m4v", kMinutes(10));
  EXPECT_EQ(Access::newestPublishedClip()->path(), m4v);
  std::filesystem::remove(m4v);
  EXPECT_EQ(Access::newestPublishedClip()->path(), mov);
}

// A file manager whose attribute reads fail for chosen paths, as a file on a broken network
// mount would; everything else is the real file system.
class FailingAttributes : public NSFileManager {
 public:
  explicit FailingAttributes(std::set<std::string> failing) : failing_(std::move(failing)) {}
  std::optional<NSFileAttributes> attributesOfItemAtPath(const std::string& path, int* error) const override {
    if (failing_.count(path)) {
      if (error) *error = EIO;
      return std::nullopt;
    }
    return NSFileManager::attributesOfItemAtPath(path, error);
  }

 private:
  std::set<std::string> failing_;
};

// Attributes that read, but hold no modification date.
class UndatedAttributes : public NSFileManager {
 public:
  std::optional<NSFileAttributes> attributesOfItemAtPath(const std::string& path, int* error) const override {
    auto a = NSFileManager::attributesOfItemAtPath(path, error);
    if (a) a->modificationDate.reset();
    return a;
  }
};

TEST_F(PublishedClip, UnreadableAttributesCountAsTheDistantPast) {
  // The chosen extensions are those whose attributes fail.
  expectNewestDespite<FailingAttributes>({
      {"the only candidate still wins", {{"mp4", kMinutes(0)}}, {"mp4"}, "mp4"},
      {"a dated candidate beats it though scanned later", {{"mov", kMinutes(0)}, {"m4v", kMinutes(0)}}, {"mov"}, "m4v"},
      {"between two undated the first scanned stays", {{"mp4", kMinutes(9)}, {"m4v", kMinutes(0)}}, {"mp4", "m4v"}, "mp4"},
  });
}

// A file manager that calls chosen files unreadable, as their modes would for another user (the
// suites may run as root, who reads everything).
class UnreadableFiles : public NSFileManager {
 public:
  explicit UnreadableFiles(std::set<std::string> unreadable) : unreadable_(std::move(unreadable)) {}
  bool isReadableFileAtPath(const std::string& path) const override {
    return !unreadable_.count(path) && NSFileManager::isReadableFileAtPath(path);
  }

 private:
  std::set<std::string> unreadable_;
};

TEST_F(PublishedClip, UnreadableFilesNeverWinAndHideNoOlderOne) {
  // The chosen extensions are those of the unreadable files.
  expectNewestDespite<UnreadableFiles>({
      {"the newest unreadable: the next newest", {{"mov", kMinutes(0)}, {"mp4", kMinutes(9)}, {"m4v", kMinutes(5)}}, {"mp4"}, "m4v"},
      {"equal dates, the first unreadable: the next of them", {{"mov", kMinutes(5)}, {"mp4", kMinutes(5)}, {"m4v", kMinutes(0)}}, {"mov"}, "mp4"},
      {"an unreadable older file changes nothing", {{"mov", kMinutes(0)}, {"mp4", kMinutes(9)}}, {"mov"}, "mp4"},
      {"every file unreadable", {{"mov", kMinutes(0)}, {"m4v", kMinutes(9)}}, {"mov", "m4v"}, nullptr},
  });
}

TEST_F(PublishedClip, AttributesWithoutADateCountAsTheDistantPast) {
  publish(shared, "mov", kMinutes(0));
  publish(shared, "mp4", kMinutes(20));
  PlatformTesting::replaceDefaultFileManager(std::make_shared<UndatedAttributes>());
  auto url = Access::newestPublishedClip();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), shared + "/current.mov");
}

}  // namespace
