// Shared by the window tests: the application object and waiting for windows that a modal call
// opens (a modal exec() blocks the test until something in its event loop closes it).
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <functional>
#include <ostream>

// Readable failure messages for Qt strings (found by argument-dependent lookup, so global).
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace apptest {

// Calls find from the event loop every few milliseconds; once it returns a widget, calls action
// with it. If none appears within the timeout, records a failure and closes the open popup or
// modal window so that the test cannot hang.
void WhenWidgetAppears(std::function<QWidget*()> find, std::function<void(QWidget*)> action);

// The active modal window once it is a T.
template <class T>
void WhenActiveModal(std::function<void(T*)> action) {
  WhenWidgetAppears([] { return static_cast<QWidget*>(qobject_cast<T*>(QApplication::activeModalWidget())); },
                    [action](QWidget* w) { action(qobject_cast<T*>(w)); });
}

// The open popup (a menu) once it is a T.
template <class T>
void WhenActivePopup(std::function<void(T*)> action) {
  WhenWidgetAppears([] { return static_cast<QWidget*>(qobject_cast<T*>(QApplication::activePopupWidget())); },
                    [action](QWidget* w) { action(qobject_cast<T*>(w)); });
}

}  // namespace apptest
