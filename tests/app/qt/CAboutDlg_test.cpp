// The About box: caption, texts, size in dialog units, OK.
#include "app/qt/CAboutDlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "QtTestSupport.h"
#include "app/qt/DialogUnits.h"

namespace {

TEST(CAboutDlgTest, ShowsCaptionProductLineAndOk) {
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About Veltrana\u2122 Material Importer"));
  QStringList texts;
  for (const QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("Veltrana\u2122 Material Importer v1.0"))) << texts.join('|').toStdString();
  const auto* ok = about.findChild<QPushButton*>(QStringLiteral("IDC_1"));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), QStringLiteral("OK"));
  EXPECT_TRUE(ok->isDefault());
  // Kept for a reviewer to look at.
  EXPECT_TRUE(about.grab().save(QStringLiteral(VELTRANA_BINARY_DIR "/app-about.png")));
}

TEST(CAboutDlgTest, HasTheTemplatesFixedSize) {
  CAboutDlg about;
  const DialogUnits units = DialogUnits::ForFont(about.font());
  EXPECT_EQ(about.font().pointSize(), 8);
  EXPECT_EQ(about.size(), units.MapSize(235, 55));
  EXPECT_EQ(about.minimumSize(), about.maximumSize());
  EXPECT_FALSE(about.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(about.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
}

TEST(CAboutDlgTest, OkClosesItAccepted) {
  CAboutDlg about;
  QTimer::singleShot(0, &about, [&about] {
    QTest::mouseClick(about.findChild<QPushButton*>(QStringLiteral("IDC_1")), Qt::LeftButton);
  });
  EXPECT_EQ(about.exec(), QDialog::Accepted);
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
