#include "NSLog.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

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

std::string formatNumber(const std::string& directive, const NSLogArgument& arg) {
  char buf[128];
  char conv = directive.back();
  bool floating = conv == 'f' || conv == 'F' || conv == 'e' || conv == 'E' || conv == 'g' ||
                  conv == 'G' || conv == 'a' || conv == 'A';
  double d = 0;
  long long i = 0;
  if (auto p = std::get_if<double>(&arg)) {
    d = *p;
    i = static_cast<long long>(*p);
  } else if (auto q = std::get_if<long long>(&arg)) {
    d = static_cast<double>(*q);
    i = *q;
  } else {
    return std::get<std::string>(arg);
  }
  if (floating) {
    std::snprintf(buf, sizeof buf, directive.c_str(), d);
  } else {
    // Normalise any length modifier to "ll" so the argument type always matches.
    std::string s = directive.substr(0, directive.size() - 1);
    while (!s.empty() && (s.back() == 'l' || s.back() == 'h' || s.back() == 'z' ||
                          s.back() == 'j' || s.back() == 't' || s.back() == 'q'))
      s.pop_back();
    s += "ll";
    s += (conv == 'i' || conv == 'D') ? 'd' : (conv == 'U') ? 'u' : (conv == 'O') ? 'o' : conv;
    if (conv == 'c') {
      buf[0] = static_cast<char>(i);
      buf[1] = 0;
    } else {
      std::snprintf(buf, sizeof buf, s.c_str(), i);
    }
  }
  return buf;
}

std::string processName() {
  char buf[256] = {0};
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("?");
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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
    size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ #0123456789.lhqLzjt").find(format[j]) !=
                                    std::string_view::npos)
      ++j;
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    // Only the conversions below take an argument; anything else (%n, %*d, ...) is printed as it
    // stands, so a format can never make the formatter write through or read a stray argument.
    if (std::string_view("@sdiouxXcfFeEgGaADUO").find(format[j]) == std::string_view::npos) {
      out.append(format.substr(i, j - i + 1));
      i = j;
      continue;
    }
    std::string directive(format.substr(i, j - i + 1));
    const NSLogArgument* arg = take();
    if (!arg) {
      out += "(null)";
    } else if (format[j] == '@' || format[j] == 's') {
      if (auto s = std::get_if<std::string>(arg))
        out += *s;
      else
        out += formatNumber("%g", *arg);
    } else {
      out += formatNumber(directive, *arg);
    }
    i = j;
  }
  return out;
}

void NSLogv(std::string_view format, const std::vector<NSLogArgument>& arguments) {
  static const std::string name = processName();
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
