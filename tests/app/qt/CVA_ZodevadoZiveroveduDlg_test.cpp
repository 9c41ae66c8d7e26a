// The main dialog: start state, layout, path box and button, file chooser, drops, the About entry,
// and whole conversions through "Begin conversion!" against a private application-data folder.
#include "app/qt/CVA_ZodevadoZiveroveduDlg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "LibraryRows.h"
#include "LogicDetails.h"
#include "LogicLog.h"
#include "QtTestSupport.h"
#include "app/ControlIds.h"
#include "app/qt/CAboutDlg.h"
#include "app/qt/CDetailsDlg.h"
#include "conversion/ImportDetails.h"
#include "platform/Env.h"

namespace {

// Texts of the logic (UTF-8) as a view's strings.
QStringList Texts(const std::vector<std::string>& texts) {
  QStringList list;
  for (const std::string& text : texts) list << QString::fromStdString(text);
  return list;
}

// Controls are found by their template id, as every reader of the window finds them.
template <class T>
T* Control(const QWidget& dialog, const char* objectName) {
  T* control = dialog.findChild<T*>(QString::fromLatin1(objectName));
  EXPECT_NE(control, nullptr) << objectName;
  return control;
}

class MainDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
  }

  QPushButton* Ok() { return Control<QPushButton>(dialog_, "IDC_1"); }
  QPushButton* Cancel() { return Control<QPushButton>(dialog_, "IDC_2"); }
  QPushButton* Browse() { return Control<QPushButton>(dialog_, "IDC_3"); }
  QLineEdit* PathBox() { return Control<QLineEdit>(dialog_, "IDC_1003"); }
  QProgressBar* Bar() { return Control<QProgressBar>(dialog_, "IDC_1005"); }
  QPushButton* Begin() { return Control<QPushButton>(dialog_, "IDC_1009"); }
  QPlainTextEdit* Log() { return Control<QPlainTextEdit>(dialog_, "IDC_1015"); }

  // Drags data over the log and drops it there; true when the dialog accepted the drag.
  bool DragAndDrop(QMimeData& data) {
    const QPoint where = Log()->geometry().center();
    QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog_, &enter);
    QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog_, &drop);
    return enter.isAccepted();
  }

  CVA_ZodevadoZiveroveduDlg dialog_;
};

TEST_F(MainDialogTest, StartsReadyWithEmptyPathAndDisabledButton) {
  EXPECT_EQ(dialog_.windowTitle(), QStringLiteral("Veltrana\u2122 Material Importer"));
  EXPECT_EQ(PathBox()->text(), QString());
  EXPECT_FALSE(Begin()->isEnabled());
  EXPECT_EQ(Log()->toPlainText(), QStringLiteral("Ready."));
  EXPECT_TRUE(Log()->isReadOnly());
  EXPECT_EQ(Log()->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(Bar()->value(), 0);
  EXPECT_EQ(Bar()->minimum(), 0);
  EXPECT_EQ(Bar()->maximum(), 100);
  EXPECT_EQ(Ok()->text(), QStringLiteral("OK"));
  EXPECT_TRUE(Ok()->isDefault());
  EXPECT_EQ(Cancel()->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(Browse()->text(), QStringLiteral("SW material file..."));
  EXPECT_EQ(Begin()->text(), QStringLiteral("Begin conversion!"));
  EXPECT_EQ(dialog_.focusWidget(), Ok());
  ASSERT_FALSE(dialog_.windowIcon().isNull());
  EXPECT_TRUE(dialog_.windowIcon().availableSizes().contains(QSize(128, 128)));
}

TEST_F(MainDialogTest, TabOrderIsTemplateOrder) {
  QStringList order;
  QWidget* widget = Ok();
  do {
    if (widget->focusPolicy() & Qt::TabFocus) order << widget->objectName();
    widget = widget->nextInFocusChain();
  } while (widget != Ok());
  EXPECT_EQ(order, (QStringList{"IDC_1", "IDC_2", "IDC_3", "IDC_1003", "IDC_1009", "IDC_1015", "IDC_1020"}));
}

TEST_F(MainDialogTest, FixedSizeWithMinimiseButNoMaximise) {
  EXPECT_EQ(dialog_.minimumSize(), dialog_.maximumSize());
  const Qt::WindowFlags flags = dialog_.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  // A window of its own (taskbar button), not a dialog owned by another window.
  EXPECT_EQ(dialog_.windowType(), Qt::Window);
}

// Pixels of a dialog-unit coordinate, rounded half up: the dialog manager's rule for positive
// values, written out here independently of the program's own mapping.
int ToPixels(int units, int base, int per) { return (units * base + per / 2) / per; }

TEST_F(MainDialogTest, SizeFollowsTheDialogUnitsOfItsFont) {
  EXPECT_EQ(dialog_.font().pointSize(), 8);
  for (int points : {8, 11, 16}) {
    QFont font = dialog_.font();
    font.setPointSize(points);
    dialog_.setFont(font);
    const QFontMetrics metrics(font);
    const int extent =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (extent / 26 + 1) / 2;
    const int baseY = metrics.height();
    EXPECT_EQ(dialog_.size(), QSize(ToPixels(320, baseX, 4), ToPixels(184, baseY, 8))) << points;
    // The path box at (130, 17), 174 by 13 units: its edges are mapped.
    const QRect path = PathBox()->geometry();
    EXPECT_EQ(path.x(), ToPixels(130, baseX, 4)) << points;
    EXPECT_EQ(path.x() + path.width(), ToPixels(304, baseX, 4)) << points;
    EXPECT_EQ(path.y(), ToPixels(17, baseY, 8)) << points;
    EXPECT_EQ(path.y() + path.height(), ToPixels(30, baseY, 8)) << points;
  }
}

TEST_F(MainDialogTest, TypingOneCharacterEnablesTheButtonAndDeletingItDisables) {
  for (const char* typed : {"a", " "}) {
    QTest::keyClicks(PathBox(), QString::fromLatin1(typed));
    EXPECT_TRUE(Begin()->isEnabled()) << "'" << typed << "'";
    QTest::keyClick(PathBox(), Qt::Key_Backspace);
    EXPECT_EQ(PathBox()->text(), QString());
    EXPECT_FALSE(Begin()->isEnabled()) << "'" << typed << "'";
  }
}

TEST_F(MainDialogTest, ChoosingAFileSetsThePathAndEnablesTheButton) {
  QWidget* chooserParent = nullptr;
  dialog_.SetFileChooser([&](QWidget* parent) {
    chooserParent = parent;
    return QStringLiteral("/data/Stahl \u00fcbersicht.sldmat");
  });
  QTest::mouseClick(Browse(), Qt::LeftButton);
  EXPECT_EQ(chooserParent, &dialog_);
  EXPECT_EQ(PathBox()->text(), QStringLiteral("/data/Stahl \u00fcbersicht.sldmat"));
  EXPECT_TRUE(Begin()->isEnabled());
}

TEST_F(MainDialogTest, CancellingTheChooserChangesNothing) {
  dialog_.SetFileChooser([](QWidget*) { return QString(); });
  for (const QString& before : {QString(), QStringLiteral("typed.sldmat")}) {
    PathBox()->setText(before);
    QTest::mouseClick(Browse(), Qt::LeftButton);
    EXPECT_EQ(PathBox()->text(), before);
    EXPECT_EQ(Begin()->isEnabled(), !before.isEmpty());
  }
}

TEST_F(MainDialogTest, FileDialogOffersTheFourFiltersWithSldmatFirst) {
  QStringList filters;
  QString selected;
  apptest::WhenActiveModal<QFileDialog>([&](QFileDialog* chooser) {
    filters = chooser->nameFilters();
    selected = chooser->selectedNameFilter();
    chooser->reject();
  });
  PathBox()->setText(QStringLiteral("kept.sldmat"));
  QTest::mouseClick(Browse(), Qt::LeftButton);  // the real chooser, cancelled
  // Qt's file dialog simplifies each filter's white space, so the third one loses the space
  // that begins it.
#ifdef Q_OS_WIN
  const QString allFiles = QStringLiteral("All Files (*.*)");
#else
  const QString allFiles = QStringLiteral("All Files (*)");  // "*.*" would hide names without a dot
#endif
  const QStringList expected{QStringLiteral("SLDMAT Files (*.sldmat)"), QStringLiteral("Text files (*.txt)"),
                             QStringLiteral("XML files (*.xml)"), allFiles};
  EXPECT_EQ(filters, expected);
  EXPECT_EQ(selected, expected.first());
  EXPECT_EQ(PathBox()->text(), QStringLiteral("kept.sldmat"));
}

struct DropCase {
  const char* what;
  QList<QUrl> urls;
  bool hasText;
  QString expectedPath;  // empty: the drop is refused
};

TEST_F(MainDialogTest, DroppingAFilePutsItsPathIntoThePathBox) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString file = folder.filePath(QStringLiteral("St\u00e4hle.sldmat"));
  const QString other = folder.filePath(QStringLiteral("other.sldmat"));
  for (const QString& path : {file, other}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const DropCase cases[] = {
      {"a local file", {QUrl::fromLocalFile(file)}, false, QDir::toNativeSeparators(file)},
      {"two files: the first",
       {QUrl::fromLocalFile(file), QUrl::fromLocalFile(other)},
       false,
       QDir::toNativeSeparators(file)},
      {"a web address", {QUrl(QStringLiteral("https://example.com/a.sldmat"))}, false, {}},
      {"a folder", {QUrl::fromLocalFile(folder.path())}, false, {}},
      {"plain text", {}, true, {}},
  };
  // The boxes leave drops to the dialog; an edit box would insert the URL's text instead.
  EXPECT_FALSE(PathBox()->acceptDrops());
  EXPECT_FALSE(Log()->acceptDrops());
  for (const DropCase& c : cases) {
    PathBox()->clear();
    QMimeData data;
    if (!c.urls.isEmpty()) data.setUrls(c.urls);
    if (c.hasText) data.setText(QStringLiteral("file.sldmat"));
    EXPECT_EQ(DragAndDrop(data), !c.expectedPath.isEmpty()) << c.what;
    EXPECT_EQ(PathBox()->text(), c.expectedPath) << c.what;
    EXPECT_EQ(Begin()->isEnabled(), !c.expectedPath.isEmpty()) << c.what;
  }
}

#ifndef Q_OS_WIN
TEST_F(MainDialogTest, ContextMenuAboutEntryOpensTheAboutBoxAndOkClosesIt) {
  QStringList entries;
  QString aboutTitle;
  apptest::WhenActivePopup<QMenu>([&](QMenu* menu) {
    for (const QAction* action : menu->actions()) entries << action->text();
    apptest::WhenActiveModal<CAboutDlg>([&](CAboutDlg* about) {
      aboutTitle = about->windowTitle();
      QTest::mouseClick(Control<QPushButton>(*about, "IDC_1"), Qt::LeftButton);
    });
    QTest::keyClick(menu, Qt::Key_A);  // the entry's mnemonic
  });
  const QPoint background(4, 4);
  QContextMenuEvent event(QContextMenuEvent::Mouse, background, dialog_.mapToGlobal(background));
  QApplication::sendEvent(&dialog_, &event);  // returns once the About box has closed

  EXPECT_EQ(entries,
            (QStringList{QStringLiteral("&Undo last conversion..."), QStringLiteral("&Preview"),
                         QStringLiteral("Convert, replacing c&lashing rows..."), QStringLiteral("&Repair densities..."),
                         QStringLiteral("&About VA_ZodevadoZiverovedu...")}));
  EXPECT_EQ(aboutTitle, QStringLiteral("About Veltrana\u2122 Material Importer"));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(dialog_.isVisible());
}
#endif

// A private application-data folder (XDG_DATA_HOME) and working folder (for the scratch file) for
// one test; both are restored afterwards.
class ConversionTest : public MainDialogTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("data")));
    ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("work")));
    hadDataHome_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    savedDataHome_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(root_.filePath(QStringLiteral("data"))));
    savedCurrent_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root_.filePath(QStringLiteral("work"))));
    MainDialogTest::SetUp();
  }

  void TearDown() override {
    QDir::setCurrent(savedCurrent_);
    if (hadDataHome_)
      qputenv("XDG_DATA_HOME", savedDataHome_);
    else
      qunsetenv("XDG_DATA_HOME");
  }

  QString LibraryPath() const { return root_.filePath(QStringLiteral("data/Veltrana/materials.txt")); }

  void InstallLibrary() {
    ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("data/Veltrana")));
    WriteFile(LibraryPath(), "Veltrana materials\r\nheader 2\r\nheader 3\r\nheader 4\r\nheader 5\r\n");
  }

  // A source with one valid material and one without density (invalid), in the working folder. The
  // valid one's name is escaped as XML writers escape it; the row holds it decoded.
  QString WriteSource(const QString& name) {
    const QString path = QDir::current().filePath(name);
    WriteFile(path,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<materials>\n"
              "  <material name=\"Example steel &amp; &quot;iron&quot;\">\n"
              "    <EX value=\"2.05e11\"/>\n"
              "    <NUXY value=\"0.29\"/>\n"
              "    <DENS value=\"7.85\"/>\n"
              "    <SIGYLD value=\"3.5e8\"/>\n"
              "  </material>\n"
              "  <material name=\"No density\">\n"
              "    <EX value=\"1e9\"/>\n"
              "    <NUXY value=\"0.3\"/>\n"
              "  </material>\n"
              "</materials>\n");
    return path;
  }

  static void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
  }

  QByteArray Library() const {
    QFile file(LibraryPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Types nothing: the path box gets the text as a whole, then the button is pressed.
  void Convert(const QString& pathBoxText) {
    PathBox()->setText(pathBoxText);
    ASSERT_TRUE(Begin()->isEnabled());
    QTest::mouseClick(Begin(), Qt::LeftButton);
  }

  // What the window's logic writes to the log for the user's act with pathBoxText in the path box
  // (by default a press of "Begin conversion!"), as the log box shows it: what the window must
  // show. The library is put back as it was, for the window's own run.
  QString LogicLogOf(const QString& pathBoxText,
                     const std::function<void(MainDialogLogic&)>& act = &MainDialogLogic::OnBeginConversion) {
    const QByteArray library = Library();
    ON_wString path;
    path.Append(reinterpret_cast<const char16_t*>(pathBoxText.utf16()), static_cast<std::size_t>(pathBoxText.size()));
    const std::u16string log = apptest::LogicLog(path, act);
    WriteFile(LibraryPath(), library);
    return QString::fromStdU16String(log).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  }

  // The same for the details dialog after such a run: what the window's details must show.
  apptest::ShownDetails LogicDetailsOf(const QString& pathBoxText) {
    const QByteArray library = Library();
    ON_wString path;
    path.Append(reinterpret_cast<const char16_t*>(pathBoxText.utf16()), static_cast<std::size_t>(pathBoxText.size()));
    apptest::ShownDetails shown = apptest::LogicDetails(path);
    WriteFile(LibraryPath(), library);
    return shown;
  }

  QTemporaryDir root_;
  bool hadDataHome_ = false;
  QByteArray savedDataHome_;
  QString savedCurrent_;
};

TEST_F(ConversionTest, SuccessfulRunLogsEachStageAndFillsTheBar) {
  InstallLibrary();
  const QString source = WriteSource(QStringLiteral("steel.sldmat"));
  QSignalSpy positions(Bar(), &QProgressBar::valueChanged);
  const QString expected = LogicLogOf(source);
  ASSERT_TRUE(expected.startsWith(QStringLiteral("Converting:\n"))) << expected.toStdString();
  Convert(source);

  EXPECT_EQ(Log()->toPlainText(), expected);
  EXPECT_EQ(Bar()->value(), 100);
  QList<int> seen;
  for (const QList<QVariant>& signal : positions) seen << signal.at(0).toInt();
  EXPECT_EQ(seen, (QList<int>{10, 20, 70, 80, 100}));
  EXPECT_TRUE(Library().contains("Example steel & \"iron\"                  |VonMises    |7850"))
      << Library().toStdString();
  EXPECT_TRUE(Begin()->isEnabled());  // ready for another run

  // Kept for a reviewer to look at.
  EXPECT_TRUE(dialog_.grab().save(QStringLiteral(VELTRANA_BINARY_DIR "/app-window.png")));
}

TEST_F(ConversionTest, MissingLibraryAddsItsErrorBelowReady) {
  const QString source = WriteSource(QStringLiteral("steel.sldmat"));
  Convert(source);
  EXPECT_EQ(Log()->toPlainText(),
            QStringLiteral("Ready.\nERROR: There was an error reading your Veltrana material file. "
                           "Please make \n sure that you have Veltrana properly installed.\n"
                           "No Veltrana folder: start Veltrana once to make it."));
  EXPECT_EQ(Bar()->value(), 0);
}

TEST_F(ConversionTest, UnreadableSourceReplacesTheLogWithItsError) {
  InstallLibrary();
  Convert(QDir::current().filePath(QStringLiteral("missing.sldmat")));
  EXPECT_EQ(Log()->toPlainText(), QStringLiteral("Converting:\nERROR: There was an error reading your SolidWorks \n"
                                                 "material file. Please make sure that the file location you provided "
                                                 "is correct, \nand that the file is not corrupt or damaged.\n"
                                                 "No such SolidWorks file: check its name."));
  EXPECT_EQ(Bar()->value(), 0);
}

TEST_F(ConversionTest, SecondRunLeavesOnlyItsOwnLog) {
  InstallLibrary();
  const QString source = WriteSource(QStringLiteral("steel.sldmat"));
  QString expected = LogicLogOf(source);
  Convert(source);
  ASSERT_EQ(Log()->toPlainText(), expected);
  // The second run appends the same row again, and duplicate removal drops it: its log differs
  // from the first's, and the window shows only its own.
  expected = LogicLogOf(source);
  Convert(source);
  EXPECT_EQ(Log()->toPlainText(), expected);
  EXPECT_EQ(Bar()->value(), 100);
  EXPECT_EQ(Library().count("Example steel"), 1);
}

// The lines after "Done." (a file read as kg/m3; rows still denser than any element, in a file
// mostly in g/cm3 with a kg/m3 value among them) are shown as the logic writes them, and every
// line after "Done." fits the box.
TEST_F(ConversionTest, DensityLinesAfterDone) {
  InstallLibrary();
  // Each file's densities: all in g/cm3; all in kg/m3; one kg/m3 value among g/cm3 ones.
  const std::vector<std::vector<const char*>> files = {{"30"}, {"7850", "2700"}, {"7.85", "2700", "2.7"}};
  int n = 0;
  for (const std::vector<const char*>& densities : files) {
    const QString path = QDir::current().filePath(QStringLiteral("dense%1.sldmat").arg(++n));
    QByteArray text = "<materials>\n";
    for (const char* density : densities) {
      text += QByteArray("  <material name=\"Dense ") + QByteArray::number(n) + density +
              "\">\n    <EX value=\"2e11\"/>\n    <NUXY value=\"0.3\"/>\n    <DENS value=\"" + density +
              "\"/>\n  </material>\n";
    }
    WriteFile(path, text + "</materials>\n");
    const QString expected = LogicLogOf(path);
    Convert(path);
    EXPECT_EQ(Log()->toPlainText(), expected) << densities.front();
    EXPECT_EQ(Bar()->value(), 100);
    const QStringList lines = Log()->toPlainText().split(QLatin1Char('\n'));
    const qsizetype done = lines.indexOf(QStringLiteral("Done."));
    ASSERT_GE(done, 0) << densities.front();
    for (qsizetype i = done + 1; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), 60) << lines[i].toStdString();
    }
  }
}

// A library as the CAD program ships them, in kg/m3, gives the rows the tool gives.
TEST_F(ConversionTest, RealShapedKilogramFileIsReadAsItStores) {
  InstallLibrary();
  const QString source = QStringLiteral(VELTRANA_CLI_DATA "/kilograms.sldmat");
  const QString expected = LogicLogOf(source);
  Convert(source);
  EXPECT_EQ(Log()->toPlainText(), expected);
  const QByteArray library = Library();
  EXPECT_TRUE(library.contains("Plain Carbon Steel                      |VonMises    |7858        |"))
      << library.toStdString();
  EXPECT_TRUE(library.contains("6061 Alloy                              |VonMises    |2700        |"));
  EXPECT_EQ(library.count("\r\n"), 5 + 4);
}

// "Repair densities..." in the context menu asks with the count, then repairs with the log and bar
// of a conversion.
TEST_F(ConversionTest, ContextMenuRepairAsksThenDividesTheDenseRows) {
  InstallLibrary();
  const QByteArray dense =
      QByteArray::fromStdString(testrows::RowLine({"Steel", "VonMises", "7.858e+006", "2e+011", "0.3"}));
  const QByteArray before = Library() + dense;
  WriteFile(LibraryPath(), before);
  QStringList questions;
  bool answer = false;
  dialog_.SetConfirmer([&](QWidget*, const QString& question) {
    questions << question;
    return answer;
  });
  const auto chooseRepair = [&] {
    apptest::WhenActivePopup<QMenu>([](QMenu* menu) {
      for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("&Repair densities...")) menu->setActiveAction(action);
      }
      QTest::keyClick(menu, Qt::Key_Return);
    });
    const QPoint background(4, 4);
    QContextMenuEvent event(QContextMenuEvent::Mouse, background, dialog_.mapToGlobal(background));
    QApplication::sendEvent(&dialog_, &event);
  };

  chooseRepair();
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].startsWith(QStringLiteral("1 row of the library has a density\nabove 30,000 kg/m3,")))
      << questions[0].toStdString();
  EXPECT_EQ(Library(), before) << "no, so nothing changes";
  EXPECT_EQ(Log()->toPlainText(), QStringLiteral("Ready."));

  answer = true;
  const QString expected =
      LogicLogOf(QString(), [](MainDialogLogic& logic) { logic.OnMenuCommand(IDM_REPAIR_DENSITIES); });
  chooseRepair();
  EXPECT_EQ(Log()->toPlainText(), expected);
  EXPECT_EQ(Bar()->value(), 100);
  EXPECT_TRUE(
      Library().endsWith(QByteArray::fromStdString(testrows::RowLine({"Steel", "VonMises", "7858", "2e+011", "0.3"}))))
      << Library().toStdString();
}

// Another tool instance holds the library lock: the window waits for it, says so in the log, and
// then completes the conversion.
TEST_F(ConversionTest, WaitsForAnotherConversionOfTheSameLibraryAndSaysSo) {
  InstallLibrary();
  const QString source = WriteSource(QStringLiteral("steel.sldmat"));
  // Found before the library is held: the log of the same run without the wait.
  QString expected = LogicLogOf(source);
  const QByteArray library = QFile::encodeName(root_.filePath(QStringLiteral("data/Veltrana/materials.txt")));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Child: hold the same advisory lock another conversion would hold, then let go.
    const auto held = platform::Env::Default().LockLibrary(library.toStdString(), nullptr);
    if (!held) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    usleep(500 * 1000);
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);

  // A timer is no user input: the window handles it while it waits, which shows that it keeps
  // painting and moving meanwhile.
  QString logWhileWaiting;
  QTimer::singleShot(0, &dialog_, [&] { logWhileWaiting = Log()->toPlainText(); });
  Convert(source);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_EQ(logWhileWaiting,
            QStringLiteral("Converting:\nWaiting for another conversion of this library to finish..."));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  expected.insert(QStringLiteral("Converting:").size(),
                  QStringLiteral("\nWaiting for another conversion of this library to finish..."));
  EXPECT_EQ(Log()->toPlainText(), expected);
  EXPECT_EQ(Bar()->value(), 100);
  EXPECT_TRUE(Library().contains("Example steel")) << Library().toStdString();
}

// A file manager drops a name in Latin-1 bytes (not UTF-8) as a percent-encoded URL, while a file
// with the UTF-8 spelling of the same name lies beside it: the drop and the run take the dropped file.
TEST_F(ConversionTest, DroppedFileNameThatIsNotUtf8ConvertsThatFile) {
  InstallLibrary();
  const QByteArray folder = QFile::encodeName(QDir::currentPath());
  const QByteArray latin1 = folder + "/caf\xE9.sldmat";
  const QByteArray utf8 = folder + "/caf\xC3\xA9.sldmat";
  auto writeSource = [](const QByteArray& path, const QByteArray& material) {
    const QByteArray text = "<materials>\n  <material name=\"" + material +
                            "\">\n    <EX value=\"2e11\"/>\n    <NUXY value=\"0.3\"/>\n"
                            "    <DENS value=\"7.8\"/>\n  </material>\n</materials>\n";
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, text.constData(), static_cast<size_t>(text.size())), text.size());
    close(fd);
  };
  writeSource(latin1, "From the Latin-1 name");
  writeSource(utf8, "From the UTF-8 name");

  QMimeData data;
  data.setUrls({QUrl::fromEncoded("file://" + latin1.toPercentEncoding("/"))});
  EXPECT_TRUE(DragAndDrop(data));
  const QString expected = QString::fromUtf8(folder + "/caf") + QChar(0xDCE9) + QStringLiteral(".sldmat");
  EXPECT_EQ(PathBox()->text(), expected);
  ASSERT_TRUE(Begin()->isEnabled());
  const QString expectedLog = LogicLogOf(PathBox()->text());
  QTest::mouseClick(Begin(), Qt::LeftButton);

  EXPECT_EQ(Log()->toPlainText(), expectedLog);
  EXPECT_TRUE(Library().contains("From the Latin-1 name")) << Library().toStdString();
  EXPECT_FALSE(Library().contains("From the UTF-8 name")) << Library().toStdString();
}

struct PathCase {
  const char* name;
  const char* pathBoxText;  // UTF-8, relative to the working folder
};

class PathTextTest : public ConversionTest, public ::testing::WithParamInterface<PathCase> {};

// The path box text reaches the run exactly as typed: not trimmed, not narrowed to Latin-1.
TEST_P(PathTextTest, ReachesTheRunUnchanged) {
  InstallLibrary();
  const QString text = QString::fromUtf8(GetParam().pathBoxText);
  WriteSource(text);
  const QString expected = LogicLogOf(text);
  Convert(text);
  EXPECT_EQ(Log()->toPlainText(), expected);
  EXPECT_EQ(Bar()->value(), 100);
}

INSTANTIATE_TEST_SUITE_P(Texts, PathTextTest,
                         ::testing::Values(PathCase{"Plain", "steel.sldmat"},
                                           PathCase{"NonAsciiLetters", "St\xc3\xa4hle \xc3\xbc\xe2\x84\xa2.sldmat"},
                                           PathCase{"LeadingSpace", " lead.sldmat"},
                                           PathCase{"TrailingSpace", "trail.sldmat "}),
                         [](const ::testing::TestParamInfo<PathCase>& param) { return std::string(param.param.name); });

// --- Details, undo and preview: the view shows and forwards; the logic's tests cover the rest ---

TEST_F(ConversionTest, DetailsButtonSitsLeftOfOkAndOpensTheDetailsOfTheConversion) {
  QPushButton* details = Control<QPushButton>(dialog_, "IDC_1020");
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->text(), QStringLiteral("&Details..."));
  EXPECT_FALSE(details->isEnabled());
  EXPECT_EQ(details->geometry().top(), Ok()->geometry().top());
  EXPECT_LT(details->geometry().right(), Ok()->geometry().left());

  InstallLibrary();
  Convert(WriteSource(QStringLiteral("steel.sldmat")));
  ASSERT_TRUE(details->isEnabled());

  QStringList titles, names;
  QString title, summary;
  apptest::WhenActiveModal<CDetailsDlg>([&](CDetailsDlg* dialog) {
    title = dialog->windowTitle();
    summary = Control<QLabel>(*dialog, "IDC_1024")->text();
    QTableView* table = Control<QTableView>(*dialog, "IDC_1021");
    QAbstractItemModel* model = table->model();
    for (int c = 0; c < model->columnCount(); ++c) titles << model->headerData(c, Qt::Horizontal).toString();
    // A click on the name column's header sorts by name: "Example steel" before "No density".
    QTest::mouseClick(table->horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(table->horizontalHeader()->sectionViewportPosition(0) + 5, 5));
    QTest::mouseClick(table->horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(table->horizontalHeader()->sectionViewportPosition(0) + 5, 5));
    for (int r = 0; r < model->rowCount(); ++r) names << model->index(r, 0).data().toString();
    // The filter to "left out" leaves one row.
    Control<QComboBox>(*dialog, "IDC_1022")->setCurrentIndex(2);
    names << QString::number(model->rowCount()) + " " + model->index(0, 1).data().toString();
    QTest::mouseClick(Control<QPushButton>(*dialog, "IDC_1"), Qt::LeftButton);
  });
  QTest::mouseClick(details, Qt::LeftButton);  // returns once the dialog has closed

  EXPECT_EQ(title, QStringLiteral("Details of the last conversion"));
  EXPECT_EQ(summary, QStringLiteral("2 materials: 1 added, 1 left out, 0 duplicate"));
  ImportDetails noRows;  // the titles are the report's columns, whatever the rows
  EXPECT_EQ(titles, Texts(apptest::DetailsOf(noRows, false).columns));
  EXPECT_EQ(titles.value(0), QStringLiteral("name"));
  EXPECT_EQ(titles.value(4), QStringLiteral("density"));
  EXPECT_EQ(names, (QStringList{"No density", "Example steel & \"iron\"", "1 left out"}))
      << "second click: descending; the name as the file means it, its references decoded";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The bundled example into the demo library: one row per material element, in file order (the
// README's picture of the dialog is this one).
TEST_F(ConversionTest, DetailsOfTheBundledExampleHaveOneRowPerMaterial) {
  ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("data/Veltrana")));
  QFile demo(QStringLiteral(VELTRANA_EXAMPLES "/demo-library.txt"));
  ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
  WriteFile(LibraryPath(), demo.readAll());
  const QString example = QStringLiteral(VELTRANA_EXAMPLES "/solidworks-library.sldmat");
  const apptest::ShownDetails expected = LogicDetailsOf(example);
  Convert(example);
  QStringList outcomes;
  QString summary;
  apptest::WhenActiveModal<CDetailsDlg>([&](CDetailsDlg* dialog) {
    const QAbstractItemModel* model = dialog->table()->model();
    for (int r = 0; r < model->rowCount(); ++r) outcomes << model->index(r, 1).data().toString();
    summary = Control<QLabel>(*dialog, "IDC_1024")->text();
    EXPECT_TRUE(dialog->grab().save(QStringLiteral(VELTRANA_BINARY_DIR "/app-details.png")));
    dialog->accept();
  });
  QTest::mouseClick(Control<QPushButton>(dialog_, "IDC_1020"), Qt::LeftButton);
  EXPECT_EQ(outcomes.size(), 6) << "one row per material element";
  EXPECT_EQ(outcomes, Texts(expected.Column(1)));
  EXPECT_EQ(summary, QString::fromStdString(expected.summary));
}

#ifndef Q_OS_WIN
TEST_F(ConversionTest, ContextMenuUndoAsksAndYesPutsTheLibraryBack) {
  InstallLibrary();
  const QByteArray before = Library();
  Convert(WriteSource(QStringLiteral("steel.sldmat")));
  ASSERT_NE(Library(), before);

  QString question;
  apptest::WhenActivePopup<QMenu>([&](QMenu* menu) {
    apptest::WhenActiveModal<QMessageBox>([&](QMessageBox* box) {
      question = box->text();
      QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    QTest::keyClick(menu, Qt::Key_U);
  });
  const QPoint background(4, 4);
  QContextMenuEvent event(QContextMenuEvent::Mouse, background, dialog_.mapToGlobal(background));
  QApplication::sendEvent(&dialog_, &event);

  EXPECT_TRUE(question.contains(QStringLiteral("steel.sldmat"))) << question.toStdString();
  EXPECT_TRUE(question.contains(QStringLiteral("Rows added: 1"))) << question.toStdString();
  EXPECT_EQ(Library(), before);
  EXPECT_TRUE(Log()->toPlainText().startsWith(QStringLiteral("Undone: "))) << Log()->toPlainText().toStdString();
}

TEST_F(ConversionTest, ContextMenuPreviewOpensTheDetailsOfADryRun) {
  InstallLibrary();
  const QByteArray before = Library();
  PathBox()->setText(WriteSource(QStringLiteral("steel.sldmat")));
  const QString expected =
      LogicLogOf(PathBox()->text(), [](MainDialogLogic& logic) { logic.OnMenuCommand(IDM_PREVIEW); });
  QString title;
  int rows = -1;
  apptest::WhenActivePopup<QMenu>([&](QMenu* menu) {
    apptest::WhenActiveModal<CDetailsDlg>([&](CDetailsDlg* dialog) {
      title = dialog->windowTitle();
      rows = dialog->table()->model()->rowCount();
      dialog->accept();
    });
    QTest::keyClick(menu, Qt::Key_P);
  });
  const QPoint background(4, 4);
  QContextMenuEvent event(QContextMenuEvent::Mouse, background, dialog_.mapToGlobal(background));
  QApplication::sendEvent(&dialog_, &event);

  EXPECT_EQ(title, QStringLiteral("Preview: what a conversion would do (nothing was changed)"));
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(Library(), before);
  EXPECT_EQ(Log()->toPlainText(), expected);
  EXPECT_TRUE(Log()->toPlainText().startsWith(QStringLiteral("Preview: ")));
}

// Shift+F10 and the Menu key open our menu from any control; a right click on the log shows its
// own Copy and Select All and then ours.
TEST_F(ConversionTest, OurMenuOpensFromTheKeyboardAndFromTheLogsOwnMenu) {
  // Window shortcuts need the active window (a display without a window manager activates none).
  dialog_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog_));
  struct Way {
    const char* what;
    std::function<void()> open;
  };
  const Way ways[] = {
      {"Shift+F10 in the path box",
       [&] {
         PathBox()->setFocus();
         QTest::keyClick(PathBox(), Qt::Key_F10, Qt::ShiftModifier);
       }},
      {"the Menu key on OK",
       [&] {
         Ok()->setFocus();
         QTest::keyClick(Ok(), Qt::Key_Menu);
       }},
      {"the log's right click",
       [&] {
         const QPoint at(5, 5);
         QContextMenuEvent event(QContextMenuEvent::Mouse, at, Log()->viewport()->mapToGlobal(at));
         QApplication::sendEvent(Log()->viewport(), &event);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    QStringList entries;
    apptest::WhenActivePopup<QMenu>([&](QMenu* menu) {
      for (const QAction* action : menu->actions()) entries << action->text();
      menu->close();
    });
    way.open();
    ASSERT_GE(entries.size(), 5);
    EXPECT_EQ(entries.mid(entries.size() - 5),
              (QStringList{QStringLiteral("&Undo last conversion..."), QStringLiteral("&Preview"),
                           QStringLiteral("Convert, replacing c&lashing rows..."), QStringLiteral("&Repair densities..."),
                           QStringLiteral("&About VA_ZodevadoZiverovedu...")}));
    if (std::string(way.what) == "the log's right click") {
      EXPECT_TRUE(entries.filter(QStringLiteral("Copy")).size() == 1) << entries.join(',').toStdString();
    }
  }
}
#endif

// Enter in the path box converts what was typed, and the window stays open; with nothing typed it
// does nothing at all.
TEST_F(ConversionTest, EnterInThePathBoxConvertsAndNeverClosesTheWindow) {
  InstallLibrary();
  PathBox()->setFocus();
  QTest::keyClick(PathBox(), Qt::Key_Return);
  EXPECT_TRUE(dialog_.isVisible());
  EXPECT_EQ(Log()->toPlainText(), QStringLiteral("Ready."));
  const QString source = WriteSource(QStringLiteral("steel.sldmat"));
  PathBox()->setText(source);
  const QString expected = LogicLogOf(source);
  QTest::keyClick(PathBox(), Qt::Key_Return);
  EXPECT_TRUE(dialog_.isVisible());
  EXPECT_EQ(Log()->toPlainText(), expected);
  EXPECT_EQ(PathBox()->text(), source);
  EXPECT_TRUE(Library().contains("Example steel")) << Library().toStdString();
}

// At twice the scale on a 1280 by 900 screen the details dialog still fits, "Close" inside it.
TEST_F(ConversionTest, DetailsDialogFitsTheScreen) {
  InstallLibrary();
  Convert(WriteSource(QStringLiteral("steel.sldmat")));
  QRect dialogRect, closeRect, available;
  int nameWidth = 0, densityWidth = 0, densityNeeds = 0;
  apptest::WhenActiveModal<CDetailsDlg>([&](CDetailsDlg* dialog) {
    dialogRect = dialog->frameGeometry();
    closeRect = Control<QPushButton>(*dialog, "IDC_1")->geometry();
    available = dialog->screen()->availableGeometry();
    QTableView* table = dialog->table();
    nameWidth = table->columnWidth(0);
    densityWidth = table->columnWidth(4);
    densityNeeds = table->fontMetrics().horizontalAdvance(QStringLiteral("-8.88888e+888"));
    dialog->accept();
  });
  QTest::mouseClick(Control<QPushButton>(dialog_, "IDC_1020"), Qt::LeftButton);
  EXPECT_LE(dialogRect.height(), available.height());
  EXPECT_LE(dialogRect.width(), available.width());
  EXPECT_LE(closeRect.bottom(), dialogRect.height());
  EXPECT_GT(nameWidth, densityWidth);
  EXPECT_GT(densityWidth, densityNeeds) << "every number shows in full";
}

}  // namespace
