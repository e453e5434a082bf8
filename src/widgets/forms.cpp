#include "widgets/forms.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "system/application.h"
#include "widgets/dialogs.h"
#include "widgets/fonts.h"

namespace platform {

QColor ToQColor(TColor c) {
  return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

namespace {

// Line breaks are CR LF in the program's texts; Qt wants LF alone.
QString Display(const std::string& text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}
}  // namespace

void Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    MessageDlg(e.what(), mtError, mbOK, 0);
  }
}

namespace {
// An event handler of `owner`, as events deliver it: guarded, and held while an exchange waits.
// A control's handler held meanwhile runs only while the control is still on and shown.
void Deliver(QObject* owner, const std::function<void()>& handler) {
  std::function<bool()> allowed;
  if (owner->isWidgetType())
    allowed = [control = QPointer<QWidget>(static_cast<QWidget*>(owner))] {
      return control && control->isEnabled() &&
             (control->isWindow() || control->isVisibleTo(control->window()));
    };
  RunHandler(
      owner, [handler] { Guarded(handler); }, std::move(allowed));
}
}  // namespace

std::string Latin1Text(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

std::optional<int32_t> ParseWholeNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  // Stops growing past the 32-bit range, so that no count of digits can overflow it.
  constexpr int64_t kBeyond = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 2;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = std::min(value * 10 + (text[i] - '0'), kBeyond);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

void ApplyFont(QWidget* w, const TFontDescription& font) {
  w->setFont(MakeFont(font, w->devicePixelRatioF()));
}

void FillWith(QWidget* w, TColor color) {
  QPalette palette = w->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  w->setPalette(palette);
  w->setAutoFillBackground(true);
}

// --- TTextControl, TLabel, TPanel

namespace {
bool Whole(qreal v) {
  return v == std::floor(v);
}

// Assistive technology that starts reads every text control's text from the toolkit.
class TextHandOver : public QAccessible::ActivationObserver {
 public:
  TextHandOver() { QAccessible::installActivationObserver(this); }
  void accessibilityActiveChanged(bool active) override {
    if (!active) return;
    for (QWidget* w : QApplication::allWidgets())
      if (auto* control = dynamic_cast<TTextControl*>(w)) control->HandOverText();
  }
};

// The toolkit's own style, whose label drawing the text controls reproduce.
bool FusionStyle(const QWidget& w) {
  return w.style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}
}  // namespace

TTextControl::TTextControl(QWidget* parent) : TControl(parent), fusion_(FusionStyle(*this)) {
  setTextFormat(Qt::PlainText);
  static TextHandOver handOver;  // installed once, for the program's life
}

void TTextControl::HandOverText() {
  if (handedOver_) return;
  handedOver_ = true;
  // The label needs no repaint for it: the text is shown already, or about to be.
  Unpainted([&] { setText(shown_); });
}

bool TTextControl::ShowCaption(const std::string& text) {
  // The same text again changes nothing: no new layout, no repaint (most of a poll's updates).
  if (captioned_ && text == caption_) return false;
  captioned_ = true;
  caption_ = text;
  shown_ = Display(text);
  const bool drawn = DrawsText();
  shownBefore_ = lines_.Bounds(contentsRect(), alignment());
  const auto [from, to] = lines_.Set(shown_, font(), this);
  // The toolkit gets the text where it draws it and where assistive technology reads it;
  // the label's repaint is left to PaintChange.
  handedOver_ = false;
  if (!DrawsText() || QAccessible::isActive()) HandOverText();
  // Text drawn from its own lines before and after: only what changed is painted again; at a
  // fractional scale, where a part is rounded otherwise than the whole, all of the contents.
  partial_ = drawn && DrawsText() && Whole(devicePixelRatioF());
  changedRows_ = {from, to};
  return true;
}

bool TTextControl::TopLeft() const {
  return partial_ && (alignment() & Qt::AlignLeft) && (alignment() & Qt::AlignTop);
}

void TTextControl::Unpainted(const std::function<void()>& change) {
  // Not a repaint of the control's own: nothing of it is marked for painting meanwhile.
  const bool updating = updatesEnabled();
  if (updating) setAttribute(Qt::WA_UpdatesDisabled, true);
  change();
  if (updating) setAttribute(Qt::WA_UpdatesDisabled, false);
}

void TTextControl::PaintChange(const QSize& before) {
  // New text changes the contents, never the frame.
  if (!partial_) {
    update(contentsRect());
    return;
  }
  const QRect contents = contentsRect();
  // Ink may reach a little beyond a line's box: a margin of a quarter line around it.
  const int margin = (fontMetrics().height() + 3) / 4;
  if (!TopLeft()) {
    // Text placed by the control's size moves with it; otherwise the characters that changed
    // in a line that stays where it was, or the text's old and new places.
    if (size() != before) {
      update(contents);
      return;
    }
    QRect changed = lines_.ChangedColumns(contents, alignment());
    if (changed.isEmpty()) changed = shownBefore_.united(lines_.Bounds(contents, alignment()));
    if (!changed.isEmpty()) update(changed.adjusted(-margin, -margin, margin, margin) & contents);
    return;
  }
  // Text at the top left stays where it is: the rows that changed and what the control
  // gained in growing.
  const auto [from, to] = changedRows_;
  QRect rows;
  if (to > from)
    rows = QRect(contents.x(), contents.y() + from - margin, contents.width(),
                 to - from + 2 * margin) &
           contents;
  const QRect kept(QPoint(0, 0), before);
  if (rect().width() == kept.width() || kept.isEmpty()) {
    // One rectangle: the rows and the new ones below.
    const QRect gained =
        kept.isEmpty() ? rect()
                       : QRect(0, kept.height(), width(), std::max(0, height() - kept.height()));
    const QRect changed = rows.united(gained);
    if (!changed.isEmpty()) update(changed);
    return;
  }
  QRegion changed(rows);
  changed += QRegion(rect()) - kept;
  if (!changed.isEmpty()) update(changed);
}

QSize TTextControl::TextSize() {
  if (!DrawsText() || margin() != 0 || frameWidth() != 0) {
    HandOverText();
    return sizeHint();
  }
  const QMargins m = contentsMargins();
  return (lines_.Size() + QSize(m.left() + m.right(), m.top() + m.bottom()))
      .expandedTo(minimumSize());
}

void TTextControl::SetColor(TColor color) {
  if (filled_ && color == color_) return;
  const bool wasFilled = filled_;
  filled_ = true;
  color_ = color;
  // The control paints its whole rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A panel's frame covers the colour beneath it: a new colour changes the inside alone.
  if (wasFilled && DrawsText() && Whole(devicePixelRatioF()) &&
      (frameShape() == QFrame::Panel || frameShape() == QFrame::NoFrame))
    update(contentsRect());
  else
    update();
}

bool TTextControl::DrawsText() const {
  // Selectable or focusable text is the toolkit's own to draw.
  constexpr Qt::TextInteractionFlags kOwnDrawn =
      Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
  if (!lines_.Drawable() || textFormat() != Qt::PlainText || wordWrap() || indent() >= 0 ||
      (textInteractionFlags() & kOwnDrawn) || focusPolicy() != Qt::NoFocus)
    return false;
  const Qt::Alignment align = alignment();
  if (align & (Qt::AlignRight | Qt::AlignBottom | Qt::AlignJustify)) return false;
  // A frame moves text aligned to its left or top edge inwards.
  if (frameWidth() != 0 && (align & (Qt::AlignLeft | Qt::AlignTop))) return false;
  return fusion_;
}

void TTextControl::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (filled_) {
    const QColor fill = ToQColor(color_);
    for (const QRect& r : event->region()) painter.fillRect(r, fill);
  }
  if (!DrawsText()) {
    painter.end();
    HandOverText();
    QLabel::paintEvent(event);
    return;
  }
  // As the toolkit draws a label's plain text: the frame, then the text in the contents.
  // The frame where the paint reaches it (at a fractional scale it reaches the frame's device
  // pixels at the contents' edge).
  if (!Whole(devicePixelRatioF()) || !contentsRect().contains(event->rect())) drawFrame(&painter);
  if (shown_.isEmpty()) return;
  const QBrush& ink = palette().brush(foregroundRole());
  if (pen_.brush() != ink || pen_.widthF() != painter.pen().widthF())
    pen_ = QPen(ink, painter.pen().widthF());
  painter.setPen(pen_);
  lines_.Draw(painter, contentsRect(), alignment(), event->rect());
}

void TTextControl::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::StyleChange) fusion_ = FusionStyle(*this);
  if (event->type() == QEvent::FontChange) lines_.Set(shown_, font(), this);
}

TLabel::TLabel(QWidget* parent) : TTextControl(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Its text stands at the top left: growing, it paints only what it gains.
  setAttribute(Qt::WA_StaticContents);
}

void TLabel::SetCaption(const std::string& text) {
  if (!ShowCaption(text)) return;
  const QSize fitted = TextSize();
  const QSize before = size();
  if (fitted == before) {
    PaintChange(before);
  } else if (TopLeft() && fitted.width() >= before.width() && fitted.height() >= before.height()) {
    // Growing, the label paints its change and its new area as one (not the whole window's
    // region around it, as the toolkit's own growing would).
    Unpainted([&] { resize(fitted); });
    PaintChange(before);
  } else {
    resize(fitted);
    PaintChange(fitted);
  }
}

TPanel::TPanel(QWidget* parent) : TTextControl(parent) {
  setAlignment(Qt::AlignCenter);
  setFocusPolicy(Qt::NoFocus);
  SetBevels(bvLowered, bvNone);
  SetColor(clBtnFace);
}

void TPanel::SetBevels(TBevelCut outer, TBevelCut inner) {
  const TBevelCut cut = outer != bvNone ? outer : inner;
  if (cut == bvNone) {
    setFrameStyle(QFrame::NoFrame);
    return;
  }
  setFrameStyle(QFrame::Panel | (cut == bvLowered ? QFrame::Sunken : QFrame::Raised));
  setLineWidth(1);
}

// --- TButton

TButton::TButton(QWidget* parent) : TControl(parent) {
  QObject::connect(this, &QPushButton::clicked, [this] {
    Deliver(this, [this] {
      if (OnClick) OnClick(this);
    });
  });
}

void TButton::Click() {
  click();
}

// --- TCheckBox

TCheckBox::TCheckBox(QWidget* parent) : TControl(parent) {
  // toggled: every change of the checked state, by the user or the program, and only then.
  QObject::connect(this, &QCheckBox::toggled, [this](bool) {
    Deliver(this, [this] {
      if (OnClick) OnClick(this);
    });
  });
}

// --- TRadioGroup

TRadioGroup::TRadioGroup(QWidget* parent) : TControl(parent), group_(new QButtonGroup(this)) {
  group_->setExclusive(true);
}

void TRadioGroup::SetItems(const std::vector<std::string>& items) {
  for (QWidget* b : buttons_) delete b;
  buttons_.clear();
  int id = 0;
  for (const auto& item : items) {
    auto* button = new QRadioButton(QString::fromStdString(item), this);
    group_->addButton(button, id++);
    buttons_.push_back(button);
  }
  PlaceItems();
}

std::string TRadioGroup::Item(int i) const {
  return static_cast<QRadioButton*>(buttons_.at(static_cast<size_t>(i)))->text().toStdString();
}

int TRadioGroup::ItemIndex() const {
  return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
  if (index < 0 || index >= Count()) {
    group_->setExclusive(false);
    if (QAbstractButton* b = group_->checkedButton()) b->setChecked(false);
    group_->setExclusive(true);
    return;
  }
  group_->button(index)->setChecked(true);
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  PlaceItems();
}

void TRadioGroup::PlaceItems() {
  if (buttons_.empty()) return;
  // Items share the room below the caption evenly, one column.
  const int top = 14;
  const int room = std::max(0, height() - top - 4);
  const int rowHeight = room / static_cast<int>(buttons_.size());
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const int y = top + static_cast<int>(i) * rowHeight;
    buttons_[i]->setGeometry(6, y + std::max(0, (rowHeight - 17) / 2), width() - 8, 17);
  }
}

// --- TListBox

TListBox::TListBox(QWidget* parent) : TControl(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void TListBox::Add(const std::string& item) {
  auto* row = new QListWidgetItem(QString::fromStdString(item), this);
  // The bytes as given, whatever the text shows of them (a name that is not UTF-8).
  row->setData(Qt::UserRole, QByteArray::fromStdString(item));
  // Rows of the layout's height, whatever the face the screen's scale draws them in.
  row->setSizeHint(QSize(0, kRowHeight));
}

std::string TListBox::Item(int i) const {
  return item(i)->data(Qt::UserRole).toByteArray().toStdString();
}

int TListBox::ItemIndex() const {
  const auto selected = selectedItems();
  return selected.isEmpty() ? -1 : row(selected.first());
}

void TListBox::SetItemIndex(int index) {
  if (index < 0 || index >= count()) {
    ClearSelection();
    return;
  }
  setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

void TListBox::SetItemHint(int index, const std::string& hint) {
  if (QListWidgetItem* row = item(index)) row->setToolTip(QString::fromStdString(hint));
}

void TListBox::ClearSelection() {
  clearSelection();
  setCurrentRow(-1, QItemSelectionModel::Clear);
}

// --- TSpinEdit

TSpinEdit::TSpinEdit(QWidget* parent) : TControl(parent) {
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  QObject::connect(lineEdit(), &QLineEdit::textChanged, [this](const QString&) {
    Deliver(this, [this] {
      if (OnChange) OnChange(this);
    });
  });
}

int32_t TSpinEdit::Value() const {
  const auto typed = ParseWholeNumber(Text());
  return typed ? *typed : min_;
}

int32_t TSpinEdit::Bounded(int32_t value) const {
  if (max_ == min_) return value;
  return std::clamp(value, min_, max_);
}

void TSpinEdit::SetValue(int32_t value) {
  SetText(std::to_string(Bounded(value)));
}

std::string TSpinEdit::Text() const {
  return lineEdit()->text().toStdString();
}

void TSpinEdit::SetText(const std::string& text) {
  lineEdit()->setText(QString::fromStdString(text));
}

void TSpinEdit::stepBy(int steps) {
  const int64_t next = static_cast<int64_t>(Value()) + static_cast<int64_t>(steps) * increment_;
  SetValue(static_cast<int32_t>(std::clamp<int64_t>(next, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max())));
}

QValidator::State TSpinEdit::validate(QString& /*input*/, int& /*pos*/) const {
  // Any text may stand while typing; the value says what it means.
  return QValidator::Acceptable;
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
  // The field then reads as the value it stands for: within its bounds, and a number.
  if (Text() != std::to_string(Bounded(Value()))) SetValue(Value());
  QAbstractSpinBox::focusOutEvent(event);
}

// --- TGroupBox

TGroupBox::TGroupBox(QWidget* parent) : TControl(parent) {}

// --- TStaticText

TStaticText::TStaticText(QWidget* parent) : TControl(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TStaticText::SetCaption(const std::string& text) {
  caption_ = text;
  setText(Display(text));
}

// --- TProgressBar

TProgressBar::TProgressBar(QWidget* parent) : TControl(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
}

void TProgressBar::SetPosition(int position) {
  setValue(std::clamp(position, minimum(), maximum()));
}

// --- TCanvas

void TCanvas::UsePen() {
  if (Pen.Style == psClear) {
    painter_.setPen(Qt::NoPen);
    return;
  }
  QPen pen(ToQColor(Pen.Color));
  pen.setWidth(Pen.Width);
  painter_.setPen(pen);
}

std::vector<QPoint> ArcPixels(int x1, int y1, int x2, int y2, double startDegrees,
                              double spanDegrees) {
  const double cx = (x1 + x2 - 1) / 2.0;
  const double cy = (y1 + y2 - 1) / 2.0;
  const double a = (x2 - x1 - 1) / 2.0;
  const double b = (y2 - y1 - 1) / 2.0;
  std::vector<QPoint> outline;
  if (a <= 0 || b <= 0) return outline;
  // Sample by columns and by rows: together an outline without gaps.
  for (int x = x1; x <= x2 - 1; ++x) {
    const double u = std::clamp((x - cx) / a, -1.0, 1.0);
    const double h = b * std::sqrt(1.0 - u * u);
    outline.emplace_back(x, static_cast<int>(std::lround(cy - h)));
    outline.emplace_back(x, static_cast<int>(std::lround(cy + h)));
  }
  for (int y = y1; y <= y2 - 1; ++y) {
    const double v = std::clamp((y - cy) / b, -1.0, 1.0);
    const double w = a * std::sqrt(1.0 - v * v);
    outline.emplace_back(static_cast<int>(std::lround(cx - w)), y);
    outline.emplace_back(static_cast<int>(std::lround(cx + w)), y);
  }
  std::sort(outline.begin(), outline.end(), [](const QPoint& p, const QPoint& q) {
    return p.x() != q.x() ? p.x() < q.x() : p.y() < q.y();
  });
  outline.erase(std::unique(outline.begin(), outline.end()), outline.end());

  std::vector<QPoint> arc;
  for (const QPoint& p : outline) {
    // Screen y grows downwards; angles count counter-clockwise from three o'clock.
    double angle = std::atan2(cy - p.y(), p.x() - cx) * 180.0 / M_PI - startDegrees;
    while (angle < 0) angle += 360.0;
    while (angle >= 360.0) angle -= 360.0;
    if (angle <= spanDegrees) arc.push_back(p);
  }
  return arc;
}

void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  const double cx = (x1 + x2) / 2.0;
  const double cy = (y1 + y2) / 2.0;
  const double start = std::atan2(cy - y3, x3 - cx) * 180.0 / M_PI;
  const double end = std::atan2(cy - y4, x4 - cx) * 180.0 / M_PI;
  double span = end - start;
  while (span <= 0) span += 360.0;
  UsePen();
  // A dial draws the same arc on every paint: its pixels are worked out once.
  struct Key {
    int x1, y1, x2, y2;
    double start, span;
    bool operator==(const Key&) const = default;
  };
  static Key last{};
  static std::vector<QPoint> pixels;
  const Key key{x1, y1, x2, y2, start, span};
  if (pixels.empty() || !(key == last)) {
    pixels = ArcPixels(x1, y1, x2, y2, start, span);
    last = key;
  }
  painter_.drawPoints(pixels.data(), static_cast<int>(pixels.size()));
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QFontMetrics metrics(painter_.font());
  const QRect cell(x, y, metrics.horizontalAdvance(s), metrics.height());
  painter_.fillRect(cell, ToQColor(Brush.Color));
  painter_.setPen(ToQColor(FontColor));
  painter_.drawText(cell, Qt::AlignLeft | Qt::AlignTop, s);
}

void TCanvas::MoveTo(int x, int y) {
  penX_ = x;
  penY_ = y;
}

void TCanvas::LineTo(int x, int y) {
  UsePen();
  painter_.drawLine(penX_, penY_, x, y);
  penX_ = x;
  penY_ = y;
}

// --- TPaintBox

TPaintBox::TPaintBox(QWidget* parent) : TControl(parent) {
  // Its paint covers its whole rectangle: nothing beneath needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox::RunOnCanvas(QPainter& painter, const TNotifyEvent& handler) {
  painter.setFont(font());
  TCanvas canvas(painter);
  canvas.Brush.Color = Color();
  canvas_ = &canvas;
  if (handler) Guarded([&] { handler(this); });
  canvas_ = nullptr;
}

void TPaintBox::PaintFace(QPainter& painter) {
  painter.fillRect(rect(), ToQColor(clBtnFace));
  RunOnCanvas(painter, OnPaintFace);
}

void TPaintBox::RepaintArea(const QRect& area) {
  // A part at a fractional scale is rounded otherwise than the whole.
  if (Whole(devicePixelRatioF()))
    repaint(area & rect());
  else
    repaint();
}

void TPaintBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // The picture is copied pixel for pixel only where the box starts on a device pixel, at a
  // whole-number scale; elsewhere the face is drawn as it would be without it.
  const QTransform& device = painter.deviceTransform();
  const qreal scale = devicePixelRatioF();
  const bool whole = OnPaintFace && Whole(scale) && device.type() <= QTransform::TxScale &&
                     device.m11() == scale && device.m22() == scale && Whole(device.dx()) &&
                     Whole(device.dy());
  if (whole) {
    const QSize pixels = size() * static_cast<int>(scale);
    if (face_.size() != pixels || face_.devicePixelRatio() != scale || faceFont_ != font()) {
      face_ = QPixmap(pixels);
      face_.setDevicePixelRatio(scale);
      faceFont_ = font();
      QPainter facePainter(&face_);
      PaintFace(facePainter);
    }
    painter.drawPixmap(0, 0, face_);
  } else {
    PaintFace(painter);
  }
  RunOnCanvas(painter, OnPaint);
}

// --- TTimer

TTimer::TTimer(QObject* owner) : QObject(owner) {}

TTimer::~TTimer() {
  Stop();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Update();
}

void TTimer::SetInterval(uint32_t ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Update();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  Update();
}

bool TTimer::Running() const {
  return enabled_ && interval_ > 0 && onTimer_ != nullptr;
}

void TTimer::Stop() {
  if (qtimer_) qtimer_->stop();
  if (virtualId_) {
    if (VirtualClock* clock = ActiveVirtualClock()) clock->Cancel(virtualId_);
    virtualId_ = 0;
  }
}

void TTimer::Update() {
  Stop();
  if (!Running()) return;
  if (VirtualClock* clock = ActiveVirtualClock()) {
    virtualId_ = clock->Schedule(interval_, [this] { Tick(); });
    return;
  }
  if (!qtimer_) {
    qtimer_ = new QTimer(this);
    qtimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(qtimer_, &QTimer::timeout, [this] { Fire(); });
  }
  qtimer_->start(static_cast<int>(std::min<uint32_t>(interval_, std::numeric_limits<int>::max())));
}

void TTimer::Tick() {
  // Virtual clock: the next period starts at this tick, before the handler runs.
  VirtualClock* clock = ActiveVirtualClock();
  virtualId_ = clock ? clock->Schedule(interval_, [this] { Tick(); }) : 0;
  Fire();
}

void TTimer::Fire() {
  // Ticks do not pile up: while handlers are held, one waits at most.
  if (HandlerHeld(this)) return;
  Deliver(this, [this] {
    if (Running()) onTimer_(this);
  });
}

// --- TForm

TForm::TForm() : QWidget(nullptr) {
  qApp->installEventFilter(this);
}

TForm::~TForm() {
  qApp->removeEventFilter(this);
}

void TForm::SetClientSize(int width, int height) {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(width, height);
}

QPoint SnapToWorkArea(const QRect& frame, const QRect& work, int distance) {
  QPoint at = frame.topLeft();
  if (std::abs(frame.left() - work.left()) <= distance) {
    at.setX(work.left());
  } else if (std::abs(frame.right() - work.right()) <= distance) {
    at.setX(work.right() - frame.width() + 1);
  }
  if (std::abs(frame.top() - work.top()) <= distance) {
    at.setY(work.top());
  } else if (std::abs(frame.bottom() - work.bottom()) <= distance) {
    at.setY(work.bottom() - frame.height() + 1);
  }
  return at;
}

void TForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (snap_ <= 0 || snapping_ || !isVisible() || !screen()) return;
  const QRect frame = frameGeometry();
  const QPoint at = SnapToWorkArea(frame, screen()->availableGeometry(), snap_);
  if (at == frame.topLeft()) return;
  snapping_ = true;
  move(at);
  snapping_ = false;
}

void TForm::closeEvent(QCloseEvent* event) {
  // A search or a pause in progress ends promptly once the window is being closed.
  Application.Terminate();
  QWidget::closeEvent(event);
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
  if (keyPreview_ && OnKeyDown && event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    auto* key = static_cast<QKeyEvent*>(event);
    // A press reaches the filter once per widget on its way up from the focused control;
    // take it at that first stop only (the window itself when nothing in it has the focus).
    QWidget* focus = QApplication::focusWidget();
    QWidget* first = (focus && focus->window() == this) ? focus : this;
    if (watched == first) {
      TShiftState shift = 0;
      const auto mods = key->modifiers();
      if (mods & Qt::ShiftModifier) shift |= ssShift;
      if (mods & Qt::ControlModifier) shift |= ssCtrl;
      if (mods & Qt::AltModifier) shift |= ssAlt;
      if (mods & Qt::MetaModifier) shift |= ssMeta;
      const auto code = static_cast<uint16_t>(key->key() & 0xFFFF);
      Deliver(this, [this, code, shift] {
        uint16_t pressed = code;
        if (OnKeyDown) OnKeyDown(this, pressed, shift);
      });
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace platform
