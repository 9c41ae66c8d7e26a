// Start-up: the application object, its settings key and version, the modal main dialog, the end.
#include "app/CVA_ZodevadoZiveroveduApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "QtTestSupport.h"
#include "app/CVA_ZodevadoZiveroveduDlg.h"

namespace {

// What the main dialog found when it came up during start-up.
struct Seen {
  bool dialogShown = false;
  QString organization;
  QString version;
  QString title;
  bool appIcon = false;
} seen;

// Called by Qt inside the application object's constructor, before start-up shows the dialog:
// waits from the dialog's event loop until it is the active modal window, notes what start-up had
// set up by then and closes it with Cancel.
void CloseTheMainDialogOnceShown() {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer] {
    auto* dialog = qobject_cast<CVA_ZodevadoZiveroveduDlg*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    timer->stop();
    timer->deleteLater();
    seen.dialogShown = true;
    seen.organization = QCoreApplication::organizationName();
    seen.version = QCoreApplication::applicationVersion();
    seen.title = dialog->windowTitle();
    seen.appIcon = !QApplication::windowIcon().isNull();
    dialog->reject();
  });
  timer->start(10);
}

TEST(CVA_ZodevadoZiveroveduAppTest, ShowsTheMainDialogModallyAndEndsWhenItCloses) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qAddPreRoutine(&CloseTheMainDialogOnceShown);
  int argc = 1;
  char name[] = "veltrana-importer";
  char* argv[] = {name, nullptr};

  EXPECT_FALSE(theApp.InitInstance(argc, argv));

  EXPECT_TRUE(seen.dialogShown);
  EXPECT_EQ(seen.organization, QStringLiteral("Local AppWizard-Generated Applications"));
  EXPECT_EQ(seen.version, QStringLiteral("1.0.0.1"));
  EXPECT_EQ(seen.title, QStringLiteral("Veltrana\u2122 Material Importer"));
  EXPECT_TRUE(seen.appIcon);
  // Start-up has ended the framework: nothing is left running.
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

}  // namespace
