// Preferences files as QSettings wrote them, which is what every file written before the store
// wrote INI itself holds: each value reads the same through the store, and what the store writes
// is the file QSettings writes, which QSettings reads back the same. QSettings is only the oracle
// here; the store does not use it.
#include <QSettings>

#include "StoreFixture.hpp"

using namespace mw;
using namespace mw::test;

namespace {

class QSettingsFile : public StoreTest {
 protected:
  // QSettings keeps the files it parsed in this process: each read is of a path it never saw.
  std::string readByQSettings(const std::string& bytes, const std::string& key) {
    std::string path = tmp.write("oracle/" + std::to_string(++reads_) + ".ini", bytes);
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    return settings.value(QString::fromStdString(key)).toString().toStdString();
  }
  std::string writtenByQSettings(const std::string& value) {
    std::string path = tmp.path() + "/oracle/written-" + std::to_string(++reads_) + ".ini";
    {
      QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
      settings.setValue(kKey, QString::fromStdString(value));
      settings.setValue("Other/x", "1");
    }
    return read(path);
  }

 private:
  int reads_ = 0;
};

TEST_F(QSettingsFile, ValuesReadAndWriteAsQSettingsDoes) {
  const std::string values[] = {
      "/videos/a.mp4",
      "",
      "/with a line\nbreak.mp4",
      "/carriage\rreturn\ttab\vand\f\a\b.mov",
      "/a, b and c.mp4",
      "/semi;colon=equals[General].mp4",
      "  leading and trailing spaces  ",
      "\"quoted\".mp4",
      "/back\\slash\\n.m4v",
      "@Variant(not really)",
      "@ByteArray(nor this)",
      "@String(x)",
      "#not a comment",
      std::string("/nul\0" "1f\x01" "F\x1f" "x.mp4", 15),
      std::string("@nul\0;and, more", 16),
      "/\u00c9t\u00e9 \u00e0 la plage \u2014 \u00fc \U0001F600.mov",
      "/" + std::string(64 * 1024, 'x') + ".mp4",
  };
  tmp.mkdir("oracle");
  for (const auto& value : values) {
    SCOPED_TRACE(value.substr(0, 60));
    const std::string theirs = writtenByQSettings(value);
    std::filesystem::create_directories(folder());
    tmp.write(std::string("config/saverhost/") + kModule + ".ini", theirs);
    auto reader = open();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->stringForKey(kKey), value);
    EXPECT_EQ(reader->stringForKey("Other/x"), "1");

    std::filesystem::remove(file());
    auto writer = open();
    writer->setObject(value, kKey);
    writer->setObject("1", "Other/x");
    ASSERT_TRUE(writer->synchronize());
    const std::string ours = read(file());
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(readByQSettings(ours, kKey), value);
  }
}

}  // namespace
