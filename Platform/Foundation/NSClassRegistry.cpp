#include "NSClassRegistry.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace mw {

namespace {

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

// Leaked on purpose: plug-ins register from their static initialisers and may still be asked
// during exit, after this library's static destructors would have run.
std::map<std::string, std::unique_ptr<NSClass>>& classes() {
  static auto* map = new std::map<std::string, std::unique_ptr<NSClass>>();
  return *map;
}

std::string absolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string base = cwd;
  std::string rel = path;
  while (rel.rfind("./", 0) == 0) rel.erase(0, 2);
  return base + "/" + rel;
}

}  // namespace

std::string NSClassRegistry::bundlePathForModuleFile(const std::string& absoluteFile) {
  auto slash = absoluteFile.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : absoluteFile.substr(0, slash);
  const std::string suffix = "/Contents/Linux";
  if (folder.size() > suffix.size() && folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) == 0)
    return folder.substr(0, folder.size() - suffix.size());
  return folder;
}

void NSClassRegistry::registerErased(const std::string& name, const void* codeAddress,
                                     std::shared_ptr<const void> factory, const std::type_info& type) {
  auto cls = std::make_unique<NSClass>();
  cls->name = name;
  Dl_info info{};
  // dladdr answers the path as it was given to dlopen; make it absolute now, while the
  // working directory is still the one the loader saw.
  if (dladdr(codeAddress, &info) && info.dli_fname)
    cls->bundlePath = bundlePathForModuleFile(absolutePath(info.dli_fname));
  cls->factory = std::move(factory);
  cls->factoryType = &type;
  std::lock_guard lock(registryMutex());
  classes()[name] = std::move(cls);
}

const NSClass* NSClassRegistry::classNamed(const std::string& name) {
  std::lock_guard lock(registryMutex());
  auto it = classes().find(name);
  return it == classes().end() ? nullptr : it->second.get();
}

std::vector<std::string> NSClassRegistry::classNames() {
  std::lock_guard lock(registryMutex());
  std::vector<std::string> names;
  for (auto& [n, c] : classes()) names.push_back(n);
  return names;
}

void NSClassRegistry::setBundlePath(const std::string& name, const std::string& bundlePath) {
  std::lock_guard lock(registryMutex());
  auto it = classes().find(name);
  if (it != classes().end()) it->second->bundlePath = bundlePath;
}

}  // namespace mw
