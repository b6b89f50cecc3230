// The modal frame: backdrop presses, the panel's size and place, and the focus trap.
#include "components/ui/modal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <QBackingStore>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "components/kit_fixture.h"
#include "components/ui/actions.h"
#include "components/ui/button.h"
#include "components/ui/key_scope.h"
#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

class ModalTest : public test::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    behind_ = new QLineEdit(window_.get());
    behind_->setObjectName("behind");
    behind_->move(20, 60);
    content_ = new QWidget;
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(20, 20, 20, 20);
    col->addWidget(new QLabel("Excluir a tabela \"clientes\"?"));
    first_ = new QLineEdit;
    first_->setObjectName("first");
    last_ = new QLineEdit;
    last_->setObjectName("last");
    col->addWidget(first_);
    col->addWidget(last_);
    frame_ = new ModalFrame(window_.get(), 420, content_, [this] { ++dismissals_; });
    window_->show();
    window_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    frame_->open();
  }

  QLineEdit* behind_ = nullptr;
  QWidget* content_ = nullptr;
  QLineEdit* first_ = nullptr;
  QLineEdit* last_ = nullptr;
  ModalFrame* frame_ = nullptr;
  int dismissals_ = 0;
};

TEST_F(ModalTest, BackdropCoversTheWindowBelowTheTitleBar) {
  EXPECT_EQ(frame_->geometry(), QRect(0, 36, 1000, 664));
  QRect box = content_->geometry().translated(frame_->panel()->pos());
  EXPECT_EQ(box.width(), 420);
  EXPECT_NEAR(box.center().x(), 500, 1);
  window_->resize(440, 600);
  QApplication::processEvents();
  EXPECT_EQ(content_->width(), 440 - 48);
}

TEST_F(ModalTest, OnlyALeftPressOnTheBackdropDismisses) {
  QTest::mousePress(frame_, Qt::RightButton, {}, QPoint(10, 10));
  QTest::mousePress(frame_, Qt::MiddleButton, {}, QPoint(10, 10));
  EXPECT_EQ(dismissals_, 0);
  QTest::mousePress(content_, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(dismissals_, 0);
  QTest::mousePress(frame_, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(dismissals_, 1);
  // The backdrop is what the pointer finds over the screen behind it.
  EXPECT_EQ(window_->childAt(behind_->geometry().center()), frame_);
}

TEST_F(ModalTest, TabCyclesInsideThePanel) {
  EXPECT_EQ(QApplication::focusWidget(), first_);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), last_);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), first_);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), last_);
}

TEST_F(ModalTest, TabThroughTheActionRegistryStaysInside) {
  env_.actions().set_bindings(
      {{QKeySequence(Qt::Key_Tab), "text_input::Tab", ""},
       {QKeySequence(Qt::SHIFT | Qt::Key_Backtab), "text_input::ShiftTab", ""}});
  last_->setFocus();
  EXPECT_TRUE(env_.actions().trigger(last_, "text_input::Tab"));
  EXPECT_EQ(QApplication::focusWidget(), first_);
  EXPECT_TRUE(env_.actions().trigger(first_, "text_input::ShiftTab"));
  EXPECT_EQ(QApplication::focusWidget(), last_);
}

// A window of many widgets (a workspace's) puts hundreds of them in the focus chain between
// the panel's last stop and its first: Tab still wraps to the first, Shift+Tab back.
TEST_F(ModalTest, TabWrapsInsideTheModalOfABusyWindow) {
  for (int i = 0; i < 400; ++i) new QLineEdit(window_.get());
  last_->setFocus();
  EXPECT_TRUE(cycle_focus_within(frame_->panel(), true));
  EXPECT_EQ(QApplication::focusWidget(), first_);
  EXPECT_TRUE(cycle_focus_within(frame_->panel(), false));
  EXPECT_EQ(QApplication::focusWidget(), last_);
}

// While the modal shows, the window's own actions answer nothing asked inside it, nor any key
// pressed behind it; Tab pressed behind it brings the focus in.
TEST_F(ModalTest, NoActionReachesBehindTheModal) {
  qApp->installEventFilter(&env_.registry);
  const std::shared_ptr<void> uninstall(nullptr,
                                        [&](void*) { qApp->removeEventFilter(&env_.registry); });
  int behind_runs = 0, inside_runs = 0;
  env_.registry.set_bindings({{QKeySequence(Qt::CTRL | Qt::Key_K), "app::QuickSearch", ""},
                              {QKeySequence(Qt::CTRL | Qt::Key_J), "kit::Inside", ""},
                              {QKeySequence(Qt::Key_Tab), "text_input::Tab", ""}});
  env_.registry.register_on(window_.get(), "app::QuickSearch", [&] { ++behind_runs; });
  env_.registry.register_global("app::QuickSearch", [&] { ++behind_runs; });
  env_.registry.register_on(content_, "kit::Inside", [&] { ++inside_runs; });
  first_->setFocus();
  QTest::keyClick(first_, Qt::Key_K, Qt::ControlModifier);
  QTest::keyClick(first_, Qt::Key_J, Qt::ControlModifier);
  EXPECT_EQ(behind_runs, 0);
  EXPECT_EQ(inside_runs, 1);
  EXPECT_FALSE(env_.registry.trigger(first_, "app::QuickSearch"));

  behind_->setFocus();
  QTest::keyClick(behind_, Qt::Key_K, Qt::ControlModifier);
  QTest::keyClick(behind_, Qt::Key_A);
  EXPECT_EQ(behind_runs, 0);
  EXPECT_EQ(behind_->text(), QString()) << "typing behind the modal reaches nothing";
  QTest::keyClick(behind_, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), first_);

  frame_->hide();
  behind_->setFocus();
  QTest::keyClick(behind_, Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(behind_runs, 1) << "without the modal the window answers again";
}

// A focused button takes its Enter, even where the dialog binds Enter to its confirmation; a
// button that refuses Enter leaves it to that binding.
TEST_F(ModalTest, EnterPressesTheFocusedButtonBeforeTheDialogsBinding) {
  qApp->installEventFilter(&env_.registry);
  const std::shared_ptr<void> uninstall(nullptr,
                                        [&](void*) { qApp->removeEventFilter(&env_.registry); });
  set_key_context(content_, "ConfirmModal");
  env_.registry.set_bindings(
      {{QKeySequence(Qt::Key_Return), "workspace::ConfirmModal", "ConfirmModal"}});
  int confirmed = 0, cancelled = 0, forced = 0;
  env_.registry.register_on(content_, "workspace::ConfirmModal", [&] { ++confirmed; });
  auto* cancel = new Button("cancel", ButtonVariant::Ghost, content_);
  cancel->set_label("Cancelar").on_click([&] { ++cancelled; });
  auto* force = new Button("force", ButtonVariant::Danger, content_);
  force->set_label("Executar mesmo assim").on_click([&] { ++forced; });
  set_takes_enter(force, false);
  content_->layout()->addWidget(cancel);
  content_->layout()->addWidget(force);
  cancel->show();
  force->show();
  cancel->setFocus();
  QTest::keyClick(cancel, Qt::Key_Return);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(confirmed, 0);
  force->setFocus();
  QTest::keyClick(force, Qt::Key_Return);
  EXPECT_EQ(forced, 0);
  EXPECT_EQ(confirmed, 1);
  QTest::keyClick(force, Qt::Key_Space);
  EXPECT_EQ(forced, 1);
}

TEST_F(ModalTest, NoTabStopLeavesFocusWhereItWas) {
  auto* plain = new QWidget;
  new QLabel("Só texto", plain);
  plain->setMinimumSize(200, 80);
  ModalFrame empty(window_.get(), 300, plain, [] {});
  behind_->setFocus();
  empty.open();
  EXPECT_FALSE(cycle_focus_within(empty.panel(), true));
  EXPECT_EQ(QApplication::focusWidget(), behind_);
}

TEST_F(ModalTest, EscapeInsideThePanelDismisses) {
  first_->setFocus();
  QTest::keyClick(first_, Qt::Key_Escape, Qt::ShiftModifier);
  EXPECT_EQ(dismissals_, 0);
  QTest::keyClick(first_, Qt::Key_Escape);
  EXPECT_EQ(dismissals_, 1);
}

// The veil dims the dark theme a lot and the light one less: sampled beside the panel.
TEST_F(ModalTest, BackdropDimsLessInTheLightTheme) {
  struct Case {
    bool light;
    int min_lightness, max_lightness;
  } cases[] = {{false, 0, 12}, {true, 150, 215}};
  for (const Case& c : cases) {
    set_light(c.light);
    window_->update();
    QApplication::processEvents();
    QImage image = window_->grab().toImage();
    QColor veil = image.pixelColor(5, 600);
    EXPECT_GE(veil.lightness(), c.min_lightness) << c.light << " " << veil.name().toStdString();
    EXPECT_LE(veil.lightness(), c.max_lightness) << c.light << " " << veil.name().toStdString();
  }
}

// The panel's shadow, drawn once and stretched along the edges, matches its rings drawn in
// full at the panel's size.
TEST_F(ModalTest, ShadowMatchesItsRingsDrawnInFull) {
  for (int width : {1000, 700}) {
    window_->resize(width, 700);
    QApplication::processEvents();
    QWidget* panel = frame_->panel();
    // The box inside the room the panel leaves for its shadow.
    const QRect box = panel->rect().adjusted(40, 14, -40, -64);
    ASSERT_EQ(box, content_->geometry());
    QImage drawn(panel->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(QColor(128, 128, 128));
    panel->render(&drawn, QPoint(), QRegion(), {});
    QImage rings(panel->size(), QImage::Format_ARGB32_Premultiplied);
    rings.fill(QColor(128, 128, 128));
    {
      QPainter p(&rings);
      p.setRenderHint(QPainter::Antialiasing);
      paint_shadows(p, box, 12, kModalShadow);
      paint_panel(p, box, 12, color(ThemeRole::RaisedSurface), color(ThemeRole::StrongBorder));
    }
    int worst = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) {
        const QColor a = drawn.pixelColor(x, y), b = rings.pixelColor(x, y);
        const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                std::abs(a.blue() - b.blue())});
        worst = std::max(worst, d);
      }
    }
    // Within a few levels: drawn once, the rings' alphas add up without a rounding per ring.
    EXPECT_LE(worst, 8) << width;
    // The shadow shows: darker below the box than far from it.
    EXPECT_LT(drawn.pixelColor(box.center().x(), box.bottom() + 20).red(),
              drawn.pixelColor(2, 2).red());
  }
}

// The panel keeps its drawn box between paints: a theme switch and a new size draw it again.
TEST_F(ModalTest, PanelFollowsThemeAndSize) {
  const struct {
    bool light;
    int width;
  } steps[] = {{false, 900}, {true, 900}, {true, 600}, {false, 600}};
  for (const auto& step : steps) {
    set_light(step.light);
    window_->resize(step.width, 700);
    window_->update();
    QApplication::processEvents();
    const QImage image = window_->grab().toImage();
    for (QPoint at : {QPoint(6, 6), QPoint(content_->width() - 6, content_->height() - 6)}) {
      EXPECT_TRUE(
          same_colour(pixel(image, window_.get(), content_, at), role(ThemeRole::RaisedSurface)))
          << step.light << " " << step.width << " " << at.x() << "," << at.y();
    }
  }
}

TEST_F(ModalTest, Picture) {
  auto* row = new QHBoxLayout;
  auto* cancel = new Button("cancel", ButtonVariant::Ghost);
  cancel->set_label("Cancelar").set_large(true);
  auto* ok = new Button("ok", ButtonVariant::Accent);
  ok->set_label("Excluir").set_large(true);
  row->addStretch(1);
  row->addWidget(cancel);
  row->addWidget(ok);
  static_cast<QVBoxLayout*>(content_->layout())->addLayout(row);
  QApplication::processEvents();
  EXPECT_GE(content_->height(), content_->sizeHint().height());
  snapshot(window_.get(), "modal", [&](const QImage& image) {
    // The dialog's first field has the focus; the panel is the raised surface and the
    // backdrop darkens the window below the title bar only.
    EXPECT_TRUE(first_->hasFocus());
    EXPECT_TRUE(same_colour(pixel(image, window_.get(), content_, QPoint(content_->width() - 6, 6)),
                            role(ThemeRole::RaisedSurface)));
    EXPECT_TRUE(same_colour(pixel(image, window_.get(), window_.get(), QPoint(5, 5)),
                            role(ThemeRole::Background)));
    EXPECT_FALSE(same_colour(pixel(image, window_.get(), window_.get(), QPoint(5, 50)),
                             role(ThemeRole::Background)));
    for (Button* b : {cancel, ok})
      EXPECT_TRUE(fits(b->font(), b->text(), b->width() - 24)) << b->text().toStdString();
  });
}

// The backdrop's first paint darkens the window's last frame where it lies; the paints after
// it darken what the widgets beneath paint again, so the veil neither adds up nor hides a
// change beneath.
class ModalVeil : public test::KitTest {};

TEST_F(ModalVeil, DarkensTheLastFrameOnceAndFollowsChangesBeneath) {
  QWidget& window = *window_;
  auto* beneath = new QWidget(&window);
  beneath->setGeometry(window.rect());
  beneath->setAutoFillBackground(true);
  auto paint_beneath = [&](QColor c) {
    QPalette pal = beneath->palette();
    pal.setColor(QPalette::Window, c);
    beneath->setPalette(pal);
    beneath->update();
  };
  paint_beneath(Qt::red);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::qWait(50);
  auto shown = [&] {
    QTest::qWait(30);
    QPaintDevice* device = window.backingStore()->paintDevice();
    if (!device || device->devType() != QInternal::Image) return QColor();
    const QImage& image = *static_cast<QImage*>(device);
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(QPoint(10, 600) * ratio);
  };
  ASSERT_EQ(shown(), QColor(Qt::red)) << "the backing store holds the window's frame";
  auto* content = new QWidget;
  content->setFixedSize(200, 100);
  ModalFrame frame(&window, 300, content, [] {});
  frame.open();
  const QColor veiled = shown();
  EXPECT_NEAR(veiled.red(), 115, 3);
  EXPECT_EQ(veiled.green(), 0);
  frame.update();
  EXPECT_EQ(shown(), veiled) << "a second paint of the backdrop";
  paint_beneath(Qt::green);
  const QColor changed = shown();
  EXPECT_EQ(changed.red(), 0);
  EXPECT_NEAR(changed.green(), 115, 3);
  frame.hide();
  frame.open();
  EXPECT_EQ(shown(), changed) << "opened again over the same frame";
  frame.hide();
  ASSERT_EQ(shown(), QColor(Qt::green));
  paint_beneath(Qt::blue);
  frame.open();
  const QColor pending = shown();
  EXPECT_EQ(pending.green(), 0) << "a change beneath still due at the opening";
  EXPECT_NEAR(pending.blue(), 115, 3);
}

}  // namespace
}  // namespace tavoln::ui
