// One QApplication for the whole test program, created before the first test and offscreen unless
// the caller chose a platform, so the tests run without a display.
#include "QtTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <memory>

namespace apptest {

void WhenWidgetAppears(std::function<QWidget*()> find, std::function<void(QWidget*)> action) {
  constexpr qint64 kTimeoutMs = 10000;
  auto* timer = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, find, action] {
    if (QWidget* widget = find()) {
      timer->stop();
      timer->deleteLater();
      action(widget);
      return;
    }
    if (clock->elapsed() > kTimeoutMs) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "the expected window did not appear";
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    }
  });
  timer->start(10);
}

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    application_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[9] = "app_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
}  // namespace apptest
