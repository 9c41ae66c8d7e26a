// The main dialog: template 102, its event handlers and the bindings of the run's sinks.
#include "app/CVA_ZodevadoZiveroveduDlg.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include "app/CAboutDlg.h"
#include "app/ControlName.h"
#include "app/DialogFont.h"
#include "app/DialogUnits.h"
#include "app/SinkBindings.h"
#include "conversion/LibraryLock.h"
#include "conversion/RunConversion.h"
#include "platform/AppData.h"
#include "platform/ON_wString.h"
#include "platform/Path.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Caption, minimise box and system menu, no maximise box. A top-level window rather than a
// dialog window, so that it gets its own taskbar button as the template's WS_EX_APPWINDOW asks.
constexpr Qt::WindowFlags kMainWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                             Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                             Qt::WindowCloseButtonHint;

QPushButton* MakeButton(const QString& text, int id, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(ControlName(id));
  return button;
}

ON_wString ToWide(const QString& text) {
  ON_wString wide;
  wide.Append(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
  return wide;
}

#ifndef Q_OS_WIN
// A file name's bytes as the path box holds them: the wide path form, where a byte that is not
// part of UTF-8 is the lone unit U+DC00 + byte (QString keeps such a unit as it is).
QString PathText(const QByteArray& bytes) {
  const ON_wString wide = platform::WidePath(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return QString(reinterpret_cast<const QChar*>(wide.Array()), static_cast<qsizetype>(wide.size()));
}
#endif

}  // namespace

CVA_ZodevadoZiveroveduDlg::CVA_ZodevadoZiveroveduDlg(QWidget* parent)
    : QDialog(parent, kMainWindowFlags),
      m_hIcon(QStringLiteral(":/icons/veltrana-importer.png")),
      chooseFile_(&CVA_ZodevadoZiveroveduDlg::ChooseSourceFile) {
  setWindowTitle(TemplateText(TEXT_MAIN_CAPTION));
  setAcceptDrops(true);

  // Created in template order, which Qt takes as the tab order.
  okButton_ = MakeButton(TemplateText(TEXT_OK), kIdOk, this);
  okButton_->setDefault(true);
  cancelButton_ = MakeButton(TemplateText(TEXT_CANCEL), kIdCancel, this);
  browseButton_ = MakeButton(TemplateText(TEXT_BROWSE), kIdBrowse, this);

  pathBox_ = new QLineEdit(this);
  pathBox_->setObjectName(ControlName(kIdPathBox));
  // A file dropped on the box must reach the dialog, which puts in its path rather than its URL.
  pathBox_->setAcceptDrops(false);

  beginButton_ = MakeButton(TemplateText(TEXT_BEGIN_CONVERSION), kIdBegin, this);
  beginButton_->setEnabled(false);

  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName(ControlName(kIdProgress));
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);  // the native bar shows no percentage

  statusLog_ = new QPlainTextEdit(this);
  statusLog_->setObjectName(ControlName(kIdStatusLog));
  statusLog_->setReadOnly(true);
  statusLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Vertical bar always, no horizontal bar: long lines scroll with the caret, as in the template.
  statusLog_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  statusLog_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  statusLog_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  statusLog_->setTabChangesFocus(true);
  statusLog_->setAcceptDrops(false);

  bottomLine_ = new QLabel(TemplateText(TEXT_MAIN_BOTTOM_LINE), this);
  versionLine_ = new QLabel(TemplateText(TEXT_MAIN_VERSION_LINE), this);

  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  connect(browseButton_, &QPushButton::clicked, this, &CVA_ZodevadoZiveroveduDlg::OnBrowse);
  connect(pathBox_, &QLineEdit::textChanged, this, &CVA_ZodevadoZiveroveduDlg::OnChangePath);
  connect(beginButton_, &QPushButton::clicked, this, &CVA_ZodevadoZiveroveduDlg::OnBeginConversion);

  setFont(DialogFont());
  ApplyTemplateLayout();

  // Dialog initialisation.
  AddAboutEntryToSystemMenu();
  setWindowIcon(m_hIcon);
  statusLog_->setPlainText(TemplateText(TEXT_READY));
}

QStringList CVA_ZodevadoZiveroveduDlg::SourceFileFilters() {
#ifdef Q_OS_WIN
  const QString allFiles = QStringLiteral("All Files (*.*)");
#else
  // "*.*" would hide every file without a dot in its name here; "*" is all files.
  const QString allFiles = QStringLiteral("All Files (*)");
#endif
  // The third description begins with a space, as it always has.
  return {QStringLiteral("SLDMAT Files (*.sldmat)"), QStringLiteral("Text files (*.txt)"),
          QStringLiteral(" XML files (*.xml)"), allFiles};
}

QString CVA_ZodevadoZiveroveduDlg::ChooseSourceFile(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  const QStringList filters = SourceFileFilters();
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.first());
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return {};
#ifdef Q_OS_WIN
  return QDir::toNativeSeparators(chosen.first());
#else
  // Qt hands over names already decoded, a byte that is not UTF-8 as U+FFFD: such a file cannot be
  // chosen here (it can be dropped or given to veltrana-import). Every other name goes into the box
  // in the path form, as a dropped one does.
  return PathText(QFile::encodeName(chosen.first()));
#endif
}

QString CVA_ZodevadoZiveroveduDlg::DroppedFilePath(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return {};
  const QUrl& url = urls.first();
#ifdef Q_OS_WIN
  const QString path = url.toLocalFile();
#else
  // toLocalFile turns a byte of the name that is not UTF-8 into U+FFFD; the URL itself still holds
  // every byte percent-encoded. A URL naming another host keeps Qt's form ("//host/path").
  const QString path = url.host().isEmpty()
                           ? PathText(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()))
                           : url.toLocalFile();
#endif
  if (path.isEmpty() || platform::PathIsFolder(ToWide(path))) return {};
  return QDir::toNativeSeparators(path);
}

QString CVA_ZodevadoZiveroveduDlg::AboutEntryText() { return TemplateText(TEXT_ABOUT_ENTRY); }

void CVA_ZodevadoZiveroveduDlg::ShowAboutBox() {
  CAboutDlg about(this);
  about.exec();
}

void CVA_ZodevadoZiveroveduDlg::SetSourcePath(const QString& path) {
  // setText raises the same change as typing, which enables or disables the button.
  pathBox_->setText(path);
}

void CVA_ZodevadoZiveroveduDlg::OnChangePath() {
  // Any character counts, a lone space included.
  beginButton_->setEnabled(!pathBox_->text().isEmpty());
}

void CVA_ZodevadoZiveroveduDlg::OnBrowse() {
  const QString path = chooseFile_ ? chooseFile_(this) : QString();
  if (!path.isEmpty()) pathBox_->setText(path);
}

void CVA_ZodevadoZiveroveduDlg::OnBeginConversion() {
  // The text goes to the run exactly as typed or chosen: no trimming.
  const ON_wString sourcePath = ToWide(pathBox_->text());
  progressBar_->setRange(0, 100);
  StatusLogBinding log(*statusLog_);
  ProgressBinding progress(*progressBar_);
  // Another conversion of the same library (a second window, or veltrana-import) may hold the
  // library lock: say so in the log rather than freezing without a word until it ends.
  SetLibraryLockWaitNotifier(
      [&log] { log.Append(ON_wString(u"\r\nWaiting for another conversion of this library to finish...")); });
  // Runs to its end on this (the interface) thread; no other input is handled meanwhile.
  const ConversionSummary summary = RunConversion(sourcePath, log, progress, ConversionOptions());
  SetLibraryLockWaitNotifier(nullptr);
  // A plainly wrong result must not pass silently: one more line after "Done." (the log is left as
  // the run wrote it otherwise).
  if (summary.denseRows > 0 && progressBar_->value() == 100) {
    const std::string warning = DenseRowsWarning(summary.denseRows, true);
    ON_wString line(u"\r\n");
    line.Append(ToWide(QString::fromStdString(warning)));
    log.Append(line);
  }
}

void CVA_ZodevadoZiveroveduDlg::ApplyTemplateLayout() {
  const DialogUnits units = DialogUnits::ForFont(font());
  setFixedSize(units.MapSize(SIZE_MAIN_DIALOG));
  okButton_->setGeometry(units.MapRect(QRect(RECT_OK)));
  cancelButton_->setGeometry(units.MapRect(QRect(RECT_CANCEL)));
  browseButton_->setGeometry(units.MapRect(QRect(RECT_BROWSE)));
  pathBox_->setGeometry(units.MapRect(QRect(RECT_SOURCE_PATH)));
  beginButton_->setGeometry(units.MapRect(QRect(RECT_BEGIN_CONVERSION)));
  progressBar_->setGeometry(units.MapRect(QRect(RECT_PROGRESS)));
  statusLog_->setGeometry(units.MapRect(QRect(RECT_STATUS_LOG)));
  bottomLine_->setGeometry(units.MapRect(QRect(RECT_MAIN_BOTTOM_LINE)));
  versionLine_->setGeometry(units.MapRect(QRect(RECT_MAIN_VERSION_LINE)));
}

void CVA_ZodevadoZiveroveduDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::FontChange && okButton_ != nullptr) ApplyTemplateLayout();
}

void CVA_ZodevadoZiveroveduDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedFilePath(event->mimeData()).isEmpty())
    event->ignore();
  else
    event->acceptProposedAction();
}

void CVA_ZodevadoZiveroveduDlg::dragMoveEvent(QDragMoveEvent* event) {
  if (DroppedFilePath(event->mimeData()).isEmpty())
    event->ignore();
  else
    event->acceptProposedAction();
}

void CVA_ZodevadoZiveroveduDlg::dropEvent(QDropEvent* event) {
  const QString path = DroppedFilePath(event->mimeData());
  if (path.isEmpty()) {
    event->ignore();
    return;
  }
  // Same effect as choosing the file: the change of text enables "Begin conversion!".
  pathBox_->setText(path);
  event->acceptProposedAction();
}

#ifdef Q_OS_WIN

void CVA_ZodevadoZiveroveduDlg::AddAboutEntryToSystemMenu() {
  HMENU menu = ::GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE);
  const QString text = AboutEntryText();
  if (menu == nullptr || text.isEmpty()) return;
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu, MF_STRING, kIdmAboutBox, reinterpret_cast<LPCWSTR>(text.utf16()));
}

bool CVA_ZodevadoZiveroveduDlg::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  if (eventType == "windows_generic_MSG") {
    const MSG* msg = static_cast<const MSG*>(message);
    // The low four bits of a system command are used by the system itself.
    if (msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == static_cast<WPARAM>(kIdmAboutBox)) {
      ShowAboutBox();
      *result = 0;
      return true;
    }
  }
  return QDialog::nativeEvent(eventType, message, result);
}

#else

void CVA_ZodevadoZiveroveduDlg::AddAboutEntryToSystemMenu() {
  // No system menu a program can extend: contextMenuEvent offers the entry instead.
}

void CVA_ZodevadoZiveroveduDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* about = menu.addAction(AboutEntryText());
  if (menu.exec(event->globalPos()) == about) ShowAboutBox();
}

#endif
