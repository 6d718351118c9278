// What libPlatform.so offers outside itself: the classes and functions that the plug-in, the host,
// the tests and the benchmarks call. The library is built with hidden visibility, so whatever is
// not marked stays inside it. Whole classes are marked wherever their type information crosses
// the library's edge (a dynamic_cast or qobject_cast, a virtual function, a shared_ptr's deleter,
// the class registry's factory type); a free function is marked on its own. No thread of its own:
// it is a declaration attribute. The platform it imitates has no counterpart: its frameworks
// export everything they declare.
#pragma once

#define MW_PLATFORM_EXPORT __attribute__((visibility("default")))
