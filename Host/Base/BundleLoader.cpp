#include "BundleLoader.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Foundation/NSBundle.hpp"
#include "Foundation/NSProcessInfo.hpp"

namespace mw::host {

namespace {

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string executableFolder() {
  std::string exe = NSProcessInfo::executablePath();
  auto slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::optional<std::string> canonicalPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// The saver bundles in a folder, sorted. A link to a bundle counts: a build tree may hold one.
std::vector<std::string> bundlesIn(const std::string& folder) {
  std::vector<std::string> found;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".saver") == 0 && isFolder(folder + "/" + name))
      found.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

std::string namesOf(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& path : paths) out += (out.empty() ? "" : ", ") + path.substr(path.rfind('/') + 1);
  return out;
}

}  // namespace

// Only places under the program's own folder's parent, never a path compiled in: an installed
// host copied or packaged elsewhere must not reach back into the tree it was built in, where
// anyone who can make that path could put code of theirs. The build tree keeps its bundle beside
// the program, and that place comes first, so a build in a shared folder (/tmp/build) never takes a
// bundle someone put at ../lib/saverhost there. Several bundles in one place are not guessed
// between: one planted beside the right one must not win by its name.
std::variant<std::string, HostError> BundleLoader::defaultBundlePath() {
  const HostError none{EX_NOINPUT, "no saver bundle found beside the program; name one on the command line"};
  std::string folder = executableFolder();
  if (folder.empty() || folder[0] != '/') return none;
  for (const std::string& place : {folder, folder + "/../lib/saverhost"}) {
    auto found = bundlesIn(place);
    if (found.size() == 1) return found.front();
    if (found.size() > 1)
      return HostError{EX_USAGE, "several saver bundles in " + place + " (" + namesOf(found) +
                                     "); name the one to show on the command line"};
  }
  return none;
}

std::variant<LocatedBundle, HostError> BundleLoader::locate(const std::string& given) {
  if (given.empty()) return HostError{EX_NOINPUT, "the bundle path is empty"};
  struct stat st {};
  if (::stat(given.c_str(), &st) != 0) return HostError{EX_NOINPUT, "no saver bundle at \"" + given + "\""};
  if (!S_ISDIR(st.st_mode))
    return HostError{EX_NOINPUT, "\"" + given + "\" is a file, not a saver bundle (a folder ending in .saver)"};
  // The class registry names a class's bundle from the library's path as dlopen was given it, so
  // the bundle path must be absolute and final before the library is opened.
  auto absolute = canonicalPath(given);
  if (!absolute) return HostError{EX_NOINPUT, "no saver bundle at \"" + given + "\""};
  auto bundle = NSBundle::bundleWithPath(*absolute);
  if (!bundle) return HostError{EX_NOINPUT, "no saver bundle at \"" + given + "\""};

  LocatedBundle located;
  located.path = bundle->bundlePath();
  if (::access(bundle->infoPath().c_str(), R_OK) != 0)
    return HostError{EX_DATAERR, "the bundle \"" + given + "\" has no readable Contents/Info.ini"};
  auto principal = bundle->principalClassName();
  if (!principal)
    return HostError{EX_DATAERR, "the bundle \"" + given + "\" names no principal class in Contents/Info.ini"};
  auto executable = bundle->executablePath();
  if (!executable)
    return HostError{EX_DATAERR, "the bundle \"" + given + "\" names no usable library in Contents/Info.ini"};
  located.principalClass = *principal;
  located.executable = *executable;
  located.name = bundle->objectForInfoDictionaryKey("Name").value_or(principal.value());
  located.displayName = bundle->objectForInfoDictionaryKey("DisplayName").value_or(located.name);
  return located;
}

std::variant<LocatedBundle, HostError> BundleLoader::locateGivenOrDefault(const std::string& given) {
  if (!given.empty()) return locate(given);
  auto found = defaultBundlePath();
  if (auto* error = std::get_if<HostError>(&found)) return *error;
  return locate(std::get<std::string>(found));
}

std::variant<LoadedBundle, HostError> BundleLoader::load(const LocatedBundle& bundle) {
  if (::access(bundle.executable.c_str(), R_OK) != 0)
    return HostError{EX_UNAVAILABLE, "the bundle's library \"" + bundle.executable + "\" is missing"};
  // Local symbols keep two plug-ins from binding to each other; never unloading keeps the code of
  // every view and registry entry alive as long as the process.
  void* handle = ::dlopen(bundle.executable.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* why = ::dlerror();
    return HostError{EX_UNAVAILABLE, "the bundle's library did not load: " + std::string(why ? why : "unknown error")};
  }
  const auto* factory = screenSaverViewFactoryNamed(bundle.principalClass);
  if (!factory)
    return HostError{EX_SOFTWARE, "the bundle's library has no screen saver class \"" + bundle.principalClass + "\""};
  return LoadedBundle{bundle, factory};
}

}  // namespace mw::host
