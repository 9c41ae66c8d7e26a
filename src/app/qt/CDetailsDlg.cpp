// The Qt details dialog: a view of DetailsDialogLogic.
#include "app/qt/CDetailsDlg.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <algorithm>

#include "app/ControlIds.h"
#include "app/qt/ControlName.h"
#include "app/qt/DialogUnits.h"
#include "platform/Path.h"

// Hands the logic's cells to the table view, which asks only for those it shows.
class CDetailsDlg::Model : public QAbstractTableModel {
 public:
  explicit Model(const DetailsDialogLogic& logic, QObject* parent) : QAbstractTableModel(parent), logic_(logic) {}

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(rows_); }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(titles_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) {
      return QString::fromStdString(logic_.CellText(static_cast<std::size_t>(index.row()), index.column()));
    }
    if (role == Qt::TextAlignmentRole) {
      return QVariant::fromValue(DetailsDialogLogic::IsNumberColumn(index.column())
                                     ? Qt::AlignRight | Qt::AlignVCenter
                                     : Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(titles_.size()))
      return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromStdString(titles_[static_cast<std::size_t>(section)]);
  }

  void SetTitles(const std::vector<std::string>& titles) {
    beginResetModel();
    titles_ = titles;
    endResetModel();
  }
  void SetRows(std::size_t rows) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
  }

 private:
  const DetailsDialogLogic& logic_;
  std::vector<std::string> titles_;
  std::size_t rows_ = 0;
};

CDetailsDlg::CDetailsDlg(ImportDetails& details, bool preview, QWidget* parent)
    : QDialog(parent), logic_(*this, details, preview) {
  auto* filterLabel = new QLabel(TemplateText(TEXT_DETAILS_FILTER_LABEL), this);
  filter_ = new QComboBox(this);
  filter_->setObjectName(ControlName(IDC_DETAILS_FILTER));
  summary_ = new QLabel(this);
  summary_->setObjectName(ControlName(IDC_DETAILS_SUMMARY));
  summary_->setTextFormat(Qt::PlainText);
  table_ = new QTableView(this);
  table_->setObjectName(ControlName(IDC_DETAILS_LIST));
  saveButton_ = new QPushButton(TemplateText(TEXT_DETAILS_SAVE), this);
  saveButton_->setObjectName(ControlName(IDC_DETAILS_SAVE));
  closeButton_ = new QPushButton(TemplateText(TEXT_DETAILS_CLOSE), this);
  closeButton_->setObjectName(ControlName(IDC_OK));
  closeButton_->setDefault(true);

  model_ = new Model(logic_, this);
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->verticalHeader()->setVisible(false);
  // Every row the same height, so the view never measures 100,000 rows.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  table_->horizontalHeader()->setSectionsClickable(true);
  table_->horizontalHeader()->setHighlightSections(false);

  const DialogUnits units = DialogUnits::ForFont(font());
  setFixedSize(units.MapSize(SIZE_DETAILS_DIALOG));
  filterLabel->setGeometry(units.MapRect(QRect(RECT_DETAILS_FILTER_LABEL)));
  QRect filterRect = units.MapRect(QRect(RECT_DETAILS_FILTER));
  // The template's height of a drop-down list includes its open list; the closed box is one line.
  filterRect.setHeight(filter_->sizeHint().height());
  filter_->setGeometry(filterRect);
  summary_->setGeometry(units.MapRect(QRect(RECT_DETAILS_SUMMARY)));
  table_->setGeometry(units.MapRect(QRect(RECT_DETAILS_LIST)));
  saveButton_->setGeometry(units.MapRect(QRect(RECT_DETAILS_SAVE)));
  closeButton_->setGeometry(units.MapRect(QRect(RECT_DETAILS_CLOSE)));

  connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { logic_.OnColumnClicked(column); });
  connect(filter_, &QComboBox::currentIndexChanged, this, [this](int choice) {
    if (!filling_) logic_.OnFilterChosen(choice);
  });
  connect(saveButton_, &QPushButton::clicked, this, [this] { logic_.OnSaveAsCsv(); });
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);

  logic_.OnInitDialog();
  // Widths after the titles: the name wide, every other column at least as wide as its title.
  QHeaderView* header = table_->horizontalHeader();
  for (int c = 0; c < DetailsDialogLogic::ColumnCount(); ++c) {
    const int least = c == 0 ? 150 : DetailsDialogLogic::IsNumberColumn(c) ? 46 : 50;
    table_->setColumnWidth(c, std::max(units.MapRect(QRect(0, 0, least, 8)).width(), header->sectionSizeHint(c)));
  }
}

CDetailsDlg::~CDetailsDlg() = default;

void CDetailsDlg::SetTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

void CDetailsDlg::SetColumns(const std::vector<std::string>& titles) { model_->SetTitles(titles); }

void CDetailsDlg::ShowRows(std::size_t rows) { model_->SetRows(rows); }

void CDetailsDlg::SetSortMark(int column, bool ascending) {
  QHeaderView* header = table_->horizontalHeader();
  header->setSortIndicatorShown(column >= 0);
  if (column >= 0) header->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CDetailsDlg::SetFilterChoices(const std::vector<std::string>& choices, int selected) {
  filling_ = true;
  filter_->clear();
  for (const std::string& choice : choices) filter_->addItem(QString::fromStdString(choice));
  filter_->setCurrentIndex(selected);
  filling_ = false;
}

void CDetailsDlg::SetSummary(const std::string& text) { summary_->setText(QString::fromStdString(text)); }

ON_wString CDetailsDlg::ChooseCsvFile(const ON_wString& suggestedName) {
  const QString name = QString::fromUtf16(suggestedName.str().data(), static_cast<qsizetype>(suggestedName.size()));
  const QString chosen =
      QFileDialog::getSaveFileName(this, TemplateText(TEXT_DETAILS_SAVE), name, QStringLiteral("CSV files (*.csv)"));
  if (chosen.isEmpty()) return {};
  // The name's bytes as the file system gives them, so that any name opens that very file.
  const QByteArray bytes = QFile::encodeName(chosen);
  return platform::WidePath(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void CDetailsDlg::ShowMessage(const std::string& text) {
  QMessageBox::warning(this, windowTitle(), QString::fromStdString(text));
}
