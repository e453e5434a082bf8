// Labels and panels draw their text from layouts of their own and paint only what changed: the
// pixels must be the toolkit's own label's, and the window after many small repaints must be
// the window painted afresh. Run at screen scales 1, 1.5 and 2 (QT_SCALE_FACTOR).
#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "form_fixture.h"
#include "widgets/fonts.h"
#include "widgets/forms.h"
#include "window/raw_view.h"
#include "window/texts.h"
#include "window/window_fonts.h"

using namespace platform;

namespace {

QImage Pixels(QWidget& w) {
  return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What the window shows now: the pixels in its backing store.
QImage Shown(QWidget& w) {
  QPaintDevice* device = w.backingStore() ? w.backingStore()->paintDevice() : nullptr;
  if (!device || device->devType() != QInternal::Image) return {};
  return static_cast<QImage*>(device)->convertToFormat(QImage::Format_RGB32);
}

// The toolkit's own label set up as `control` is.
void LikeControl(QLabel& reference, const TTextControl& control, TColor fill) {
  reference.setTextFormat(Qt::PlainText);
  reference.setFont(control.font());
  reference.setAlignment(control.alignment());
  reference.setFrameStyle(control.frameStyle());
  reference.setLineWidth(control.lineWidth());
  QPalette palette = reference.palette();
  palette.setColor(QPalette::Window, ToQColor(fill));
  reference.setPalette(palette);
  reference.setAutoFillBackground(true);
  reference.setText(QStringLiteral("-"));  // a text label, even for an empty text
  reference.setText(control.ShownText());
  reference.setGeometry(control.geometry());
}

struct TextCase {
  const char* name;
  std::string text;
};

const std::vector<TextCase> kTexts = {
    {"empty", ""},
    {"digit", "0"},
    {"degrees", "123.40 \xB0"},
    {"header", "Header: Tovra-2 AB/12"},
    {"raw cycle", RawReplyLine('1', Bytes({0x31, 0x00, 0x05, 0x57, 0xC0, 0x42})) +
                      RawReplyLine('3', Bytes({0x00, 0x05, 0x57, 0xC0, 0x42, 0x1F})) +
                      RawReplyLine('d', Bytes({0x64, 0x3F, 0xA2, 0x16, 0x02, 0x10}))},
    {"two lines", "Speed: 12\r\nsecond line, longer than the first"},
    {"tab", "a\tb"},
    {"wider than a panel", "-1234567890.123456789 \xB0 and more"},
};

class TextDrawingTest : public FormTest {};

TEST_F(TextDrawingTest, LabelsDrawAndMeasureTheirTextAsTheToolkitsLabel) {
  QWidget host;
  host.resize(700, 200);
  for (const TFontDescription* font : {&kWindowFont, &kIdentityFont, &kMeasurementFont}) {
    for (const TextCase& c : kTexts) {
      TLabel label(&host);
      ApplyFont(&label, *font);
      label.SetColor(clBtnFace);
      label.SetCaption(Latin1Text(c.text));
      QLabel reference(&host);
      LikeControl(reference, label, clBtnFace);
      // Sized to its text as the toolkit sizes a label.
      EXPECT_EQ(label.size(), reference.sizeHint()) << c.name << " in " << font->name;
      reference.resize(label.size());
      EXPECT_EQ(Pixels(label), Pixels(reference)) << c.name << " in " << font->name;
    }
  }
}

TEST_F(TextDrawingTest, PanelsDrawTheirTextAsTheToolkitsFramedLabel) {
  QWidget host;
  host.resize(700, 200);
  struct PanelCase {
    QSize size;
    const TFontDescription* font;
    TBevelCut bevel;
  };
  const PanelCase panels[] = {{{272, 35}, &kPositionFont, bvLowered},
                              {{120, 20}, &kWindowFont, bvRaised},
                              {{60, 30}, &kIndicatorFont, bvNone},
                              {{9, 11}, &kWindowFont, bvLowered}};
  for (const PanelCase& p : panels) {
    for (const TextCase& c : kTexts) {
      TPanel panel(&host);
      panel.resize(p.size);
      panel.SetBevels(p.bevel, bvNone);
      ApplyFont(&panel, *p.font);
      panel.SetColor(clLime);
      panel.SetCaption(Latin1Text(c.text));
      QLabel reference(&host);
      LikeControl(reference, panel, clLime);
      EXPECT_EQ(Pixels(panel), Pixels(reference))
          << c.name << " in " << p.size.width() << "x" << p.size.height();
    }
  }
}

// Text after text in one control, as polling shows it: lines that come back, a line that
// gains a line break, a reading that jitters, more texts than a control keeps layouts for.
TEST_F(TextDrawingTest, ControlsShowingTextAfterTextDrawItAsTheToolkitsLabel) {
  QWidget host;
  host.resize(700, 200);
  const std::string a = RawReplyLine('1', Bytes({0x31, 0x00, 0x05, 0x57, 0xC0, 0x42}));
  const std::string b = RawReplyLine('3', Bytes({0x00, 0x05, 0x57, 0xC0, 0x42}));
  const std::string c = RawReplyLine('d', Bytes({0x64, 0x3F, 0xA2, 0x16, 0x02, 0x10}));
  std::vector<std::string> texts = {"",
                                    a,
                                    a + b,
                                    a + b + c,
                                    "",
                                    a,
                                    a + b,
                                    b,
                                    b + "x",
                                    a + b,
                                    "123.45 \xB0",
                                    "123.46 \xB0",
                                    "123.45 \xB0",
                                    "123.46 \xB0",
                                    "x\r\nx",
                                    "x\r\nx\r\n",
                                    "x\r\n",
                                    "x"};
  for (int i = 0; i < 20; ++i) texts.push_back(std::to_string(1000 + i * 7) + "\r\n" + a);
  texts.insert(texts.end(), {a + b, a, "123.45 \xB0"});
  TLabel label(&host);
  TPanel panel(&host);
  panel.resize(272, 70);
  for (TTextControl* control : std::initializer_list<TTextControl*>{&label, &panel}) {
    ApplyFont(control, kWindowFont);
    control->SetColor(clBtnFace);
  }
  for (const std::string& text : texts) {
    label.SetCaption(Latin1Text(text));
    panel.SetCaption(Latin1Text(text));
    for (TTextControl* control : std::initializer_list<TTextControl*>{&label, &panel}) {
      QLabel reference(&host);
      LikeControl(reference, *control, clBtnFace);
      if (control == &label) {
        EXPECT_EQ(label.size(), reference.sizeHint()) << text;
      }
      EXPECT_EQ(Pixels(*control), Pixels(reference)) << text;
    }
  }
}

// A control given another style than the toolkit's own leaves its text to the toolkit.
TEST_F(TextDrawingTest, UnderAnotherStyleTheToolkitDrawsTheText) {
  QWidget host;
  host.resize(300, 100);
  std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
  ASSERT_NE(windows, nullptr);
  TLabel label(&host);
  ApplyFont(&label, kWindowFont);
  label.SetColor(clBtnFace);
  label.SetCaption("before");
  label.setStyle(windows.get());
  label.SetCaption("Speed: 12");
  EXPECT_EQ(label.text(), label.ShownText());
  QLabel reference(&host);
  reference.setStyle(windows.get());
  LikeControl(reference, label, clBtnFace);
  EXPECT_EQ(Pixels(label), Pixels(reference));
}

TEST_F(TextDrawingTest, TheDialFromItsKeptFaceIsTheDialDrawnWhole) {
  TPaintBox& dial = *form->PaintBoxKot;
  for (const float kot : {0.0f, 45.5f, 123.4f, 270.0f, 359.9f}) {
    form->kot = kot;
    const QImage kept = Pixels(dial);  // as the window wires it: the face drawn once
    const TNotifyEvent face = dial.OnPaintFace, needle = dial.OnPaint;
    dial.OnPaintFace = nullptr;
    dial.OnPaint = [&](TObject* sender) {
      face(sender);
      needle(sender);
    };
    EXPECT_EQ(kept, Pixels(dial)) << kot;
    dial.OnPaintFace = face;
    dial.OnPaint = needle;
  }
}

// Many small changes painted one after the other as the window paints them, then compared
// with the window painted whole.
TEST_F(TextDrawingTest, TheWindowAfterSmallRepaintsIsTheWindowPaintedAfresh) {
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 30000));
  QApplication::processEvents();
  auto settled = [&](const std::string& step) {
    QApplication::processEvents();
    const QImage shown = Shown(*form);
    const QImage whole = Pixels(*form);
    ASSERT_EQ(shown.size(), whole.size()) << step;
    EXPECT_EQ(shown, whole) << step;
  };
  // Replies of changing lengths: lines that grow, shrink and widen the view, two cycles, the
  // labels taking turns, and a restart in the middle of a cycle.
  const std::vector<ByteString> replies = {
      Bytes({0x31, 0x00, 0x05, 0x57, 0xC0, 0x42}),
      Bytes({0x00, 0x05}),
      Bytes({0x64, 0x3F, 0xA2, 0x16, 0x02, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15}),
      Bytes({0x73, 0x01}),
      Bytes({0x74, 0x00, 0x05, 0x57, 0xC0, 0x42, 0x1F}),
      Bytes({0x61, 0x00, 0x05, 0x57, 0xC0, 0x42, 0x03, 0xE8}),
  };
  for (int cycle = 0; cycle < 3; ++cycle) {
    for (uint8_t index = 1; index <= 6; ++index) {
      if (cycle == 2 && index == 4) break;  // polling stopped mid-cycle
      RxBuffer() = replies[(index + cycle) % replies.size()];
      form->AppendRawReply(index);
      settled("raw line " + std::to_string(index) + " of cycle " + std::to_string(cycle));
    }
  }
  RxBuffer() = replies[0];
  form->AppendRawReply(1);
  settled("restarted cycle");

  // Position panels: centred text of changing width, and the same text again.
  for (const char* text : {"1.00 \xB0", "359.99 \xB0", "7 \xB0", "7 \xB0", "", "-0.50 \xB0"}) {
    form->pnlAbsPosDeg->SetCaption(Latin1Text(text));
    form->pnlAbsPosCnt->SetCaption(std::string(text).substr(0, 3));
    settled(std::string("panels showing ") + text);
  }
  // Centred text of the same width whose characters change in the middle, at an end, all
  // of them, and in pairs a font may kern.
  for (const char* text : {"123.45 \xB0", "123.46 \xB0", "128.06 \xB0", "928.06 \xB0",
                           "111.11 \xB0", "AVAV", "AVWV", "VAVA", "1.11 \xB0"}) {
    form->pnlAbsPosDeg->SetCaption(Latin1Text(text));
    settled(std::string("panel showing ") + text);
  }
  // Labels at the top left whose text shortens, lengthens and changes in the middle.
  for (const char* text : {"Speed: 1,234,567", "Speed: 1", "Speed: 12\r\n345", "Sp\r\nx\r\n345"}) {
    form->lblSpeed->SetCaption(text);
    settled(std::string("label showing ") + text);
  }
  // The needle turning by small and large steps, and back.
  for (const float kot : {10.0f, 10.4f, 11.0f, 95.0f, 180.0f, 359.0f, 1.0f, 1.0f, 200.0f}) {
    form->kot = kot;
    form->RepaintDial();
    settled("needle at " + std::to_string(kot));
  }
  form->pnlComm->SetColor(clLime);
  settled("blinker");
  form->pnlAbsPosDeg->SetColor(clRed);
  settled("panel colour");
}

}  // namespace
