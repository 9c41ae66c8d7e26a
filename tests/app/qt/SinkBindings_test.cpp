// The run's sinks over the log box and the progress bar: text semantics, scrolling, positions.
#include "app/qt/SinkBindings.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <vector>

#include "QtTestSupport.h"
#include "platform/ON_wString.h"

namespace {

// A log box set up like the main dialog's, about as large as it is there.
class LogBoxTest : public ::testing::Test {
 protected:
  // Each test gets a fresh box with "Ready." in it, so the Append cases below read as text added
  // after that starting text.
  void SetUp() override {
    box_.setReadOnly(true);
    box_.setLineWrapMode(QPlainTextEdit::NoWrap);
    box_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box_.resize(440, 70);
    box_.setPlainText(QStringLiteral("Ready."));
  }

  QPlainTextEdit box_;
  // Declared after box_ because members are built in declaration order, and the binding is built
  // over the box, so the box must already exist.
  StatusLogBinding log_{box_};
};

struct LogOp {
  bool set;  // SetText, else Append
  const char16_t* text;
};

struct LogCase {
  const char* what;
  std::vector<LogOp> ops;
  QString expected;
};

TEST_F(LogBoxTest, WritesTheRunsTextsAsLines) {
  const LogCase cases[] = {
      {"SetText replaces everything", {{true, u"Converting:"}}, QStringLiteral("Converting:")},
      {"Append inserts nothing in between", {{false, u"abc"}}, QStringLiteral("Ready.abc")},
      {"CR LF is one line break",
       {{false, u"\r\nERROR: There was an error. Please make \r\n sure."}},
       QStringLiteral("Ready.\nERROR: There was an error. Please make \n sure.")},
      {"a pair split over two appends is still one break",
       {{false, u"a\r"}, {false, u"\nb"}},
       QStringLiteral("Ready.a\nb")},
      {"trailing spaces of a line are kept",
       {{true, u"Converting:"}, {false, u"\r\n12 invalid materials not included. \r\nRemoving"}},
       QStringLiteral("Converting:\n12 invalid materials not included. \nRemoving")},
      {"non-ASCII text",
       {{false, u"\r\nVeltrana\u2122 \u00dcbersicht"}},
       QStringLiteral("Ready.\nVeltrana\u2122 \u00dcbersicht")},
      {"SetText with an empty text empties the box", {{true, u""}}, QString()},
  };
  for (const LogCase& c : cases) {
    // log_ is shared by all cases and Append writes after whatever is there, so each case starts
    // again from "Ready.".
    box_.setPlainText(QStringLiteral("Ready."));
    for (const LogOp& op : c.ops) {
      if (op.set)
        log_.SetText(ON_wString(op.text));
      else
        log_.Append(ON_wString(op.text));
    }
    // The expected texts have "\n" wherever the input had "\r\n", even when "\r" and "\n" came in
    // two separate appends.
    EXPECT_EQ(box_.toPlainText(), c.expected) << c.what;
  }
}

TEST_F(LogBoxTest, LongAppendKeepsTheLastLineInView) {
  // Shown and exposed so that the viewport has real geometry for the scroll range and the hit test
  // below.
  box_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box_));
  ON_wString lines;
  // Sixty lines plus the last are far more than a 70-pixel-high box shows, so the scroll bar gets
  // a range above zero.
  for (int i = 0; i < 60; ++i) lines.Append(ON_wString(u"\r\nline"));
  lines.Append(ON_wString(u"\r\nthe last line"));
  log_.Append(lines);

  const QScrollBar* bar = box_.verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  // The line at the bottom of the visible area is the last one.
  const QPoint bottom(2, box_.viewport()->height() - 3);
  EXPECT_EQ(box_.cursorForPosition(bottom).block().text(), QStringLiteral("the last line"));
}

TEST(ProgressBindingTest, SetsThePositionWithinTheRange) {
  QProgressBar bar;
  bar.setRange(0, 100);
  ProgressBinding progress(bar);
  // Out-of-range positions are clamped, not ignored. 150 after 0 gives 100 where ignoring it would
  // leave 0, and -5 after 100 gives 0 where ignoring it would leave 100.
  const struct { int position, expected; } cases[] = {{10, 10}, {100, 100}, {0, 0}, {150, 100}, {-5, 0}, {70, 70}};
  for (const auto& c : cases) {
    progress.SetPosition(c.position);
    EXPECT_EQ(bar.value(), c.expected) << c.position;
  }
}

}  // namespace
