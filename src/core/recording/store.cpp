#include "core/recording/store.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <type_traits>

#include "core/recording/time_line.h"

namespace recording {
namespace {

constexpr size_t kBlockBits = 12;
constexpr size_t kBlock = size_t{1} << kBlockBits;
constexpr size_t kInBlock = kBlock - 1;

// An array that grows a block of kBlock elements at a time: it never copies what it holds.
template <typename T>
class Blocks {
 public:
  size_t size() const { return size_; }
  T operator[](size_t i) const { return blocks_[i >> kBlockBits][i & kInBlock]; }
  void push_back(T value) {
    if ((size_ & kInBlock) == 0) blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
    blocks_.back()[size_ & kInBlock] = value;
    ++size_;
  }
  size_t Bytes() const {
    return blocks_.size() * kBlock * sizeof(T) + blocks_.capacity() * sizeof(blocks_[0]);
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
};

// Times (the records' places, non-decreasing; or their elapsed times): in each block of kBlock
// records a 32-bit offset from the block's first time, or the full times where the block spans
// more than 2^32 ms.
class Times {
 public:
  size_t size() const { return size_; }
  int64_t Last() const { return last_; }
  int64_t operator[](size_t i) const {
    const Block& block = blocks_[i >> kBlockBits];
    // Modulo 2^64, as the offset was taken: exact for any time, elapsed times past INT64_MAX too.
    return block.offsets ? static_cast<int64_t>(static_cast<uint64_t>(block.first) +
                                                block.offsets[i & kInBlock])
                         : block.full[i & kInBlock];
  }
  void push_back(int64_t time) {
    const size_t k = size_ & kInBlock;
    if (k == 0)
      blocks_.push_back({time, std::make_unique_for_overwrite<uint32_t[]>(kBlock), nullptr});
    Block& block = blocks_.back();
    const uint64_t offset = static_cast<uint64_t>(time) - static_cast<uint64_t>(block.first);
    if (block.offsets && offset > std::numeric_limits<uint32_t>::max()) {
      block.full = std::make_unique_for_overwrite<int64_t[]>(kBlock);
      for (size_t j = 0; j < k; ++j) block.full[j] = (*this)[size_ - k + j];
      block.offsets.reset();
    }
    if (block.offsets)
      block.offsets[k] = static_cast<uint32_t>(offset);
    else
      block.full[k] = time;
    last_ = time;
    ++size_;
  }
  // The first record at `from` or after whose time is not before `time`.
  size_t FirstFrom(int64_t time, size_t from) const {
    return Search(from, [time](int64_t t) { return t < time; });
  }
  // The first record whose time is after `time`.
  size_t FirstAfter(int64_t time) const {
    return Search(0, [time](int64_t t) { return t <= time; });
  }
  size_t Bytes() const {
    size_t bytes = blocks_.capacity() * sizeof(Block);
    for (const Block& block : blocks_)
      bytes += kBlock * (block.offsets ? sizeof(uint32_t) : sizeof(int64_t));
    return bytes;
  }

 private:
  struct Block {
    int64_t first;
    std::unique_ptr<uint32_t[]> offsets;
    std::unique_ptr<int64_t[]> full;
  };
  // The first index in [from, size) whose time is not `before`; all before it are.
  template <typename Before>
  size_t Search(size_t from, Before before) const {
    size_t to = size_;
    while (from < to) {
      const size_t middle = from + (to - from) / 2;
      if (before((*this)[middle]))
        from = middle + 1;
      else
        to = middle;
    }
    return from;
  }

  std::vector<Block> blocks_;
  size_t size_ = 0;
  int64_t last_ = 0;
};

// Summaries of a column of numbers: least and greatest value. A hole (NaN, or the lowest
// value where the column has holes) joins as nothing.
template <typename T, bool kHoles = false>
struct MinMax {
  using Value = T;
  struct Entry {
    T lo, hi;
  };
  static constexpr T kTop = std::numeric_limits<T>::has_infinity
                                ? std::numeric_limits<T>::infinity()
                                : std::numeric_limits<T>::max();
  static constexpr T kBottom = std::numeric_limits<T>::has_infinity
                                   ? -std::numeric_limits<T>::infinity()
                                   : std::numeric_limits<T>::lowest();
  static constexpr Entry kEmpty{kTop, kBottom};
  static constexpr T kHole = std::numeric_limits<T>::lowest();

  static Entry Leaf(T value) {
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(value)) return kEmpty;
    } else if constexpr (kHoles) {
      if (value == kHole) return kEmpty;
    }
    return {value, value};
  }
  static Entry Join(Entry a, Entry b) { return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)}; }
};

// Summaries of status words: the flags on in any of them and in all of them.
struct Bits {
  using Value = uint16_t;
  struct Entry {
    uint16_t anyOn, allOn;
  };
  static constexpr Entry kEmpty{0, 0xFFFF};
  static Entry Leaf(uint16_t word) { return {word, word}; }
  static Entry Join(Entry a, Entry b) {
    return {static_cast<uint16_t>(a.anyOn | b.anyOn), static_cast<uint16_t>(a.allOn & b.allOn)};
  }
};

// A column of values with its layers of summaries: an entry of layer 0 joins kFactor values,
// an entry of layer L + 1 joins kFactor entries of layer L. Only whole groups have an entry;
// each layer keeps the join of its group in progress.
template <typename P>
class Column {
 public:
  using Value = typename P::Value;
  using Entry = typename P::Entry;
  static constexpr size_t kFactor = Store::kFactor;

  Value operator[](size_t i) const { return values_[i]; }

  void push_back(Value value) {
    values_.push_back(value);
    Entry entry = P::Leaf(value);
    size_t count = values_.size();
    for (size_t layer = 0;; ++layer) {
      if (layer == pending_.size()) {
        pending_.push_back(P::kEmpty);
        layers_.emplace_back();
      }
      pending_[layer] = P::Join(pending_[layer], entry);
      if (count % kFactor != 0) break;
      count /= kFactor;
      entry = pending_[layer];
      pending_[layer] = P::kEmpty;
      layers_[layer].push_back(entry);
    }
  }

  // The join of values [begin, end): the loose ends of each layer one by one, the whole
  // groups between them from the layer above. At most 2 * (kFactor - 1) reads a layer.
  Entry Join(size_t begin, size_t end) const {
    Entry joined = P::kEmpty;
    for (; begin < end && begin % kFactor != 0; ++begin)
      joined = P::Join(joined, P::Leaf(values_[begin]));
    for (; end > begin && end % kFactor != 0; --end)
      joined = P::Join(joined, P::Leaf(values_[end - 1]));
    begin /= kFactor;
    end /= kFactor;
    for (size_t layer = 0; begin < end; ++layer) {
      const Blocks<Entry>& entries = layers_[layer];
      for (; begin < end && begin % kFactor != 0; ++begin) joined = P::Join(joined, entries[begin]);
      for (; end > begin && end % kFactor != 0; --end) joined = P::Join(joined, entries[end - 1]);
      begin /= kFactor;
      end /= kFactor;
    }
    return joined;
  }

  size_t Bytes() const {
    size_t bytes = values_.Bytes() + pending_.capacity() * sizeof(Entry) +
                   layers_.capacity() * sizeof(Blocks<Entry>);
    for (const Blocks<Entry>& layer : layers_) bytes += layer.Bytes();
    return bytes;
  }

 private:
  Blocks<Value> values_;
  std::vector<Blocks<Entry>> layers_;
  std::vector<Entry> pending_;
};

// One bit a record.
class BitColumn {
 public:
  bool operator[](size_t i) const { return (words_[i >> 6] >> (i & 63)) & 1; }
  void push_back(bool bit) {
    if ((size_ & 63) == 0) words_.push_back(0);
    if (bit) words_.back() |= uint64_t{1} << (size_ & 63);
    ++size_;
  }
  size_t Bytes() const { return words_.capacity() * sizeof(uint64_t); }

 private:
  std::vector<uint64_t> words_;
  size_t size_ = 0;
};

using SpeedSummary = MinMax<int32_t, true>;

// The first time of slice k of `count` equal slices of [t0, t0 + span): the least t with
// (t - t0) * count >= k * span, that is t0 + ceil(k * span / count), without overflow for
// count below 2^32.
int64_t SliceStart(int64_t t0, uint64_t span, uint64_t count, uint64_t k) {
  const uint64_t whole = span / count, rest = span % count;
  const uint64_t offset = k * whole + (k * rest + count - 1) / count;
  return static_cast<int64_t>(static_cast<uint64_t>(t0) + offset);
}

}  // namespace

class Store::Columns {
 public:
  Times times;
  Column<MinMax<float>> degrees;
  Column<MinMax<int16_t>> multiturn;
  Column<SpeedSummary> speed;
  Column<MinMax<int8_t>> temperature;
  Column<MinMax<uint16_t>> signalLevel;
  Column<MinMax<float>> airGap;
  Column<Bits> status;
  // Only read back whole.
  Blocks<int32_t> counts;
  Times elapsed;  // kept as the times are: a 32-bit offset a record where a block allows
  BitColumn positionError;

  // The places' seams, and what the next place follows from.
  std::vector<Seam> seams;
  int64_t shift = 0;                    // the last place's
  bool placed = false;                  // a place was given
  int64_t lastPlace = 0;                // the last place given, of a record or not
  std::optional<uint64_t> lastElapsed;  // the last elapsed time given
  int64_t elapsedPlace = 0;             // and its place

  // The shift from record `Count` on is `to`.
  void Shift(int64_t to) {
    if (to == shift) return;
    shift = to;
    const size_t first = times.size();
    if (!seams.empty() && seams.back().first == first) seams.pop_back();
    const int64_t before = seams.empty() ? 0 : seams.back().shiftMs;
    if (to != before) seams.push_back({first, to});
  }

  // The shift of record `i`.
  int64_t ShiftOf(size_t i) const {
    const auto after = std::upper_bound(
        seams.begin(), seams.end(), i, [](size_t index, const Seam& s) { return index < s.first; });
    return after == seams.begin() ? 0 : std::prev(after)->shiftMs;
  }

  // `visit` called with the column of `series`.
  template <typename Visit>
  auto Of(Series series, Visit visit) const {
    switch (series) {
      case Series::kDegrees:
        break;
      case Series::kMultiturn:
        return visit(multiturn);
      case Series::kSpeed:
        return visit(speed);
      case Series::kTemperature:
        return visit(temperature);
      case Series::kSignalLevel:
        return visit(signalLevel);
      case Series::kAirGap:
        return visit(airGap);
    }
    return visit(degrees);
  }

  // The records of `columns` equal slices of [t0, t1): slice k is [edges[k], edges[k + 1]).
  std::vector<size_t> Edges(int64_t t0, int64_t t1, size_t columns) const {
    std::vector<size_t> edges(columns + 1, 0);
    if (columns == 0 || t1 <= t0) return edges;
    const uint64_t span = static_cast<uint64_t>(t1) - static_cast<uint64_t>(t0);
    size_t begin = times.FirstFrom(t0, 0);
    edges[0] = begin;
    for (size_t k = 0; k < columns; ++k) {
      const int64_t next = k + 1 == columns ? t1 : SliceStart(t0, span, columns, k + 1);
      if (begin < times.size()) begin = times.FirstFrom(next, begin);
      edges[k + 1] = begin;
    }
    return edges;
  }

  // Each of `out` set by `summarize` to the join of `column` over the records of its slice,
  // [edges[k], edges[k + 1]), or left as it is constructed where no record falls in the slice.
  template <typename C, typename Out, typename Summarize>
  void Slices(const C& column, std::span<const size_t> edges, std::span<Out> out,
              Summarize summarize) const {
    std::fill(out.begin(), out.end(), Out{});
    for (size_t k = 0; k < out.size() && k + 1 < edges.size(); ++k)
      if (edges[k] < edges[k + 1]) out[k] = summarize(column.Join(edges[k], edges[k + 1]));
  }

  // The record at `time` or the last before it, or the first; the store is not empty.
  size_t At(int64_t time) const {
    const size_t after = times.FirstAfter(time);
    return after == 0 ? 0 : after - 1;
  }
};

Store::Store() : columns_(std::make_unique<Columns>()) {}
Store::~Store() = default;
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;

int64_t Store::Append(int64_t timeMs, const protocol::CycleReading& reading) {
  return Append(timeMs, reading, std::nullopt);
}

int64_t Store::Append(int64_t timeMs, const Record& record) {
  return Append(timeMs, record, record.elapsedMs);
}

int64_t Store::Place(int64_t timeMs, std::optional<uint64_t> elapsedMs) {
  // An elapsed time farther on than this is not taken for the same run's.
  constexpr uint64_t kLongestRunMs = uint64_t{10} * 366 * 86'400'000;
  Columns& c = *columns_;
  // Times and places within the system clock's range: a place minus its time always fits.
  timeMs = std::clamp(timeMs, -kFarthestMs, kFarthestMs);
  if (!c.placed) {
    c.placed = true;
    c.lastPlace = timeMs;
  } else {
    // Where the elapsed time puts it, in the same run.
    std::optional<int64_t> expected;
    if (elapsedMs && c.lastElapsed && *elapsedMs >= *c.lastElapsed &&
        *elapsedMs - *c.lastElapsed <= kLongestRunMs)
      expected = std::max(
          c.lastPlace, HeldPlus(c.elapsedPlace, static_cast<int64_t>(*elapsedMs - *c.lastElapsed)));
    int64_t shift = c.shift;
    if (timeMs >= c.lastPlace)
      shift = 0;  // its own time fits
    else if (HeldPlus(timeMs, shift) < c.lastPlace)
      shift = HeldMinus(expected.value_or(c.lastPlace), timeMs);  // runs back
    else if (shift > 0 && expected && HeldPlus(timeMs, shift) > HeldPlus(*expected, kClockStepMs))
      shift = HeldMinus(*expected, timeMs);  // runs ahead of its elapsed time
    c.lastPlace = std::min(HeldPlus(timeMs, shift), kFarthestMs);
    c.Shift(c.lastPlace - timeMs);
  }
  if (elapsedMs) {
    c.lastElapsed = elapsedMs;
    c.elapsedPlace = c.lastPlace;
  }
  return c.lastPlace;
}

int64_t Store::ShiftMs() const {
  return columns_->shift;
}

const std::vector<Store::Seam>& Store::Seams() const {
  return columns_->seams;
}

int64_t Store::Append(int64_t timeMs, const protocol::CycleReading& reading,
                      std::optional<uint64_t> elapsedMs) {
  Columns& c = *columns_;
  c.times.push_back(Place(timeMs, elapsedMs));
  c.degrees.push_back(static_cast<float>(reading.degrees));
  c.multiturn.push_back(reading.multiturn);
  c.speed.push_back(reading.speed ? std::max(*reading.speed, SpeedSummary::kHole + 1)
                                  : SpeedSummary::kHole);
  c.temperature.push_back(reading.temperature);
  c.signalLevel.push_back(reading.signalLevel);
  c.airGap.push_back(static_cast<float>(reading.airGap));
  c.status.push_back(reading.status);
  c.counts.push_back(reading.counts);
  c.elapsed.push_back(static_cast<int64_t>(elapsedMs.value_or(0)));
  c.positionError.push_back(reading.positionError);
  return c.times.Last();
}

size_t Store::Count() const {
  return columns_->times.size();
}

std::optional<TimeRange> Store::Range() const {
  if (Empty()) return std::nullopt;
  return TimeRange{columns_->times[0], columns_->times.Last()};
}

void Store::Clear() {
  *columns_ = Columns();
}

size_t Store::Bytes() const {
  const Columns& c = *columns_;
  return sizeof(Store) + sizeof(Columns) + c.times.Bytes() + c.degrees.Bytes() +
         c.multiturn.Bytes() + c.speed.Bytes() + c.temperature.Bytes() + c.signalLevel.Bytes() +
         c.airGap.Bytes() + c.status.Bytes() + c.counts.Bytes() + c.elapsed.Bytes() +
         c.positionError.Bytes() + c.seams.capacity() * sizeof(Seam);
}

std::vector<size_t> Store::SliceEdges(int64_t t0, int64_t t1, size_t columns) const {
  return columns_->Edges(t0, t1, columns);
}

void Store::Envelope(Series series, std::span<const size_t> edges, std::span<Extent> out) const {
  columns_->Of(series, [&](const auto& column) {
    columns_->Slices(column, edges, out, [](auto joined) {
      if (!(joined.lo <= joined.hi)) return Extent{};  // holes only
      return Extent{true, static_cast<double>(joined.lo), static_cast<double>(joined.hi)};
    });
  });
}

void Store::Flags(std::span<const size_t> edges, std::span<FlagSpan> out) const {
  columns_->Slices(columns_->status, edges, out, [](Bits::Entry joined) {
    return FlagSpan{true, joined.anyOn, joined.allOn};
  });
}

void Store::Envelope(Series series, int64_t t0, int64_t t1, std::span<Extent> out) const {
  Envelope(series, SliceEdges(t0, t1, out.size()), out);
}

std::vector<Extent> Store::Envelope(Series series, int64_t t0, int64_t t1, size_t columns) const {
  std::vector<Extent> out(columns);
  Envelope(series, t0, t1, out);
  return out;
}

void Store::Flags(int64_t t0, int64_t t1, std::span<FlagSpan> out) const {
  Flags(SliceEdges(t0, t1, out.size()), out);
}

std::vector<FlagSpan> Store::Flags(int64_t t0, int64_t t1, size_t columns) const {
  std::vector<FlagSpan> out(columns);
  Flags(t0, t1, out);
  return out;
}

std::optional<Sample> Store::ValueAt(Series series, int64_t timeMs) const {
  if (Empty()) return std::nullopt;
  const size_t i = columns_->At(timeMs);
  return columns_->Of(series, [&](const auto& column) {
    const auto joined = column.Join(i, i + 1);
    Sample sample{columns_->times[i], std::nullopt};
    if (joined.lo <= joined.hi) sample.value = static_cast<double>(joined.lo);
    return sample;
  });
}

std::optional<StatusSample> Store::StatusAt(int64_t timeMs) const {
  if (Empty()) return std::nullopt;
  const size_t i = columns_->At(timeMs);
  return StatusSample{columns_->times[i], columns_->status[i]};
}

std::pair<size_t, size_t> Store::IndicesIn(int64_t t0, int64_t t1) const {
  const Times& times = columns_->times;
  const size_t begin = times.FirstFrom(t0, 0);
  return {begin, t1 <= t0 ? begin : std::max(begin, times.FirstFrom(t1, begin))};
}

int64_t Store::PlaceOf(size_t i) const {
  return columns_->times[i];
}

Record Store::At(size_t i) const {
  const Columns& c = *columns_;
  Record r;
  r.utc = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(HeldMinus(c.times[i], c.ShiftOf(i))));
  r.elapsedMs = static_cast<uint64_t>(c.elapsed[i]);
  r.counts = c.counts[i];
  r.degrees = c.degrees[i];
  r.multiturn = c.multiturn[i];
  r.positionError = c.positionError[i];
  r.status = c.status[i];
  if (const int32_t speed = c.speed[i]; speed != SpeedSummary::kHole) r.speed = speed;
  r.temperature = c.temperature[i];
  r.signalLevel = c.signalLevel[i];
  r.airGap = c.airGap[i];
  return r;
}

}  // namespace recording
