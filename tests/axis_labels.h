// The tick labels of QCustomPlot's axes where its last replot drew them, worked out as
// QCustomPlot places them (its axis painter), for tests that labels never run into each other.
// Labels on the outside of their axis, not rotated.
#pragma once

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QFontMetrics>
#include <QRectF>
#include <QString>
#include <string>
#include <vector>

namespace axis_labels {

struct Label {
  const QCPAxis* axis = nullptr;
  QString text;
  QRectF box;  // in the plot's pixels
};

// What the label names: "left axis '12.5'".
inline std::string Named(const Label& label) {
  static const char* const kSides[] = {"left", "right", "top", "bottom"};
  int side = 0;
  for (int type = label.axis->axisType(); type > 1; type >>= 1) ++side;
  return std::string(kSides[side]) + " axis '" + label.text.toStdString() + "' at (" +
         std::to_string(label.box.left()) + ", " + std::to_string(label.box.top()) + ") " +
         std::to_string(label.box.width()) + "x" + std::to_string(label.box.height());
}

// A label's size as QCustomPlot measures it: its font a twentieth of a point larger, lines
// centred, and "1e+06" as 1·10⁶ where the axis's number format says so ('b').
inline QSize LabelSize(const QCPAxis& axis, const QString& text) {
  QFont font = axis.tickLabelFont();
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() + 0.05);
  const qsizetype e = text.indexOf(QLatin1Char('e'));
  qsizetype end = e;
  while (end + 1 < text.size() &&
         (text[end + 1] == '+' || text[end + 1] == '-' || text[end + 1].isDigit()))
    ++end;
  if (axis.numberFormat().contains('b') && e > 0 && text[e - 1].isDigit() && end > e) {
    QString base = text.left(e) + QChar(axis.numberFormat().contains('c') ? 215 : 183) + "10";
    QString power = text.mid(e + 1, end - e);
    while (power.size() > 2 && power[1] == '0') power.remove(1, 1);
    if (power.startsWith('+')) power.remove(0, 1);
    QFont small = axis.tickLabelFont();
    if (small.pointSize() > 0)
      small.setPointSize(static_cast<int>(small.pointSize() * 0.75));
    else
      small.setPixelSize(static_cast<int>(small.pixelSize() * 0.75));
    const QRect baseBox = QFontMetrics(font).boundingRect(0, 0, 0, 0, Qt::TextDontClip, base);
    const QRect powerBox = QFontMetrics(small).boundingRect(0, 0, 0, 0, Qt::TextDontClip, power);
    const QString suffix = text.mid(end + 1);
    const int suffixWidth =
        suffix.isEmpty()
            ? 0
            : QFontMetrics(font).boundingRect(0, 0, 0, 0, Qt::TextDontClip, suffix).width();
    return QSize(baseBox.width() + powerBox.width() + suffixWidth + 2, baseBox.height());
  }
  return QFontMetrics(font)
      .boundingRect(0, 0, 0, 0, Qt::TextDontClip | Qt::AlignHCenter, text)
      .size();
}

// The labels `axis` drew at the last replot: none where the axis, its ticks or its labels are
// hidden, or where the plot's edge would cut a label (QCustomPlot leaves those out).
inline std::vector<Label> Labels(const QCPAxis& axis) {
  std::vector<Label> labels;
  if (!axis.visible() || !axis.ticks() || !axis.tickLabels() || !axis.axisRect()) return labels;
  const QRect rect = axis.axisRect()->rect();
  const QRect viewport = axis.parentPlot()->viewport();
  const int distance = std::max(0, std::max(axis.tickLengthOut(), axis.subTickLengthOut())) +
                       axis.tickLabelPadding();
  const QVector<double>& ticks = axis.tickVector();
  const QVector<QString>& texts = axis.tickVectorLabels();
  for (qsizetype i = 0; i < std::min(ticks.size(), texts.size()); ++i) {
    if (texts[i].isEmpty()) continue;
    const double at = axis.coordToPixel(ticks[i]);
    const QSize size = LabelSize(axis, texts[i]);
    QPointF corner;
    switch (axis.axisType()) {
      case QCPAxis::atLeft:
        corner = QPointF(rect.left() - distance - axis.offset() - size.width(),
                         at + static_cast<int>(-size.height() / 2.0));
        break;
      case QCPAxis::atRight:
        corner = QPointF(rect.right() + distance + axis.offset(),
                         at + static_cast<int>(-size.height() / 2.0));
        break;
      case QCPAxis::atTop:
        corner = QPointF(at + static_cast<int>(-size.width() / 2.0),
                         rect.top() - distance - axis.offset() - size.height());
        break;
      case QCPAxis::atBottom:
        corner = QPointF(at + static_cast<int>(-size.width() / 2.0),
                         rect.bottom() + distance + axis.offset());
        break;
    }
    const QRectF box(corner, QSizeF(size));
    const bool cut = axis.orientation() == Qt::Horizontal
                         ? box.left() < viewport.left() || box.right() > viewport.right()
                         : box.top() < viewport.top() || box.bottom() > viewport.bottom();
    if (!cut) labels.push_back({&axis, texts[i], box});
  }
  return labels;
}

// The labels of every axis of `plot`.
inline std::vector<Label> Labels(const QCustomPlot& plot) {
  std::vector<Label> labels;
  for (const QCPAxisRect* rect : plot.axisRects())
    for (const QCPAxis* axis : rect->axes()) {
      const std::vector<Label> more = Labels(*axis);
      labels.insert(labels.end(), more.begin(), more.end());
    }
  return labels;
}

// Passes when no two of `labels` overlap; else names those that do.
inline ::testing::AssertionResult Apart(const std::vector<Label>& labels) {
  std::string overlaps;
  for (size_t i = 0; i < labels.size(); ++i)
    for (size_t j = i + 1; j < labels.size(); ++j)
      if (labels[i].box.intersects(labels[j].box))
        overlaps += "\n  " + Named(labels[i]) + " and " + Named(labels[j]);
  if (overlaps.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "labels overlap:" << overlaps;
}

// Passes when every one of `labels` lies within `area` (an axis rect's height, the window).
inline ::testing::AssertionResult Within(const std::vector<Label>& labels, const QRectF& area) {
  std::string outside;
  for (const Label& label : labels)
    if (!area.contains(label.box)) outside += "\n  " + Named(label);
  if (outside.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "labels outside (" << area.left() << ", " << area.top() << ") " << area.width() << "x"
         << area.height() << ":" << outside;
}

}  // namespace axis_labels
