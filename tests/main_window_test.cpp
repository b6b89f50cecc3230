// The main window builds offscreen with its title and minimum size; a screenshot is saved.
#include "main_window.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include "support/output.h"

namespace tavoln::ui {
namespace {

TEST(MainWindow, OpensTitledTavolnAndRenders) {
  MainWindow window(std::string("/tmp/exemplo.db"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Tavoln"));
  EXPECT_GE(window.minimumWidth(), 900);
  EXPECT_GE(window.minimumHeight(), 560);
  ASSERT_TRUE(window.pending_path().has_value());

  QPixmap shot = window.grab();
  EXPECT_FALSE(shot.isNull());
  auto file = test::output_dir() / "main_window.png";
  EXPECT_TRUE(shot.save(QString::fromStdString(file.string())));
}

}  // namespace
}  // namespace tavoln::ui
