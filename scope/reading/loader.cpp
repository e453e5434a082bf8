#include "scope/reading/loader.h"

#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "system/printable.h"

namespace scope {

std::optional<std::string> CannotRead(const QString& path) {
  const std::string name = platform::Printable(path.toStdString(), platform::kShownPathChars);
  const QFileInfo info(path);
  if (!info.exists()) return "cannot open " + name + ": no such file";
  if (info.isDir()) return "cannot open " + name + ": it is a folder";
  if (!info.isReadable()) return "cannot open " + name + ": no permission to read it";
  return std::nullopt;
}

namespace {
// The workers still running, of every loader.
struct Workers {
  std::mutex mutex;
  std::condition_variable over;  // one ended
  int running = 0;
};
Workers& Running() {
  // Never destroyed: a worker may end as the program does.
  static auto* workers = new Workers;
  return *workers;
}
}  // namespace

bool Loader::AwaitWorkers(std::chrono::milliseconds most) {
  Workers& workers = Running();
  std::unique_lock<std::mutex> lock(workers.mutex);
  return workers.over.wait_for(lock, most, [&] { return workers.running == 0; });
}

// What the loader and its worker share. The loader lets go of it when it goes; the worker, once
// it has ended.
struct Loader::Shared {
  struct Batch {
    recording::Recording read;
    int64_t bytes = 0;
    std::string serial;  // whose lines, in a file of several encoders
  };

  // A Deliver on its way to the loader, where there is none yet and the loader is still there.
  // Under `mutex`: the loader is not deleted meanwhile.
  void Post() {
    if (posted || !loader) return;
    posted = true;
    QMetaObject::invokeMethod(loader, &Loader::Deliver, Qt::QueuedConnection);
  }

  // On the worker: a batch handed over, once there is room for it; false once cancelled.
  bool Hand(Batch batch) {
    std::unique_lock<std::mutex> lock(mutex);
    room.wait(lock, [this] { return cancelled || batches.size() < kBatchesAhead; });
    if (cancelled) return false;
    batches.push_back(std::move(batch));
    Post();
    return true;
  }

  std::mutex mutex;
  std::condition_variable room;  // a batch taken, or cancelled
  std::deque<Batch> batches;
  std::optional<recording::ReadOutcome> outcome;
  int64_t bytes = 0;  // read in all, with the outcome
  bool cancelled = false;
  bool posted = false;       // a Deliver is on its way
  Loader* loader = nullptr;  // none once it is gone
};

// The worker's end of a reading: records and events gathered into batches and handed over, a
// batch for each encoder in a file of several.
class Loader::Sink : public recording::RecordingSink {
 public:
  explicit Sink(Shared& shared) : shared_(shared), batch_(&batches_[{}]) { Reserve(); }

  void Take(const recording::Record& record) override {
    if (stopped_) return;
    batch_->read.records.push_back(record);
    if (batch_->read.records.size() >= kBatchRecords) Pass(*batch_);
  }
  void Take(const recording::Event& event) override {
    if (stopped_) return;
    batch_->read.events.push_back(event);
    batch_->read.recordsBefore.push_back(batch_->read.records.size());
    if (batch_->read.events.size() >= kBatchRecords) Pass(*batch_);
  }
  void From(const std::string& serial) override {
    const auto [at, made] = batches_.try_emplace(serial);
    batch_ = &at->second;
    if (!made) return;
    batch_->serial = serial;
    Reserve();
  }
  bool Going(int64_t bytes) override {
    bytes_ = bytes;
    if (!stopped_) {
      std::lock_guard<std::mutex> lock(shared_.mutex);
      stopped_ = shared_.cancelled;
    }
    return !stopped_;
  }
  // What is left, read up to `bytes`.
  void End(int64_t bytes) {
    bytes_ = bytes;
    for (auto& [serial, batch] : batches_)
      if (!stopped_ && (!batch.read.records.empty() || !batch.read.events.empty())) Pass(batch);
  }

 private:
  void Pass(Shared::Batch& batch) {
    batch.bytes = bytes_;
    std::string serial = batch.serial;
    stopped_ = !shared_.Hand(std::move(batch));
    batch = {};
    batch.serial = std::move(serial);
    if (!stopped_ && &batch == batch_) Reserve();
  }
  void Reserve() { batch_->read.records.reserve(kBatchRecords); }

  Shared& shared_;
  std::map<std::string, Shared::Batch> batches_;  // by serial number
  Shared::Batch* batch_;                          // the one taking lines now
  int64_t bytes_ = 0;
  bool stopped_ = false;  // cancelled: nothing more is kept
};

Loader::Loader(QString path, QObject* parent)
    : QObject(parent), path_(std::move(path)), shared_(std::make_shared<Shared>()) {
  shared_->loader = this;
}

Loader::~Loader() {
  Cancel();
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->loader = nullptr;
}

void Loader::Start() {
  if (started_) return;
  started_ = true;
  const QFileInfo info(path_);
  size_ = info.isFile() ? info.size() : 0;
  {
    Workers& workers = Running();
    std::lock_guard<std::mutex> lock(workers.mutex);
    ++workers.running;
  }
  std::thread([shared = shared_, path = path_] {
    {
      Sink sink(*shared);
      QFile file(path);
      // Opened here, so that the bytes read are known at the end; where it cannot be, what the
      // reader says of it.
      recording::ReadOutcome outcome = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
                                           ? recording::ReadRecording(file, sink)
                                           : recording::ReadRecording(path, sink);
      const int64_t bytes = file.isOpen() ? file.pos() : 0;
      sink.End(bytes);
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->outcome = std::move(outcome);
      shared->bytes = bytes;
      shared->Post();
    }
    Workers& workers = Running();
    std::lock_guard<std::mutex> lock(workers.mutex);
    --workers.running;
    workers.over.notify_all();
  }).detach();
}

void Loader::Cancel() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->cancelled = true;
    shared_->batches.clear();
  }
  shared_->room.notify_all();
}

void Loader::Deliver() {
  std::optional<Shared::Batch> batch;
  std::optional<recording::ReadOutcome> outcome;
  int64_t bytes = 0;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->posted = false;
    if (shared_->cancelled) return;
    if (!shared_->batches.empty()) {
      batch = std::move(shared_->batches.front());
      shared_->batches.pop_front();
      // One batch a turn of the event loop: what waits for the window comes between them.
      if (!shared_->batches.empty() || shared_->outcome) shared_->Post();
    } else if (shared_->outcome) {
      outcome = std::move(shared_->outcome);
      shared_->outcome.reset();
      bytes = shared_->bytes;
    }
  }
  shared_->room.notify_all();
  if (batch)
    emit Read(batch->read, batch->bytes, QString::fromStdString(batch->serial));
  else if (outcome)
    emit Finished(*outcome, bytes);
}

}  // namespace scope
