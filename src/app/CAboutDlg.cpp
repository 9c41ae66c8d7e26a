// The About box.
#include "app/CAboutDlg.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include "app/ControlIds.h"
#include "app/DialogFont.h"
#include "app/DialogUnits.h"

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("About Veltrana\u2122 Material Importer"));
  setModal(true);

  // Template order, which is also the tab order.
  productLine_ = new QLabel(QStringLiteral("Veltrana\u2122 Material Importer v1.0"), this);
  productLine_->setTextFormat(Qt::PlainText);  // no mnemonic or markup processing
  purposeLine_ = new QLabel(QStringLiteral("From SolidWorks to Veltrana"), this);
  okButton_ = new QPushButton(QStringLiteral("OK"), this);
  okButton_->setObjectName(ControlName(kIdOk));
  okButton_->setDefault(true);
  // One line: the field is 14 units high, which two lines of the dialog font do not fit.
  detailLine_ = new QLabel(QStringLiteral("Material data for Veltrana"), this);
  versionLine_ = new QLabel(QStringLiteral("Version 1.0.0.1"), this);
  for (QLabel* label : {productLine_, purposeLine_, detailLine_, versionLine_})
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);

  setFont(DialogFont());
  ApplyTemplateLayout();
}

void CAboutDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::FontChange && okButton_ != nullptr) ApplyTemplateLayout();
}

void CAboutDlg::ApplyTemplateLayout() {
  const DialogUnits units = DialogUnits::ForFont(font());
  setFixedSize(units.MapSize(235, 55));
  productLine_->setGeometry(units.MapRect(QRect(28, 12, 119, 8)));
  purposeLine_->setGeometry(units.MapRect(QRect(28, 28, 119, 8)));
  okButton_->setGeometry(units.MapRect(QRect(152, 21, 50, 16)));
  detailLine_->setGeometry(units.MapRect(QRect(28, 36, 106, 14)));
  versionLine_->setGeometry(units.MapRect(QRect(27, 20, 77, 8)));
}
