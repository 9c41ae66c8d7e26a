// Status-log and progress bindings over Qt widgets.
#include "app/qt/SinkBindings.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QString>
#include <QTextCursor>
#include <algorithm>

#include "platform/ON_wString.h"

namespace {

QString ToBoxText(const ON_wString& text) {
  QString result = QString::fromUtf16(text.Array(), text.Length());
  result.remove(QChar(u'\r'));
  return result;
}

}  // namespace

// The run executes on the interface thread and no events are processed until it returns, so the
// controls are repainted at once (without processing input) to let the user follow each stage.

void StatusLogBinding::SetText(const ON_wString& text) {
  box_.setPlainText(ToBoxText(text));
  box_.repaint();
}

void StatusLogBinding::Append(const ON_wString& text) {
  // Inserted at the end rather than rewriting the whole text, which would reset the view and
  // cost time proportional to the log on every append.
  QTextCursor end(box_.document());
  end.movePosition(QTextCursor::End);
  end.insertText(ToBoxText(text));
  QScrollBar* bar = box_.verticalScrollBar();
  bar->setValue(bar->maximum());
  box_.repaint();
}

void ProgressBinding::SetPosition(int position) {
  bar_.setValue(std::clamp(position, bar_.minimum(), bar_.maximum()));
  bar_.repaint();
}
