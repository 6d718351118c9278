// The looping timeline's EDL texts, read back the way mpv reads an EDL: every entry names its file
// with the path's byte length in front, so a path with any character in it (the EDL's own
// separators, a percent sign, a line break, letters of several bytes) names that file and no
// other; a group of passes lasts exactly as long as mpv reads its passes to be.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/LoopingTimeline.hpp"

namespace mw {
namespace {

struct Entry {
  std::string path;
  double start = 0, length = 0;
};

// Reads the entries after the header, each introduced by the separator; nothing when the text is
// not an EDL of length-prefixed entries.
std::optional<std::vector<Entry>> readEdl(const std::string& text, const std::string& header, char separator) {
  if (text.rfind(header, 0) != 0) return std::nullopt;
  size_t at = header.size();
  std::vector<Entry> entries;
  while (at < text.size()) {
    if (text[at] != separator || at + 1 >= text.size() || text[at + 1] != '%') return std::nullopt;
    const size_t close = text.find('%', at + 2);
    if (close == std::string::npos) return std::nullopt;
    const size_t bytes = std::stoul(text.substr(at + 2, close - at - 2));
    Entry entry;
    entry.path = text.substr(close + 1, bytes);
    if (entry.path.size() != bytes) return std::nullopt;
    size_t end = text.find(separator, close + 1 + bytes);
    if (end == std::string::npos) end = text.size();
    const std::string options = text.substr(close + 1 + bytes, end - close - 1 - bytes);
    const size_t start = options.find(",start="), length = options.find(",length=");
    if (start != 0 || length == std::string::npos) return std::nullopt;
    entry.start = std::strtod(options.c_str() + start + 7, nullptr);
    entry.length = std::strtod(options.c_str() + length + 8, nullptr);
    entries.push_back(entry);
    at = end;
  }
  return entries;
}

TEST(TimelineText, EveryEntryNamesTheClipWhateverItsPath) {
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"plain", "/proc/self/fd/7"},
      {"separators", "/clips/a;b,start=9,length=1;c.mp4"},
      {"percent signs", "/clips/%12%50% off.mp4"},
      {"line break", "/clips/two\nlines.mp4"},
      {"letters of several bytes", "/clips/\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.mp4"},
      {"edl header inside", "/clips/!no_chapters;edl://x"},
  };
  const LoopingTimeline::Pass pass{1.399, 2.5};
  for (const auto& c : cases) {
    const auto passes = readEdl(LoopingTimeline::passesText(c.path, pass, 3), "edl://!no_chapters", ';');
    ASSERT_TRUE(passes) << c.name;
    ASSERT_EQ(passes->size(), 3u) << c.name;
    const auto group = readEdl(LoopingTimeline::groupText(c.path, pass, 4), "# mpv EDL v0\n!no_chapters", '\n');
    ASSERT_TRUE(group) << c.name;
    ASSERT_EQ(group->size(), 4u) << c.name;
    for (const auto* entries : {&*passes, &*group}) {
      for (const Entry& entry : *entries) {
        EXPECT_EQ(entry.path, c.path) << c.name;
        EXPECT_DOUBLE_EQ(entry.start, 1.399) << c.name;
        EXPECT_DOUBLE_EQ(entry.length, 2.5) << c.name;
      }
    }
  }
}

TEST(TimelineText, AGroupLastsItsPassesAsMpvReadsThem) {
  struct Case {
    double passLength;
    int groups, passesPerGroup;
  } cases[] = {
      {1.0 / 30, 960, 900},      // a third of a microsecond cut off each pass: 0.3 ms a group
      {0.1000004, 960, 900},     // rounds down
      {0.1000006, 960, 900},     // rounds up
      {2.0, 160, 125},
      {86.4, 40, 25},
  };
  const std::string groupPath = "/proc/self/fd/9";
  for (const auto& c : cases) {
    const LoopingTimeline::Pass pass{0, c.passLength};
    const auto group = readEdl(LoopingTimeline::groupText("/proc/self/fd/8", pass, c.passesPerGroup),
                               "# mpv EDL v0\n!no_chapters", '\n');
    ASSERT_TRUE(group) << c.passLength;
    double held = 0;
    for (const Entry& entry : *group) held += entry.length;
    const auto timeline = readEdl(LoopingTimeline::groupsText(groupPath, pass, {c.groups, c.passesPerGroup}),
                                  "edl://!no_chapters", ';');
    ASSERT_TRUE(timeline) << c.passLength;
    ASSERT_EQ(timeline->size(), size_t(c.groups)) << c.passLength;
    for (const Entry& entry : *timeline) {
      EXPECT_EQ(entry.path, groupPath);
      EXPECT_EQ(entry.start, 0);
      // To the microsecond the text holds: a group cut shorter drops its last frame at every
      // seam, a longer one shows black after it.
      EXPECT_NEAR(entry.length, held, 1.5e-6) << c.passLength;
    }
  }
}

}  // namespace
}  // namespace mw
