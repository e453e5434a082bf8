// What the scope has read: the records in a time-series store, the events beside them, and
// who was found where. The same for a live encoder and for a recording read from a file.
// Plain C++ over the core; one thread.
#pragma once

#include <QLocale>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/link/encoder_line.h"
#include "core/recording/event.h"
#include "core/recording/reader.h"
#include "core/recording/record.h"
#include "core/recording/store.h"
#include "core/recording/story.h"
#include "scope/reading/flag_edges.h"

namespace scope {

// A time as the store keeps it: ms since the epoch.
using recording::EpochMs;

class History {
 public:
  // Appends a record; its place on the store's time axis (never before the last one's). Where
  // its own time runs back, the seam is marked as a clock event of its own (the store's shift
  // as the offset: own time minus place), when it moves by more than a second.
  int64_t Add(const recording::Record& record);
  void Add(const recording::Event& event);
  // Every record and event of `recording`.
  void Load(const recording::Recording& recording);

  const recording::Store& Records() const { return store_; }
  const std::vector<recording::Event>& Events() const { return events_; }
  // Where each of Events is on the time axis, in the same order.
  const std::vector<double>& EventPlacesMs() const { return eventPlacesMs_; }
  // The times of the events the line breaks at (lost), in order.
  const std::vector<double>& BreaksMs() const { return breaksMs_; }
  // When status flags came on.
  const FlagEdges& FlagOns() const { return flagOns_; }
  // The first and last time of a record or an event; nothing while none is held.
  std::optional<double> FirstMs() const;
  std::optional<double> LastMs() const;

  // Where the encoder was found last, and what was missing when it was lost since (nothing
  // while it answers).
  const std::optional<recording::Found>& LastFound() const { return found_; }
  const std::optional<recording::Lost>& LostSince() const { return lost_; }

  // What happened, told of every record and event held at their places as they came; its
  // entries' event indexes are those of Events().
  const recording::Story& Story() const { return story_; }
  // The limits the story judges the records against: the story told anew over everything held.
  void SetLimits(const recording::Limits& limits);
  // The same a slice at a time, so that a day of records never holds a window up: Story() stays
  // the one told so far until the one for `limits` is whole. In place of one under way; nothing
  // to tell where the story shown is of those limits.
  void BeginLimits(const recording::Limits& limits);
  // Tells up to `records` more records of the story under way (those added meanwhile too), and
  // the events among them; true once it is whole and is Story(), or where none is under way.
  bool TellOn(size_t records);
  // The limits of the story under way; nothing while none is.
  std::optional<recording::Limits> LimitsTelling() const;
  // The share of the records told of the story under way, 0 to 1.
  double ShareTold() const;

 private:
  // A clock event where the store's shift moved from `shiftBefore` by more than a second, at
  // the place `at`.
  void MarkSeam(int64_t shiftBefore, int64_t at, std::optional<uint64_t> elapsedMs);
  // Keeps `event` at `place`, told in the story.
  void Keep(const recording::Event& event, int64_t place);

  recording::Store store_;
  std::vector<recording::Event> events_;
  std::vector<double> eventPlacesMs_;
  std::vector<double> breaksMs_;
  FlagEdges flagOns_;
  std::optional<double> firstEventMs_, lastEventMs_;
  std::optional<recording::Found> found_;
  std::optional<recording::Lost> lost_;
  recording::Story story_;
  // For telling the story anew in the order it came: the records added before each event.
  std::vector<size_t> eventRecordsBefore_;
  // A story told anew: up to which record and event.
  struct Retelling {
    recording::Story story;
    size_t records = 0, events = 0;
  };
  std::optional<Retelling> retelling_;
  // Tells `retelling` each event and other encoder that came before record `records`.
  void TellUpTo(Retelling& retelling, size_t records);
};

// An event as its marker on the charts reads: "found sim0 at 115200 baud, A12345", "lost: no
// whole reply to "s" within 200 ms", "gap", "zero started", "zero: done", "another encoder,
// B22222, on sim1", "another encoder, B22222, left sim1".
std::string EventText(const recording::Event& event);

// Where the records come from, as the status line tells it.
struct Source {
  std::string file;                               // the recording shown; empty: the encoder, live
  std::optional<recording::Malformed> malformed;  // the file's first line not read
  int64_t malformedLines = 0;                     // the lines not read, that one among them
  // Live: the last search that found no encoder, through how many ports, and each port it could
  // not use with why.
  std::optional<int> nothingFoundOn;
  std::vector<PortNotSearched> notUsed;
};

// The status line: the port, rate, serial and part number, and the records held; live, also
// whether the encoder is being searched for; a file's name, and the lines of it not read: how
// many, the first one's number and what is wrong with it. Counts as `locale` writes them.
std::string StatusText(const History& history, const Source& source, const QLocale& locale);

// The ports the last search could not use, a line each as tovra2-cli ports says why ("sim0: in
// use by process 4711 (minicom); close that program"), at most kPortLinesShown of them and how
// many more; empty while none.
inline constexpr size_t kPortLinesShown = 16;
std::string PortsNotUsedText(const Source& source);

}  // namespace scope
