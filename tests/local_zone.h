// The process's time zone (TZ) set for a while, for tests of local times in a zone of their own.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    if (const char* was = ::getenv("TZ")) was_ = was;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~LocalZone() {
    if (was_)
      ::setenv("TZ", was_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<std::string> was_;
};
