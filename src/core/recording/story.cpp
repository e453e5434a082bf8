#include "core/recording/story.h"

namespace recording {

const char* StoryKindName(StoryKind) {
  return "";
}

Story::Story(Limits limits) : limits_(limits) {}

void Story::Add(int64_t, const Record&) {}

void Story::Add(int64_t, const Event& event) {
  sources_.push_back(event);
}

void Story::Another(int64_t, const Found&) {}

std::optional<size_t> Story::Next(int64_t, uint32_t) const {
  return std::nullopt;
}

std::optional<size_t> Story::Previous(int64_t, uint32_t) const {
  return std::nullopt;
}

std::string StoryText(const Story&, const StoryEvent&) {
  return {};
}

}  // namespace recording
