/*
 * Packs the build's version macros into two words and prints them back as dotted decimal.
 */
#include "system/version.h"

namespace platform {

std::optional<FileVersion> OwnFileVersion() {
#if defined(TOVRA2_VERSION_MAJOR) && defined(TOVRA2_VERSION_MINOR) && \
    defined(TOVRA2_VERSION_RELEASE) && defined(TOVRA2_VERSION_BUILD)
  return FileVersion{(uint32_t{TOVRA2_VERSION_MAJOR} << 16) | uint32_t{TOVRA2_VERSION_MINOR},
                     (uint32_t{TOVRA2_VERSION_RELEASE} << 16) | uint32_t{TOVRA2_VERSION_BUILD}};
#else
  // Reached when any of the four version macros is not defined.
  return std::nullopt;
#endif
}

std::string VersionText(const std::optional<FileVersion>& v) {
  if (!v) return {};
  return std::to_string(v->ms >> 16) + "." + std::to_string(v->ms & 0xFFFF) + "." +
         std::to_string(v->ls >> 16) + "." + std::to_string(v->ls & 0xFFFF);
}

}  // namespace platform
