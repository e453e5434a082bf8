// While a station is read: the ports that appear watched from the calling thread's event loop,
// and each one that no reading of the station holds surveyed on a worker thread of its own
// (SurveyPorts, that port alone), held meanwhile so that no reading's search opens it. Each
// encoder found there told on the calling thread.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/link/encoder_line.h"
#include "scope/reading/live_source.h"

class QThread;

namespace platform {
class PortWatch;
}

namespace scope {

class LaterEncoders : public QObject {
  Q_OBJECT

 public:
  // The ports `held` holds left alone; surveyed at `baud`, else at each rate in turn.
  LaterEncoders(std::shared_ptr<StationPorts> held, std::optional<uint32_t> baud,
                QObject* parent = nullptr);
  // Ends the surveys under way and waits for them.
  ~LaterEncoders() override;

 signals:
  // An encoder found on a port that appeared: its port still held until the receivers return
  // (a reading made for it holds it in its turn).
  void Found(const EncoderAt& encoder);
  // A port went.
  void Gone(const QString& port);

 private:
  void Survey(const QString& designation);

  std::shared_ptr<StationPorts> held_;
  std::vector<uint32_t> rates_;
  platform::PortWatch* watch_;
  std::atomic<bool> stop_{false};
  std::vector<QThread*> surveys_;  // a survey's worker each (a port's event loop)
  int next_ = -1;                  // the place a survey holds its port under: below the readings'
};

}  // namespace scope
