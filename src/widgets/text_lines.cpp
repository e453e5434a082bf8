#include "widgets/text_lines.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform {

namespace {

// Characters the toolkit's text drawing treats in ways of its own: tabs (to tab stops), line
// and paragraph breaks other than LF, length variants (U+009C), objects, control characters,
// right-to-left runs.
bool Plain(QChar c) {
  const char16_t u = c.unicode();
  if (u == u'\n' || u == u'\r') return true;
  if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 || u == 0xFFFC)
    return false;
  switch (c.direction()) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirRLI:
    case QChar::DirFSI:
      return false;
    default:
      return true;
  }
}

}  // namespace

TextLines::TextLines() = default;
TextLines::~TextLines() = default;

void TextLines::Spare(std::unique_ptr<QTextLayout> layout) {
  if (!layout) return;
  if (spare_.size() == kSpares) spare_.erase(spare_.begin());
  spare_.push_back(std::move(layout));
}

void TextLines::Drop(size_t count) {
  for (size_t i = count; i < lines_.size(); ++i) Spare(std::move(lines_[i].layout));
  lines_.resize(std::min(count, lines_.size()));
}

void TextLines::LayOut(Line& line) {
  // As the toolkit lays out plain text in a rectangle: CR stands as a blank, each line
  // ends in a line separator but the last, no wrapping, left to right, aligned by the caller.
  QString text = line.source;
  if (text.contains(u'\r')) text.replace(u'\r', u' ');
  if (line.separated) text += QChar::LineSeparator;
  // A line's old layout is kept for text to come; one of the same text is taken as it is,
  // otherwise a new one is made while fewer than kReused are kept, and the one kept longest
  // is laid out again once they are (all in the same font: they go when it changes). Lines
  // that go fill the rest up to kSpares, so a view's lines come back without churn.
  Spare(std::move(line.layout));
  bool laidOut = true;
  const auto same = std::find_if(spare_.rbegin(), spare_.rend(),
                                 [&](const auto& kept) { return kept->text() == text; });
  if (same != spare_.rend()) {
    line.layout = std::move(*same);
    spare_.erase(std::next(same).base());
  } else if (spare_.size() >= kReused) {
    line.layout = std::move(spare_.front());
    spare_.erase(spare_.begin());
    line.layout->setText(text);
    laidOut = false;
  } else {
    laidOut = false;
    line.layout = std::make_unique<QTextLayout>(text, font_);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    line.layout->setTextOption(option);
    line.layout->setCacheEnabled(true);
  }
  if (!laidOut) {
    line.layout->beginLayout();
    line.layout->createLine().setLineWidth(0x01000000);
    line.layout->endLayout();
  }
  const QTextLine first = line.layout->lineAt(0);
  line.height = first.ascent() + first.descent();
  line.naturalWidth = first.naturalTextWidth();
  line.advance = first.horizontalAdvance();
}

std::pair<int, int> TextLines::Set(const QString& text, const QFont& font,
                                   const QPaintDevice* device) {
  const qreal oldHeight = empty_ ? 0 : height_;
  // Lines laid out before, kept unless the font changes: their drawing is compared below.
  bool everything = !drawable_ || empty_;
  const QFont resolved = device ? QFont(font, device) : font;
  if (!fontSet_ || resolved != font_ || resolved.resolveMask() != font_.resolveMask()) {
    everything = true;
    font_ = resolved;
    fontSet_ = true;
    lines_.clear();
    spare_.clear();
    const QFontMetricsF metrics(font_);
    leading_ = metrics.leading();
    emptyHeight_ = metrics.height();
  }
  // One line before and after, laid out in the same font: what lies between the same
  // beginning and the same end, where the characters there move, is all that changes.
  const bool oneLine = !everything && lines_.size() == 1 && !text.contains(u'\n');
  struct Columns {
    qsizetype same = 0, sameEnd = 0;  // common beginning and end, in characters
    qreal from = 0, to = 0, advance = 0, natural = 0;
  } before;
  if (oneLine) {
    const QString& old = lines_[0].source;
    const qsizetype shorter = std::min(old.size(), text.size());
    while (before.same < shorter && old[before.same] == text[before.same]) ++before.same;
    while (before.sameEnd < shorter - before.same &&
           old[old.size() - 1 - before.sameEnd] == text[text.size() - 1 - before.sameEnd])
      ++before.sameEnd;
    const QTextLine line = lines_[0].layout->lineAt(0);
    before.from = line.cursorToX(static_cast<int>(before.same));
    before.to = line.cursorToX(static_cast<int>(old.size() - before.sameEnd));
    before.advance = lines_[0].advance;
    before.natural = lines_[0].naturalWidth;
  }
  columnsFrom_ = columnsTo_ = 0;
  drawable_ = std::all_of(text.begin(), text.end(), Plain);
  empty_ = text.isEmpty();
  if (empty_ || !drawable_) {
    Drop(0);
    width_ = 0;
    height_ = emptyHeight_;
    return {0, qCeil(std::max(oldHeight, height_))};
  }

  // The first line drawn otherwise than before: new text, or moved by a line above it.
  size_t firstChanged = everything ? 0 : SIZE_MAX;
  size_t count = 0;
  qsizetype from = 0;
  for (;;) {
    const qsizetype end = text.indexOf(u'\n', from);
    const QStringView source = QStringView(text).mid(from, end < 0 ? -1 : end - from);
    const bool separated = end >= 0;
    if (count == lines_.size()) lines_.emplace_back();
    Line& line = lines_[count++];
    if (!line.layout || line.separated != separated || line.source != source) {
      // A line break after the same text draws nothing more: the line looks as it did.
      const bool same = line.layout && line.source == source;
      const qreal height = line.height;
      line.source = source.toString();
      line.separated = separated;
      LayOut(line);
      if (!same || line.height != height) firstChanged = std::min(firstChanged, count - 1);
    }
    if (end < 0) break;
    from = end + 1;
  }
  // Lines that went are rows to clear from the last one kept.
  if (count < lines_.size()) firstChanged = std::min(firstChanged, count);
  Drop(count);

  // Each line starts on a whole pixel, the font's leading between lines.
  qreal height = -leading_;
  qreal width = 0;
  for (Line& line : lines_) {
    height = qCeil(height + leading_);
    line.top = height;
    line.layout->lineAt(0).setPosition(QPointF(0, line.top));
    height += line.height;
    width = std::max(width, line.naturalWidth);
  }
  width_ = width;
  height_ = height;
  if (oneLine && lines_.size() == 1 && firstChanged != SIZE_MAX) {
    const Line& line = lines_[0];
    const QTextLine laidOut = line.layout->lineAt(0);
    const qreal from = laidOut.cursorToX(static_cast<int>(before.same));
    const qreal to = laidOut.cursorToX(static_cast<int>(text.size() - before.sameEnd));
    // At the same place, the same end where it was: the characters between changed.
    if (line.advance == before.advance && line.naturalWidth == before.natural && to == before.to) {
      columnsFrom_ = std::min(from, before.from);
      columnsTo_ = std::max(to, before.to);
    }
  }
  if (firstChanged == SIZE_MAX) return {0, 0};
  const qreal top = firstChanged < lines_.size() ? lines_[firstChanged].top : height;
  return {qFloor(top), qCeil(std::max(oldHeight, height))};
}

QSize TextLines::Size() const {
  return QRectF(0, 0, width_, height_).toAlignedRect().size();
}

TextLines::Placement TextLines::Place(const QRectF& area, Qt::Alignment alignment) const {
  // Lines below the one that reaches the bottom are left out.
  Placement p;
  while (p.count < lines_.size()) {
    const Line& line = lines_[p.count++];
    p.height = line.top + line.height;
    p.width = std::max(p.width, line.naturalWidth);
    if (p.height >= area.height()) break;
  }
  if (alignment & Qt::AlignBottom)
    p.yoff = area.height() - p.height;
  else if (alignment & Qt::AlignVCenter)
    p.yoff = (area.height() - p.height) / 2;
  return p;
}

qreal TextLines::LineLeft(const Line& line, const QRectF& area, Qt::Alignment alignment) {
  return area.x() + ((alignment & Qt::AlignHCenter) ? (area.width() - line.advance) / 2 : 0);
}

QRect TextLines::Bounds(const QRect& r, Qt::Alignment alignment) const {
  if (empty_ || r.isEmpty()) return {};
  const QRectF area(r);
  const Placement p = Place(area, alignment);
  QRectF bounds;
  for (size_t i = 0; i < p.count; ++i) {
    const Line& line = lines_[i];
    bounds |= QRectF(LineLeft(line, area, alignment), area.y() + p.yoff + line.top,
                     std::max(line.advance, line.naturalWidth), line.height);
  }
  return bounds.toAlignedRect() & r;
}

QRect TextLines::ChangedColumns(const QRect& r, Qt::Alignment alignment) const {
  if (columnsTo_ <= columnsFrom_ || lines_.size() != 1 || r.isEmpty()) return {};
  const QRectF area(r);
  const Line& line = lines_[0];
  const qreal left = LineLeft(line, area, alignment);
  const qreal top = area.y() + Place(area, alignment).yoff + line.top;
  return QRectF(left + columnsFrom_, top, columnsTo_ - columnsFrom_, line.height).toAlignedRect() &
         r;
}

void TextLines::Draw(QPainter& painter, const QRect& r, Qt::Alignment alignment,
                     const QRect& exposed) const {
  if (empty_ || r.isEmpty()) return;
  const QRectF area(r);
  const auto [count, height, width, yoff] = Place(area, alignment);
  const qreal xoff = (alignment & Qt::AlignHCenter) ? (area.width() - width) / 2 : 0;

  // Text beyond the rectangle is clipped to it, unless the paint reaches no further anyway
  // (the painter is clipped to what it paints, on whole device pixels).
  const qreal scale = painter.device() ? painter.device()->devicePixelRatio() : 1;
  const bool inside = r.contains(exposed) && scale == std::floor(scale);
  const bool clip =
      !inside && !area.contains(QRectF(area.x() + xoff, area.y() + yoff, width, height));
  if (clip) {
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
  }
  for (size_t i = 0; i < count; ++i) {
    const Line& line = lines_[i];
    // With a margin for ink beyond the line's box.
    const qreal top = area.y() + yoff + line.top, margin = line.height / 4;
    if (top - margin >= exposed.y() + exposed.height() || top + line.height + margin <= exposed.y())
      continue;
    const qreal left = LineLeft(line, area, alignment), right = left + line.naturalWidth;
    if (left - line.height >= exposed.x() + exposed.width() || right + line.height <= exposed.x())
      continue;
    line.layout->lineAt(0).draw(&painter, QPointF(left, area.y() + yoff));
  }
  if (clip) painter.restore();
}

}  // namespace platform
