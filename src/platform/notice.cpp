/*
 * Keeps the notices as one plain-text label inside a tool window, a direct child of the owner that
 * is found again by its object name. No state lives outside Qt's object tree. ShowNotice writes
 * each line to standard error, makes the window on first use, appends the line, and places the
 * window only while it is hidden. NoticeLines reads the label back and splits it into lines.
 */
#include "platform/notice.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdio>

namespace platform {

namespace {
// NoticeWindow and NoticeLines find the window and its label by these names; a renamed one is not
// found again.
const char* const kWindowName = "notices";
const char* const kTextName = "noticeText";
}  // namespace

QWidget* NoticeWindow(QWidget* owner) {
  // Only direct children are searched, so a widget of the same name deeper in the owner is not
  // taken.
  return owner ? owner->findChild<QWidget*>(kWindowName, Qt::FindDirectChildrenOnly) : nullptr;
}

std::vector<std::string> NoticeLines(QWidget* owner) {
  std::vector<std::string> lines;
  QWidget* window = NoticeWindow(owner);
  if (!window) return lines;
  const QString text = window->findChild<QLabel*>(kTextName)->text();
  // Each line ends in '\n'; skipping empty parts drops the empty piece after the last one.
  for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
    lines.push_back(line.toStdString());
  return lines;
}

void ShowNotice(QWidget* owner, const std::string& line) {
  // The line goes to standard error even without an owner. It is flushed at once.
  std::fprintf(stderr, "tovra2: %s\n", line.c_str());
  std::fflush(stderr);
  if (!owner) return;
  QWidget* window = NoticeWindow(owner);
  if (!window) {
    // A window of its own that goes with the main window and speaks in its font.
    window = new QWidget(owner, Qt::Tool);
    window->setObjectName(kWindowName);
    // The window takes the owner's font and palette.
    window->setAttribute(Qt::WA_WindowPropagation);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowTitle(QStringLiteral("Tovra-2: ports not used"));
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(QStringLiteral("Serial ports not used, and what to do:"), window));
    auto* text = new QLabel(window);
    text->setObjectName(kTextName);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The width is fixed to the owner's when the window is made; word wrap keeps long lines within
    // it.
    window->setFixedWidth(owner->width());
    layout->addWidget(text);
    auto* close = new QPushButton(QStringLiteral("Close"), window);
    QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
    layout->addWidget(close, 0, Qt::AlignRight);
  }
  auto* text = window->findChild<QLabel*>(kTextName);
  text->setText(text->text() + QString::fromStdString(line) + '\n');
  // The size is taken before placing the window, so the height checked below includes the new
  // line.
  window->adjustSize();
  // A window already shown stays where it is.
  if (!window->isVisible()) {
    // Below the main window where the screen has room, else above it.
    const QRect owned = owner->frameGeometry();
    QPoint at(owned.left(), owned.bottom() + 8);
    if (const QScreen* screen = owner->screen()) {
      const QRect room = screen->availableGeometry();
      if (at.y() + window->height() > room.bottom())
        at.setY(std::max(room.top(), owned.top() - window->height() - 40));
    }
    window->move(at);
  }
  window->show();
}

}  // namespace platform
