/*
 * Watches for serial ports that appear while a station is read, and surveys each new one that no
 * reading holds on a worker thread of its own. Before the survey starts, the port is held under a
 * place taken from next_, so a reading's search passes it over. The worker polls stop_ so that it
 * can end early. Its encoders are emitted as Found back on this object's thread, and only after
 * that is the port freed. The destructor sets stop_ and waits for every worker before deleting it.
 */
#include "scope/station/later_encoders.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <utility>

#include "core/link/search.h"
#include "core/link/survey.h"
#include "system/comm.h"
#include "system/port_watch.h"

namespace scope {

LaterEncoders::LaterEncoders(std::shared_ptr<StationPorts> held, std::optional<uint32_t> baud,
                             QObject* parent)
    : QObject(parent),
      held_(std::move(held)),
      rates_(RatesToSearch(baud)),
      watch_(new platform::PortWatch(platform::ListSerialPorts, this)) {
  connect(watch_, &platform::PortWatch::Appeared, this, &LaterEncoders::Survey);
  connect(watch_, &platform::PortWatch::Gone, this, &LaterEncoders::Gone);
}

LaterEncoders::~LaterEncoders() {
  stop_ = true;
  for (QThread* survey : surveys_) {
    survey->wait();
    delete survey;
  }
}

void LaterEncoders::Survey(const QString& designation) {
  const std::string name = designation.toStdString();
  const std::vector<platform::PortInfo>& ports = watch_->Ports();
  const auto port = std::find_if(ports.begin(), ports.end(), [&](const platform::PortInfo& p) {
    return p.designation == name;
  });
  if (port == ports.end()) return;
  // Places count down from -1, one per survey, so no two surveys share one.
  const int who = next_--;
  // One a reading holds (its encoder found there again) is left to it.
  if (held_->Without({*port}, who).empty()) return;
  held_->Hold(who, name);
  QThread* survey = QThread::create([this, who, at = *port] {
    const StationSurvey survey = SurveyPorts({at}, rates_, [this] { return stop_.load(); });
    QMetaObject::invokeMethod(
        this,
        [this, who, survey] {
          for (const EncoderAt& encoder : survey.encoders) emit Found(encoder);
          held_->Free(who);
        },
        Qt::QueuedConnection);
  });
  survey->setObjectName("later encoders");
  surveys_.push_back(survey);
  survey->start();
}

}  // namespace scope
