// Fuzz target for the two parsers that read what a user or a bundle hands the host: the command
// line (with $XSCREENSAVER_WINDOW) and INI files (Info.ini, the preferences). Built only with
// clang (-fsanitize=fuzzer); the first byte of an input picks the parser. Run:
// fuzz_host_input -max_total_time=60
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommandLine.hpp"
#include "Foundation/IniFile.hpp"
#include "Foundation/NSBundle.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void fuzzCommandLine(const std::string& text) {
  // Arguments are separated by NUL bytes, as in /proc/<pid>/cmdline; the first is the window
  // variable ("" for none).
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == '\0') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(current);
  std::string window = parts.front();
  std::vector<std::string> args(parts.begin() + 1, parts.end());
  auto result = mw::host::parseCommandLine(args, window.empty() ? nullptr : window.c_str());
  if (!result.options) {
    check(!result.error.empty());
    return;
  }
  const auto& o = *result.options;
  if (o.mode == mw::host::HostMode::Window) check(o.width >= 1 && o.width <= 16384 && o.height >= 1 && o.height <= 16384);
  if (o.mode == mw::host::HostMode::ForeignWindow) check(o.windowId != 0);
  if (o.mode == mw::host::HostMode::Post) check(!o.postName.empty());
  if (o.stopAfterSeconds) check(std::isfinite(*o.stopAfterSeconds) && *o.stopAfterSeconds >= 0);
}

void fuzzBundleInfo(const std::string& text) {
  // Every byte is kept: a file parsed and written again unchanged is the same file.
  mw::IniFile file = mw::IniFile::parse(text);
  check(file.bytes() == text);
  if (!file.isDamaged()) {
    // A value written reads back, and every other value reads as before.
    auto before = file.texts();
    file.setText("fuzz section", "fuzz key", "fuzz value");
    mw::IniFile again = mw::IniFile::parse(file.bytes());
    check(!again.isDamaged() && again.text("fuzz section", "fuzz key") == "fuzz value");
    auto after = again.texts();
    after.erase({"fuzz section", "fuzz key"});
    before.erase({"fuzz section", "fuzz key"});
    check(after == before);
  }
  // A key or a value may hold any character, a line break too, through its escapes; each is
  // still one key, filed under its section.
  auto info = mw::parseBundleInfo(text);
  check(info.has_value() == !file.isDamaged());
  if (!info) return;
  for (const auto& [key, value] : *info) check(key.find('.') != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    fuzzBundleInfo(text);
  } else {
    fuzzCommandLine(text);
  }
  return 0;
}
