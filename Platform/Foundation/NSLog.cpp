#include "NSLog.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Foundation/NSProcessInfo.hpp"

namespace mw {

namespace {

// The process and thread ids of the line, asked of the kernel once per thread rather than twice a
// line; a fork makes every thread ask again (the child's ids are new).
std::atomic<unsigned> forkGeneration{1};

struct LineIds {
  unsigned generation = 0;
  int pid = 0;
  long tid = 0;
};

const LineIds& lineIds() {
  static const bool watchingForks =
      pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1, std::memory_order_relaxed); }) == 0;
  thread_local LineIds ids;
  const unsigned now = watchingForks ? forkGeneration.load(std::memory_order_relaxed) : ids.generation + 1;
  if (ids.generation != now) ids = LineIds{now, static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid))};
  return ids;
}

// One conversion of a format, as far as the formatter takes it apart.
struct Directive {
  std::string flags;
  std::string width, precision;  // digits; precision empty without a '.'
  bool hasPrecision = false;
  std::string length;  // "", "hh", "h", "l", "ll", "q", "z", "j", "t" or "L"
  char conversion = 0;
};

bool isIntegerConversion(char c) { return std::string_view("diouxXcDUO").find(c) != std::string_view::npos; }
bool isFloatingConversion(char c) { return std::string_view("fFeEgGaA").find(c) != std::string_view::npos; }

// Widths and precisions of up to three digits: enough for any log line, and what they print
// always fits the buffer below.
constexpr size_t kMaxDigits = 3;

// Whether the directive is one the arguments can fill and snprintf defines: a floating conversion
// takes a double, so no length but "l" (which changes nothing there); "L" would make snprintf read
// a long double that was never passed. An integer conversion takes any integer length (it is
// printed as long long). "#" only where it means something (octal, hex, floating), "0" not with
// characters, and no length on strings.
bool supported(const Directive& d) {
  if (d.width.size() > kMaxDigits || d.precision.size() > kMaxDigits) return false;
  const char c = d.conversion;
  if (c == '@' || c == 's') return d.length.empty();
  if (isFloatingConversion(c)) return d.length.empty() || d.length == "l";
  if (!isIntegerConversion(c) || d.length == "L") return false;
  if (d.flags.find('#') != std::string::npos && std::string_view("oxXO").find(c) == std::string_view::npos) return false;
  if (c == 'c' && (d.flags.find('0') != std::string::npos || d.hasPrecision)) return false;
  return true;
}

std::string formatNumber(const Directive& d, const NSLogArgument& arg) {
  char buf[2 * kMaxDigits * 10 + 1024];
  double f = 0;
  long long i = 0;
  if (auto p = std::get_if<double>(&arg)) {
    f = *p;
    // Converting a double outside the range of long long is undefined: it saturates instead.
    if (std::isnan(*p))
      i = 0;
    else if (*p >= 9.2233720368547758e18)
      i = LLONG_MAX;
    else if (*p <= -9.2233720368547758e18)
      i = LLONG_MIN;
    else
      i = static_cast<long long>(*p);
  } else if (auto q = std::get_if<long long>(&arg)) {
    f = static_cast<double>(*q);
    i = *q;
  } else {
    return std::get<std::string>(arg);
  }
  std::string spec = "%" + d.flags + d.width + (d.hasPrecision ? "." + d.precision : std::string());
  int n;
  if (isFloatingConversion(d.conversion)) {
    n = std::snprintf(buf, sizeof buf, (spec + d.conversion).c_str(), f);
  } else if (d.conversion == 'c') {
    n = std::snprintf(buf, sizeof buf, (spec + 'c').c_str(), static_cast<int>(static_cast<unsigned char>(i)));
  } else {
    const char c = d.conversion;
    spec += "ll";
    spec += (c == 'i' || c == 'D') ? 'd' : (c == 'U') ? 'u' : (c == 'O') ? 'o' : c;
    n = std::snprintf(buf, sizeof buf, spec.c_str(), i);
  }
  return n < 0 ? std::string() : std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

// A message is one line: a line break or other control character inside a value (a path may hold
// any byte but "/" and NUL) is written escaped, so it cannot end the line or fake the next one.
std::string escapeControls(const std::string& message) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(message.size());
  for (unsigned char c : message) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string NSLogFormat(std::string_view format, const std::vector<NSLogArgument>& arguments) {
  std::string out;
  size_t next = 0;
  auto take = [&]() -> const NSLogArgument* {
    return next < arguments.size() ? &arguments[next++] : nullptr;
  };
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Parse flags, width, precision, length and conversion; anything but a supported conversion
    // (%n, %*d, %Lf, %#d ...) is printed as it stands and takes no argument, so a format can never
    // make the formatter write through, read a stray argument, or read one of another type.
    Directive d;
    size_t j = i + 1;
    auto from = [&](std::string_view set) {
      size_t start = j;
      while (j < format.size() && set.find(format[j]) != std::string_view::npos) ++j;
      return std::string(format.substr(start, j - start));
    };
    d.flags = from("-+ #0");
    d.width = from("0123456789");
    if (j < format.size() && format[j] == '.') {
      ++j;
      d.hasPrecision = true;
      d.precision = from("0123456789");
    }
    d.length = from("hlqLzjt");
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    d.conversion = format[j];
    static const char* const kLengths[] = {"", "hh", "h", "l", "ll", "q", "z", "j", "t", "L"};
    const bool known = std::any_of(std::begin(kLengths), std::end(kLengths), [&](const char* l) { return d.length == l; });
    if (!known || !supported(d)) {
      out.append(format.substr(i, j - i + 1));
      i = j;
      continue;
    }
    const NSLogArgument* arg = take();
    if (!arg) {
      out += "(null)";
    } else if (d.conversion == '@' || d.conversion == 's') {
      if (auto s = std::get_if<std::string>(arg))
        out += *s;
      else
        out += formatNumber(Directive{"", "", "", false, "", 'g'}, *arg);
    } else {
      out += formatNumber(d, *arg);
    }
    i = j;
  }
  return out;
}

void NSLogv(std::string_view format, const std::vector<NSLogArgument>& arguments) {
  static const std::string name = NSProcessInfo::processName();
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  char prefix[400];
  const LineIds& ids = lineIds();
  std::snprintf(prefix, sizeof prefix, "%s.%03lld %s[%d:%ld] ", stamp, static_cast<long long>(ms),
                name.c_str(), ids.pid, ids.tid);
  std::string line = prefix + escapeControls(NSLogFormat(format, arguments)) + "\n";
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace mw
