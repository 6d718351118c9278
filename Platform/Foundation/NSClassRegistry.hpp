// The class registry: classes registered by name when their code loads, each with the bundle that
// holds that code and a factory of its framework's kind. Main thread, except registration, which
// runs during dlopen on the loading thread. It lives in the shared Platform library so that the
// host and every plug-in see one registry. Unlike the platform, a class is known only through
// what its factory offers; there is no method lookup.
#pragma once
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Foundation/PlatformExport.hpp"

namespace mw {

struct NSClass {
  std::string name;
  std::string bundlePath;  // absolute path of the bundle (or folder) whose code registered it
  std::shared_ptr<const void> factory;
  const std::type_info* factoryType = nullptr;

  template <typename Factory>
  const Factory* factoryAs() const {
    return factoryType && *factoryType == typeid(Factory) ? static_cast<const Factory*>(factory.get()) : nullptr;
  }
};

class MW_PLATFORM_EXPORT NSClassRegistry {
 public:
  // codeAddress: any address inside the registering module; its file names the bundle.
  // A second registration under the same name replaces the first.
  template <typename Factory>
  static void registerClass(const std::string& name, const void* codeAddress, Factory factory) {
    registerErased(name, codeAddress, std::make_shared<const Factory>(std::move(factory)), typeid(Factory));
  }
  // NSClassFromString: the class, or nullptr.
  static const NSClass* classNamed(const std::string& name);
  static std::vector<std::string> classNames();

  // The bundle that a module file lives in: ".../X.saver/Contents/Linux/lib.so" gives
  // ".../X.saver"; any other file gives its folder.
  static std::string bundlePathForModuleFile(const std::string& absoluteFile);
  // Says which bundle a registered class stands for where its code was linked into the program
  // rather than loaded from that bundle, so that its resources and preferences are the bundle's.
  // A name not registered is left alone.
  static void setBundlePath(const std::string& name, const std::string& bundlePath);

 private:
  static void registerErased(const std::string& name, const void* codeAddress,
                             std::shared_ptr<const void> factory, const std::type_info& type);
};

}  // namespace mw
