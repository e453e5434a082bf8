// A control's plain text laid out line by line, once per change, and drawn and measured as the
// toolkit draws and measures a label's plain text in a rectangle (the same lines at the same
// places, the same box): a poll that changes one line of a view lays out that line alone.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <utility>
#include <vector>

class QPainter;
class QPaintDevice;

namespace platform {

class TextLines {
 public:
  TextLines();
  ~TextLines();
  TextLines(const TextLines&) = delete;
  TextLines& operator=(const TextLines&) = delete;

  // `text`, LF between lines, in `font` as drawn on `device`. A line that stands as it did
  // keeps its layout; another font lays out every line again. Returns the rows, from the top
  // of the text, whose drawing changed: the first changed line's top to the lower of the old
  // and new bottoms (empty when nothing changed).
  std::pair<int, int> Set(const QString& text, const QFont& font, const QPaintDevice* device);
  // Whether Draw and Size stand for the toolkit's own drawing: not for text it treats in ways
  // of its own (right-to-left runs, length variants), which it must then draw itself.
  bool Drawable() const { return drawable_; }
  // The text's box in whole pixels: a label's size for it.
  QSize Size() const;
  // Where Draw puts the text's lines in `r` with `alignment`, in whole pixels, within `r`.
  QRect Bounds(const QRect& r, Qt::Alignment alignment) const;
  // Where the last Set changed the drawing of a text that was one line and stays one line at
  // the same place (the characters between the same beginning and the same end), as Bounds
  // gives it; empty when that is not so.
  QRect ChangedColumns(const QRect& r, Qt::Alignment alignment) const;
  // Draws the text in `r` as the toolkit draws it there with `alignment` (left, centred or at
  // the top; not right or bottom), in the painter's pen, clipped to `r` where it overflows.
  // Lines outside `exposed` are left out.
  void Draw(QPainter& painter, const QRect& r, Qt::Alignment alignment, const QRect& exposed) const;

 private:
  struct Line {
    QString source;          // the line as given
    bool separated = false;  // a line follows
    std::unique_ptr<QTextLayout> layout;
    qreal height = 0;  // unrounded: ascent and descent
    qreal top = 0;     // whole pixels
    qreal naturalWidth = 0;
    qreal advance = 0;
  };
  void LayOut(Line& line);
  // Keeps `layout` for lines to come, the oldest kept going beyond kSpares.
  void Spare(std::unique_ptr<QTextLayout> layout);
  // Drops the lines from `count` on, keeping their layouts.
  void Drop(size_t count);
  // The lines that Draw draws in `area` (those above the one that reaches its bottom, and
  // that one), their height and width, and the offset of the first from the top.
  struct Placement {
    size_t count = 0;
    qreal height = 0, width = 0, yoff = 0;
  };
  Placement Place(const QRectF& area, Qt::Alignment alignment) const;
  // Where `line` starts in `area`: at its left, or centred.
  static qreal LineLeft(const Line& line, const QRectF& area, Qt::Alignment alignment);
  std::vector<Line> lines_;
  // Laid out in font_, from lines that went or changed, oldest first.
  static constexpr size_t kSpares = 16, kReused = 8;
  std::vector<std::unique_ptr<QTextLayout>> spare_;
  QFont font_;
  bool fontSet_ = false;
  qreal leading_ = 0;
  qreal emptyHeight_ = 0;
  bool empty_ = true;
  bool drawable_ = true;
  qreal width_ = 0;
  qreal height_ = 0;
  // From the left of the one line: where its drawing changed (to > from when known).
  qreal columnsFrom_ = 0, columnsTo_ = 0;
};

}  // namespace platform
