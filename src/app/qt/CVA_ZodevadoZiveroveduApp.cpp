// Start-up in the order of the window framework it replaces.
#include "app/CVA_ZodevadoZiveroveduApp.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <cstdio>

#include "app/CVA_ZodevadoZiveroveduDlg.h"

CVA_ZodevadoZiveroveduApp theApp;

namespace {

const char kUsage[] = "Usage: veltrana-importer [--] [FILE]\n";

}  // namespace

CVA_ZodevadoZiveroveduApp::CommandLine CVA_ZodevadoZiveroveduApp::ParseCommandLine(const QStringList& arguments) {
  CommandLine result;
  QStringList files;
  bool optionsEnded = false;
  for (const QString& argument : arguments) {
    if (!optionsEnded && argument == QStringLiteral("--")) {
      optionsEnded = true;
    } else if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument != QStringLiteral("-")) {
      result.error = QStringLiteral("unknown option %1").arg(argument);
      return result;
    } else {
      files.append(argument);
    }
  }
  if (files.size() > 1) {
    result.error = QStringLiteral("only one FILE can be opened, %1 were given").arg(files.size());
  } else if (files.size() == 1 && files.first().isEmpty()) {
    result.error = QStringLiteral("the FILE name is empty");
  } else if (files.size() == 1) {
    // The path box shows what the file chooser would: the full path in the system's notation.
    result.sourcePath = QDir::toNativeSeparators(QFileInfo(files.first()).absoluteFilePath());
  }
  return result;
}

bool CVA_ZodevadoZiveroveduApp::InitInstance(int& argc, char** argv) {
  // Qt widgets need no class registration before a dialog is created; constructing the
  // application object is the whole framework start-up. It also takes Qt's own options
  // (-platform, -style, ...) out of the arguments, so only ours are left to read.
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(VELTRANA_VERSION));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/veltrana-importer.png")));
  // Lets Wayland and the desktop's task list match the window to the installed .desktop file.
  QGuiApplication::setDesktopFileName(QStringLiteral("com.veltrana.MaterialImporter"));

  // The settings key of the framework; the program stores and reads nothing under it.
  QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));

  const CommandLine commandLine = ParseCommandLine(QCoreApplication::arguments().mid(1));
  if (!commandLine.error.isEmpty()) {
    std::fprintf(stderr, "veltrana-importer: %s\n%s", commandLine.error.toLocal8Bit().constData(), kUsage);
    exitStatus_ = 2;
    return false;
  }

  CVA_ZodevadoZiveroveduDlg dialog;
  // Only fills the path box, as typing would; the user still starts the conversion.
  if (!commandLine.sourcePath.isEmpty()) dialog.SetSourcePath(commandLine.sourcePath);
  dialog.exec();  // OK and Cancel end the program alike
  exitStatus_ = 0;
  return false;
}
