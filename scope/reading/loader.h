// A recording read on a worker thread: its records and events handed to the thread that made
// the loader a batch at a time, in file order, while the file is read, so that a day of them
// is never held twice and the window goes on meanwhile.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/recording/reader.h"

namespace scope {

// Why the file at `path` cannot be read (missing, a folder, no permission to read it), as
// "cannot open night.csv: no such file"; nothing where it can be. Opens nothing.
std::optional<std::string> CannotRead(const QString& path);

class Loader : public QObject {
  Q_OBJECT

 public:
  // Records in a batch at most: the window takes a batch at a time, between its other work.
  static constexpr size_t kBatchRecords = 4096;
  // Batches read and not yet taken, at most: the worker waits beyond them (about 6 MB).
  static constexpr size_t kBatchesAhead = 16;
  // Waits until every loader's worker has ended, `most` at most (cancelled, they end within a
  // batch's lines): as the program ends, so that none is cut off in its midst. Whether they did.
  static bool AwaitWorkers(std::chrono::milliseconds most);

  explicit Loader(QString path, QObject* parent = nullptr);
  // Cancels.
  ~Loader() override;

  // Starts reading. Once.
  void Start();
  // Stops reading: no batch comes after it returns, and Finished comes no more. The worker is
  // not waited for: it drops what it reads and ends by itself within a batch's lines, or once
  // a file that keeps it waiting (a pipe) gives it more or ends.
  void Cancel();

  const QString& Path() const { return path_; }
  // The file's size when reading began (0 where it has none, as a pipe).
  int64_t Size() const { return size_; }

 signals:
  // The next records and events of the file, in its order (recordsBefore says where the events
  // go among the records); the bytes of the file read up to them. In a file of several encoders
  // a batch holds the lines of one, its `serial` number (printable); empty where its lines name
  // none.
  void Read(const recording::Recording& batch, qint64 bytes, const QString& serial);
  // The file read to its end, or to where it could be read no further: what the reader said,
  // and the bytes read in all.
  void Finished(const recording::ReadOutcome& outcome, qint64 bytes);

 private:
  struct Shared;
  class Sink;
  // The next batch handed on, or the outcome.
  void Deliver();

  const QString path_;
  int64_t size_ = 0;
  bool started_ = false;
  std::shared_ptr<Shared> shared_;  // with the worker, which may outlive the loader
};

}  // namespace scope
