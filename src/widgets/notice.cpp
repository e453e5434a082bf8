#include "widgets/notice.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace platform {

namespace {

const char* const kWindowName = "notices";
// Pixels between the main window's frame and the notice's.
constexpr int kGap = 8;
// Narrower than this a notice would wrap its lines too often to be read at a glance.
constexpr int kNarrowest = 240;

// The notice window: its lines in a label whose text can be selected and copied, and a Close
// button that Return presses; Escape closes it, as it closes any dialog.
class Notices : public QDialog {
 public:
  explicit Notices(QWidget* owner) : QDialog(owner, Qt::Tool) {
    setObjectName(kWindowName);
    // It speaks in the main window's font, and leaves the keyboard to the main window.
    setAttribute(Qt::WA_WindowPropagation);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Tovra-2: ports not used"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Serial ports not used, and what to do:"), this));
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text_);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(close, 0, Qt::AlignRight);
  }

  const std::vector<std::string>& Lines() const { return lines_; }
  void Add(const std::string& line) {
    lines_.push_back(line);
    Write();
  }
  // False when it did not have `line`.
  bool Remove(const std::string& line) {
    const auto it = std::find(lines_.begin(), lines_.end(), line);
    if (it == lines_.end()) return false;
    lines_.erase(it);
    Write();
    return true;
  }

 private:
  void Write() {
    QStringList text;
    for (const std::string& line : lines_) text.push_back(QString::fromStdString(line));
    text_->setText(text.join('\n'));
  }

  QLabel* text_;
  std::vector<std::string> lines_;
};

Notices* Find(QWidget* owner) {
  return owner ? dynamic_cast<Notices*>(
                     owner->findChild<QDialog*>(kWindowName, Qt::FindDirectChildrenOnly))
               : nullptr;
}

// Sizes the notice to its lines and places it by NoticePlace on the main window's screen: as wide
// as the main window, or narrower beside it where only that covers nothing of it. A notice on
// show stays where it is (where the user may have put it) while it covers nothing there.
void Arrange(Notices* notice, QWidget* owner) {
  const QRect owned = owner->frameGeometry();
  const QScreen* screen = owner->screen();
  const QRect room = screen ? screen->availableGeometry() : QRect();
  // Its frame's margins: until the window manager has framed it, as large as the main window's.
  const QSize margins =
      (owned.size() - owner->size()).expandedTo(notice->frameGeometry().size() - notice->size());
  // Its lines wrap at `width`: as tall as they then need.
  const auto framed = [&](int width) {
    notice->setFixedWidth(width);
    const int height = notice->heightForWidth(width);
    notice->resize(width, height > 0 ? height : notice->sizeHint().height());
    return notice->size() + margins;
  };

  const int full = owner->width();
  QSize frame = framed(full);
  QPoint at = NoticePlace(owned, frame, room);
  const int side =
      std::max(room.right() - owned.right(), owned.left() - room.left()) - kGap - margins.width();
  if (QRect(at, frame).intersects(owned) && room.isValid() && side >= kNarrowest && side < full) {
    const QSize narrow = framed(side);
    const QPoint there = NoticePlace(owned, narrow, room);
    if (!QRect(there, narrow).intersects(owned)) {
      frame = narrow;
      at = there;
    } else {
      framed(full);
    }
  }
  if (notice->isVisible()) {
    const QRect now(notice->frameGeometry().topLeft(), frame);
    if (!now.intersects(owned) && (!room.isValid() || room.contains(now))) return;
  }
  notice->move(at);
}

}  // namespace

QWidget* NoticeWindow(QWidget* owner) {
  return Find(owner);
}

std::vector<std::string> NoticeLines(QWidget* owner) {
  const Notices* notices = Find(owner);
  return notices ? notices->Lines() : std::vector<std::string>{};
}

void ShowNotice(QWidget* owner, const std::string& line) {
  std::fprintf(stderr, "tovra2: %s\n", line.c_str());
  std::fflush(stderr);
  if (!owner) return;
  Notices* notices = Find(owner);
  if (!notices) notices = new Notices(owner);
  notices->Add(line);
  Arrange(notices, owner);
  notices->show();
}

void WithdrawNotice(QWidget* owner, const std::string& line) {
  Notices* notices = Find(owner);
  if (!notices || !notices->Remove(line)) return;
  if (notices->Lines().empty()) {
    notices->hide();
  } else if (notices->isVisible()) {
    Arrange(notices, owner);
  }
}

QPoint NoticePlace(const QRect& owner, const QSize& notice, const QRect& room) {
  const QPoint below(owner.left(), owner.bottom() + 1 + kGap);
  if (!room.isValid()) return below;
  // The farthest right and down it can go and stay on the screen; its top-left corner stays on
  // it when it is larger.
  const int lastX = std::max(room.left(), room.right() + 1 - notice.width());
  const int lastY = std::max(room.top(), room.bottom() + 1 - notice.height());
  const auto inX = [&](int x) { return std::clamp(x, room.left(), lastX); };
  const auto inY = [&](int y) { return std::clamp(y, room.top(), lastY); };

  // Apart from the main window by construction: the first that is on the screen.
  for (const QPoint at :
       {QPoint(inX(owner.left()), below.y()), QPoint(owner.right() + 1 + kGap, inY(owner.top())),
        QPoint(owner.left() - kGap - notice.width(), inY(owner.top()))}) {
    if (room.contains(QRect(at, notice))) return at;
  }

  // Covering the least: each way the least lies at a screen edge or at an edge of the main
  // window, so those are all the places to weigh.
  const int xs[] = {owner.left(), room.left(), lastX, owner.left() - notice.width(),
                    owner.right() + 1};
  const int ys[] = {owner.bottom() + 1, room.top(), lastY, owner.top() - notice.height(),
                    owner.top()};
  QPoint best = below;
  int64_t leastCovered = std::numeric_limits<int64_t>::max();
  int64_t nearest = std::numeric_limits<int64_t>::max();
  for (const int x : xs) {
    for (const int y : ys) {
      const QPoint at(inX(x), inY(y));
      const QRect covered = QRect(at, notice).intersected(owner);
      const int64_t area = covered.isEmpty() ? 0 : int64_t{covered.width()} * covered.height();
      const int64_t distance =
          int64_t{std::abs(at.x() - below.x())} + std::abs(int64_t{at.y()} - below.y());
      if (area < leastCovered || (area == leastCovered && distance < nearest)) {
        best = at;
        leastCovered = area;
        nearest = distance;
      }
    }
  }
  return best;
}

}  // namespace platform
