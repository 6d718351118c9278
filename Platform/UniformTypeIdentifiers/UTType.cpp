#include "UniformTypeIdentifiers/UTType.hpp"

namespace mw {

UTType UTType::movie() { return UTType("public.movie"); }
UTType UTType::video() { return UTType("public.video"); }
UTType UTType::mpeg4Movie() { return UTType("public.mpeg-4"); }
UTType UTType::quickTimeMovie() { return UTType("com.apple.quicktime-movie"); }
std::vector<std::string> UTType::mimeTypes() const { return {}; }
std::vector<std::string> UTType::filePatterns() const { return {}; }
bool UTType::conformsFile(const std::string&) const { return false; }

}  // namespace mw
