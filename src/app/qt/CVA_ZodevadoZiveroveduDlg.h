// The main dialog (template 102): path box with its file chooser, "Begin conversion!", status log
// and progress bar. It only binds the conversion run's two sinks to its controls.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

class QLabel;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class CVA_ZodevadoZiveroveduDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CVA_ZodevadoZiveroveduDlg(QWidget* parent = nullptr);

  // Asks the user for a source file; returns its full path, or an empty string when cancelled.
  using FileChooser = std::function<QString(QWidget* parent)>;
  // Replaces the file dialog behind "SW material file..." (tests choose or cancel through it).
  void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

  // The file dialog used unless replaced: the four filters of SourceFileFilters, the first one
  // selected. A name that is not UTF-8 cannot be chosen in it (Qt shows and returns it with U+FFFD).
  static QString ChooseSourceFile(QWidget* parent);
  static QStringList SourceFileFilters();

  // The path a drop would put into the path box: the first URL of the data when it names a local
  // file that is not a folder; empty otherwise. A byte of the name that is not UTF-8 is kept as the
  // lone unit U+DC00 + byte, which the conversion turns back into that byte.
  static QString DroppedFilePath(const QMimeData* data);

  // Puts a path into the path box as if typed there, so "Begin conversion!" follows it.
  void SetSourcePath(const QString& path);

  // The About command (system-menu id 16): shows the About box modally and returns when it closes.
  void ShowAboutBox();

  // Text of the About entry; "A" is its mnemonic.
  static QString AboutEntryText();

 protected:
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
#ifdef Q_OS_WIN
  // The About entry lives in the native system menu; its command arrives as WM_SYSCOMMAND.
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#else
  // Desktops without an extendable system menu reach the About entry by a right click.
  void contextMenuEvent(QContextMenuEvent* event) override;
#endif

 private:
  void OnChangePath();
  void OnBrowse();
  void OnBeginConversion();
  void ApplyTemplateLayout();
  void AddAboutEntryToSystemMenu();

  QIcon m_hIcon;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* browseButton_ = nullptr;
  QLineEdit* pathBox_ = nullptr;
  QPushButton* beginButton_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPlainTextEdit* statusLog_ = nullptr;
  QLabel* bottomLine_ = nullptr;
  QLabel* versionLine_ = nullptr;
  FileChooser chooseFile_;
};
