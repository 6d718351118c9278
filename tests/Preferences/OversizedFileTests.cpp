// A preferences file far larger than any the store writes: it is not parsed (it is damage, not
// settings, and could be gigabytes), reads as empty, and is kept aside, as a damaged
// file is, before the first write, which starts the file afresh. A file of the largest size still
// parsed reads as ever.
#include "Foundation/IniFile.hpp"
#include "StoreFixture.hpp"

using namespace mw;
using namespace mw::test;

namespace {

// A sound INI file of at least `size` bytes that holds the pick first, then filler keys.
std::string fileOfSize(size_t size) {
  std::string bytes = std::string("[General]\n") + kKey + "=/videos/a.mp4\n";
  for (int i = 0; bytes.size() < size; ++i) bytes += "k" + std::to_string(i) + "=v\n";
  return bytes.substr(0, size - 1) + "\n";
}

class OversizedFile : public StoreTest {};

TEST_F(OversizedFile, IsNotParsedAndIsKeptAsideBeforeTheFirstWrite) {
  std::string bytes = fileOfSize(IniFile::kLargestFile + 1);
  std::string path = tmp.write(std::string("config/saverhost/") + kModule + ".ini", bytes);
  LogCapture capture;
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->stringForKey(kKey));
  EXPECT_FALSE(store->stringForKey("k1"));
  EXPECT_TRUE(store->synchronize()) << "nothing was written, so nothing failed";
  EXPECT_EQ(read(path), bytes) << "opening and reading change nothing";
  EXPECT_TRUE(saverLines(capture).empty());

  LogCapture writing;
  store->setObject("/videos/new.mp4", kKey);
  EXPECT_TRUE(store->synchronize());
  auto copies = copiesBeside();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read(copies[0]), bytes);
  EXPECT_EQ(mode(copies[0]), 0600u);
  EXPECT_EQ(saverLines(writing),
            std::vector<std::string>{"saverhost: preferences file " + path + " is " + std::to_string(bytes.size()) +
                                     " bytes, more than a preferences file holds, so it was not read; kept it as " +
                                     copies[0]});
  // Started afresh: the new value alone, none of the old file's.
  auto reader = open();
  EXPECT_EQ(reader->stringForKey(kKey), "/videos/new.mp4");
  EXPECT_FALSE(reader->stringForKey("k1"));
  EXPECT_LT(read(path).size(), 100u) << read(path).substr(0, 200);
}

TEST_F(OversizedFile, AFileOfTheLargestSizeParsedStillReads) {
  std::string bytes = fileOfSize(IniFile::kLargestFile);
  ASSERT_EQ(bytes.size(), IniFile::kLargestFile);
  tmp.write(std::string("config/saverhost/") + kModule + ".ini", bytes);
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->stringForKey(kKey), "/videos/a.mp4");
  EXPECT_EQ(store->stringForKey("k1"), "v");
}

}  // namespace
