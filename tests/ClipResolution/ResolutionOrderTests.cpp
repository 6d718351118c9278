// Clip resolution order: the picked clip, then the published clip, then the bundled sample, with
// the lines each step writes, and the stored pick left as it was.
#include "ResolutionFixture.hpp"

using namespace mw;
using namespace mw::test;

namespace {

// Resolves the clip against real files in temporary folders and compares the returned URL, the
// exact log lines and the stored pick. The first test walks a table saying which sources exist and
// which must win; the others cover a stale pick, a changed pick, a store that cannot open and a
// path kept verbatim. Files and the stored pick have to be in place before the resolving call, and
// where lines are compared the capture starts after that setup, so the setup's own output stays
// out of the comparison.
enum class Pick { None, Empty, Readable, Missing, SpacesAndAccents, LineBreakInName };
enum class Source { Picked, Published, Sample, Nothing };

// The first fields say what is put on disk and in the store; expected names the source whose path
// and log line must come back.
struct OrderCase {
  const char* name;
  Pick pick;
  bool published;
  bool sample;
  Source expected;
};

class ResolutionOrder : public ResolutionTest {};

TEST_F(ResolutionOrder, FirstSourceThatAnswersWinsAndLaterOnesStaySilent) {
  const OrderCase cases[] = {
      {"readable pick beats a newer published clip", Pick::Readable, true, true, Source::Picked},
      {"readable pick with nothing else", Pick::Readable, false, false, Source::Picked},
      {"pick with spaces and accents", Pick::SpacesAndAccents, true, true, Source::Picked},
      {"pick with a line break in its name", Pick::LineBreakInName, true, true, Source::Picked},
      {"nothing picked, published clip", Pick::None, true, true, Source::Published},
      {"empty pick acts like none", Pick::Empty, true, true, Source::Published},
      {"missing pick falls back to published", Pick::Missing, true, true, Source::Published},
      {"missing pick, no published, sample", Pick::Missing, false, true, Source::Sample},
      {"nothing picked or published, sample", Pick::None, false, true, Source::Sample},
      {"empty pick, no published, sample", Pick::Empty, false, true, Source::Sample},
      {"nothing at all", Pick::None, false, false, Source::Nothing},
      {"missing pick and nothing else", Pick::Missing, false, false, Source::Nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder, configuration home, shared folder and bundle path per row keep one row's
    // pick or clip from answering for the next.
    TempDir round;
    ScopedEnv config("XDG_CONFIG_HOME", round.path() + "/config");
    Access::sharedClipFolder() = round.path() + "/Shared";
    std::string sampleBundle = round.path() + "/Round.saver";
    PlatformTesting::setClassBundlePath("MirawallSaverView", sampleBundle);

    std::string picked;
    switch (c.pick) {
      case Pick::None: break;
      case Pick::Empty: pick(""); break;
      case Pick::Readable: picked = writeFile(round.path() + "/Picked/clip.mp4", "picked"); break;
      // The path is named but no file is written, so the store ends up pointing at nothing.
      case Pick::Missing: picked = round.path() + "/Picked/gone.mp4"; break;
      case Pick::SpacesAndAccents:
        picked = writeFile(round.path() + "/My Clips/\u00c9t\u00e9 \u00e0 la plage \u2014 \u00fc.mov", "picked");
        break;
      case Pick::LineBreakInName: picked = writeFile(round.path() + "/Picked/two\nlines.mp4", "picked"); break;
    }
    // None and Empty both leave picked empty and skip this block; Empty has already stored its
    // empty string in the switch.
    if (!picked.empty()) {
      setModificationTime(picked, kMinutes(0));
      pick(picked);
    }
    // Half an hour newer than the pick, so a resolver that compared dates would fail the first
    // row.
    std::string published = c.published ? publish(round.path() + "/Shared", "mp4", kMinutes(30)) : "";
    std::string sample = c.sample ? writeFile(sampleBundle + "/Contents/Resources/sample.mp4", "sample") : "";

    LogCapture capture;
    auto url = Access::resolvedClipURL();
    auto lines = saverLines(capture);

    std::vector<std::string> expectedLines;
    // The pick is tried first, so its complaint precedes the line of the source that answers. With
    // no other source it is the whole expected log.
    if (c.pick == Pick::Missing) expectedLines.push_back(unreadableLine(picked));
    std::string expectedPath;
    switch (c.expected) {
      case Source::Picked: {
        expectedPath = picked;
        // The log and the URL part here: for "two\nlines.mp4" the log must show a backslash and an
        // n, while expectedPath keeps the real line break.
        std::string shown = picked;
        // The log keeps each message on one line.
        if (auto at = shown.find('\n'); at != std::string::npos) shown.replace(at, 1, "\\n");
        expectedLines.push_back(kPicked + shown);
        break;
      }
      case Source::Published:
        expectedPath = published;
        expectedLines.push_back(kPublished + published);
        break;
      case Source::Sample:
        expectedPath = sample;
        expectedLines.push_back(kSample);
        break;
      case Source::Nothing: break;
    }
    if (c.expected == Source::Nothing) {
      EXPECT_FALSE(url);
    } else {
      // Guards the dereference below. A failed ASSERT leaves the whole test, so the remaining rows
      // do not run.
      ASSERT_TRUE(url);
      EXPECT_EQ(url->path(), expectedPath);
    }
    // Comparing whole vectors also catches an extra line from a source that should have stayed
    // silent.
    EXPECT_EQ(lines, expectedLines);
    // Resolution never rewrites or removes the pick, even one whose file is gone.
    if (c.pick == Pick::None) {
      EXPECT_FALSE(storedPick());
    } else {
      // An empty pick must still be stored as an empty string, which differs from having no value
      // at all.
      EXPECT_EQ(storedPick(), c.pick == Pick::Empty ? std::string() : picked);
    }
  }
}

TEST_F(ResolutionOrder, StalePickIsReportedAgainAtEveryResolution) {
  std::string gone = tmp.path() + "/Picked/deleted.mov";
  writeFile(gone, "picked");
  pick(gone);
  // The file existed when it was picked and goes afterwards, which is what makes the pick stale.
  std::filesystem::remove(gone);
  std::string sample = addSample("mp4");

  LogCapture capture;
  auto first = Access::resolvedClipURL();
  auto second = Access::resolvedClipURL();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->path(), sample);
  EXPECT_EQ(second->path(), sample);
  // The same pair appears twice: a resolver that remembered the first failure would drop the third
  // line.
  EXPECT_EQ(saverLines(capture),
            (std::vector<std::string>{unreadableLine(gone), kSample, unreadableLine(gone), kSample}));
}

TEST_F(ResolutionOrder, NewPickIsSeenByTheNextResolution) {
  std::string published = publish(shared, "mov", kMinutes(0));
  EXPECT_EQ(Access::resolvedClipURL()->path(), published);
  std::string picked = writeFile(tmp.path() + "/Picked/new.m4v", "picked");
  pick(picked);
  EXPECT_EQ(Access::resolvedClipURL()->path(), picked);
  // Clearing the key goes straight to the store, so the last check shows that the earlier pick was
  // not cached.
  auto store = Access::moduleDefaults();
  store->removeObjectForKey("CustomClipPath");
  store->synchronize();
  EXPECT_EQ(Access::resolvedClipURL()->path(), published);
}

TEST_F(ResolutionOrder, StoreThatCannotOpenMeansNothingPicked) {
  std::string published = publish(shared, "mp4", kMinutes(0));
  // A regular file where the configuration folder should be: no store can be made under it.
  std::string blocker = tmp.write("not-a-folder", "x");
  ScopedEnv config("XDG_CONFIG_HOME", blocker + "/config");
  // Confirms the setup worked; otherwise the published clip could win merely because nothing had
  // been picked.
  ASSERT_FALSE(Access::moduleDefaults());

  expectPublishedClip(Access::resolvedClipURL, published);
}

TEST_F(ResolutionOrder, PickedPathIsUsedExactlyAsStored) {
  // Not standardised: the doubled slash and the dot stay, and the text is not percent-encoded.
  std::string file = writeFile(tmp.path() + "/Picked/a b%20c.mp4", "picked");
  // Names the same file as above through "/.//", so it is readable, yet any clean-up of the path
  // would change the text.
  std::string stored = tmp.path() + "/Picked/.//a b%20c.mp4";
  pick(stored);
  LogCapture capture;
  // Asks for the picked clip directly, without the fallbacks, so the one expected line is the
  // pick's own.
  auto url = Access::customClipURL();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), stored);
  EXPECT_EQ(saverLines(capture), std::vector<std::string>{kPicked + stored});
}

}  // namespace
