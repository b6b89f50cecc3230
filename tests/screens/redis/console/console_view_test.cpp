// The console pane offscreen over the harness's Redis 7 (its own database): the notes of a
// fresh console, entries with an error and a cut reply, the warning of a pending command,
// the busy row with "Cancelar", the copy by mouse and by keyboard, the history keys, and
// pictures in both themes that show what the model holds.
#include "screens/redis/console/console_view.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include "app/shell/globals.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "components/ui/tooltip.h"
#include "db/redis/resp.h"
#include "db/redis_client.h"
#include "platform/background.h"
#include "screens/redis/console/console_line.h"
#include "screens/redis/console/console_model.h"
#include "screens/redis/console/console_output.h"
#include "support/kit_tooltip.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/redis_connect.h"
#include "support/servers.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

constexpr std::uint32_t kDatabase = 45;

// How many pixels of `image` inside `box` are close to `wanted`.
int pixels_near(const QImage& image, const QRect& box, const QColor& wanted) {
  int n = 0;
  const QRect r = box.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - wanted.red()) + std::abs(c.green() - wanted.green()) +
              std::abs(c.blue() - wanted.blue()) <
          40)
        ++n;
    }
  return n;
}

bool blpop_on_database_45(db::RedisConnection& admin) {
  auto r = admin.write_commands_read_replies({{"CLIENT", "LIST", "TYPE", "normal"}});
  const std::string t = r ? db::reply_to_string(r->front()).value_or("") : "";
  return t.find("db=45 ") != std::string::npos && t.find("cmd=blpop") != std::string::npos;
}

class ConsoleViewRedis : public ::testing::Test {
 protected:
  void SetUp() override {
    bind_all_keys();
    tavoln::test::shell().actions.install_on_application();
    set_theme_mode(ThemeMode::Dark);  // also the stock look of the scroll bars
    screen_ = tavoln::test::redis_test_client(kDatabase);
    ASSERT_NE(screen_, nullptr);
    window_ = std::make_unique<QWidget>();
    window_->resize(900, 560);
    view_ = new ConsoleView(screen_, window_.get());
    view_->setGeometry(window_->rect());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    set_theme_mode(ThemeMode::Dark);
    window_.reset();
    platform::wait_for_background();
    if (screen_) tavoln::test::drop_redis_keys(*screen_, prefix_ + "*");
  }
  ConsoleModel& model() { return view_->model(); }
  TextInputView* input_view() { return view_->input()->view(); }
  template <typename T = QWidget>
  T* find(const char* id) {
    return view_->findChild<T*>(id);
  }
  // Types the line into the entry line and presses Enter, as the user does.
  void type_and_enter(const std::string& line) {
    view_->focus_input();
    input_view()->model().type_text(line);
    QTest::keyClick(input_view(), Qt::Key_Return);
  }
  void run(const std::string& line) {
    type_and_enter(line);
    TAVOLN_WAIT_UNTIL(!model().running());
    QApplication::processEvents();
  }
  QImage shot(const std::string& name) {
    QApplication::processEvents();
    QImage image = window_->grab().toImage();
    auto path = tavoln::test::output_dir() / "screens" / name;
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << path;
    return image;
  }
  std::string last_toast() const {
    const auto& queued = tavoln::test::shell().pending_toasts;
    return queued.empty() ? std::string() : queued.back().text;
  }

  std::string prefix_ = "console_view:" + std::to_string(::getpid()) + ":";
  std::shared_ptr<db::RedisClient> screen_;
  std::unique_ptr<QWidget> window_;
  ConsoleView* view_ = nullptr;
};

TAVOLN_TEST_LABELS(ConsoleViewRedis, redis, threads);

TEST_F(ConsoleViewRedis, EntriesWarningAndCutReplyInBothThemes) {
  TAVOLN_REQUIRE_REDIS();
  ASSERT_TRUE(screen_->exchange({{"SET", prefix_ + "big", std::string(70000, 'x')}}));
  model().open_connection();
  TAVOLN_WAIT_UNTIL(model().connected());
  // Fresh: the notes, the prompt of the key browser's database, "Rodar".
  EXPECT_EQ(view_->output()->block_count(), 0u);
  EXPECT_EQ(find<QLabel>("console-prompt")->text(), "db45>");
  EXPECT_TRUE(find("console-run")->isVisible());
  EXPECT_FALSE(find("console-cancel")->isVisible());
  EXPECT_FALSE(find("console-confirm")->isVisible());
  shot("redis-console-empty-dark.png");

  run("SET " + prefix_ + "a \"um valor\"");
  run("HSET " + prefix_ + "h campo 'x y'");
  run("HGETALL " + prefix_ + "h");
  run("NOSUCHCOMMAND");
  run("GET " + prefix_ + "big");
  ConsoleOutput* out = view_->output();
  ASSERT_EQ(out->block_count(), 5u);
  EXPECT_EQ(out->shown_text(2), "1) \"campo\"\n2) \"x y\"");
  EXPECT_EQ(out->shown_line_count(2), 2u);
  EXPECT_TRUE(out->shown_text(4).ends_with(
      "\n… (resposta cortada: use o botão de copiar para levar tudo)"));
  EXPECT_EQ(out->shown_line_count(4), 2u);
  EXPECT_EQ(model().entries()[4].output.size(), 70002u);
  // The newest entry is in view at the bottom.
  EXPECT_LE(out->block_rect(4).top(), out->viewport()->height());

  type_and_enter("FLUSHDB");
  EXPECT_TRUE(find("console-confirm")->isVisible());
  EXPECT_EQ(find("console-confirm")->findChild<QLabel*>()->text().toStdString(),
            "\"FLUSHDB\" pode apagar muitos dados ou parar o servidor. Enter de novo para "
            "confirmar.");
  for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
    set_theme_mode(mode);
    window_->update();
    const bool light = mode == ThemeMode::Light;
    out->scroll_to_bottom();
    out->verticalScrollBar()->setValue(0);
    QImage image = shot(light ? "redis-console-light.png" : "redis-console-dark.png");
    const qreal ratio = image.devicePixelRatio();
    auto in_window = [&](QWidget* w, const QRect& r) {
      const QPoint o = w->mapTo(window_.get(), QPoint(0, 0));
      return QRect((r.topLeft() + o) * ratio, r.size() * ratio);
    };
    // The error entry's output is in the danger colour; the others in secondary text.
    const QRect error_block = out->block_rect(3);
    const QRect error_output(error_block.left(), error_block.top() + error_block.height() / 2,
                             error_block.width(), error_block.height() / 2);
    EXPECT_GT(
        pixels_near(image, in_window(out->viewport(), error_output), color(ThemeRole::Danger)), 20);
    const QRect ok_block = out->block_rect(2);
    const QRect ok_output(ok_block.left(), ok_block.top() + ok_block.height() / 2, ok_block.width(),
                          ok_block.height() / 2);
    EXPECT_EQ(pixels_near(image, in_window(out->viewport(), ok_output), color(ThemeRole::Danger)),
              0);
    EXPECT_GT(
        pixels_near(image, in_window(out->viewport(), ok_output), color(ThemeRole::SecondaryText)),
        20);
    // The warning band is tinted with the danger colour, the panel is the panel colour.
    QWidget* warning = find("console-confirm");
    EXPECT_GT(pixels_near(image, in_window(warning, warning->rect()), color(ThemeRole::Danger)),
              20);
    EXPECT_EQ(
        image.pixelColor(
            in_window(out->viewport(), QRect(2, out->block_rect(2).top() + 10, 1, 1)).topLeft()),
        color(ThemeRole::Surface));
    // Nothing of the entry row is cut: every control inside the row.
    QWidget* row = find("console-entry-row");
    for (const char* id : {"console-prompt", "console-input", "console-run"}) {
      QWidget* w = find(id);
      EXPECT_TRUE(row->rect().contains(QRect(w->mapTo(row, QPoint(0, 0)), w->size()))) << id;
    }
    auto* prompt = find<QLabel>("console-prompt");
    EXPECT_LE(prompt->fontMetrics().horizontalAdvance(prompt->text()), prompt->width());
  }
  // An edit drops the warning; the next Enter asks again.
  QTest::keyClick(input_view(), Qt::Key_Space);
  QTest::keyClick(input_view(), Qt::Key_Backspace);
  EXPECT_FALSE(model().pending_confirm());
  EXPECT_FALSE(find("console-confirm")->isVisible());
}

TEST_F(ConsoleViewRedis, CopyByMouseAndKeyboardHistoryKeysAndCancel) {
  TAVOLN_REQUIRE_REDIS();
  ASSERT_TRUE(screen_->exchange({{"SET", prefix_ + "big", std::string(61000, 'z')}}));
  run("GET " + prefix_ + "big");
  run("PING");
  ConsoleOutput* out = view_->output();
  ASSERT_EQ(out->block_count(), 2u);
  out->verticalScrollBar()->setValue(0);
  // The copy button shows over its entry only; its click copies the whole reply.
  const QRect copy = out->copy_button_rect(0);
  auto icon_pixels = [&] {
    const QImage image = out->viewport()->grab(copy).toImage();
    return pixels_near(image, image.rect(), color(ThemeRole::SecondaryText));
  };
  EXPECT_EQ(icon_pixels(), 0);
  QTest::mouseMove(out->viewport(), copy.center());
  TAVOLN_WAIT_UNTIL(out->hovered() == 0u);
  EXPECT_GT(icon_pixels(), 0);
  // Its tip is the kit's, and only over the button.
  install_tooltips();
  auto tip_at = [&](QPoint at) { return tavoln::test::kit_tooltip_at(out->viewport(), at); };

  EXPECT_EQ(tip_at(copy.center()), "Copiar a resposta");
  EXPECT_EQ(tip_at(copy.center() - QPoint(copy.width() * 3, 0)), "");
  QTest::mouseMove(out->viewport(), copy.center());
  QApplication::clipboard()->clear();
  QTest::mouseClick(out->viewport(), Qt::LeftButton, {}, copy.center());
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "\"" + std::string(61000, 'z') + "\"");
  EXPECT_EQ(last_toast(), "Resposta copiada");

  // Keyboard: into the output, Up picks the older entry, Enter copies it.
  out->setFocus();
  QApplication::processEvents();
  QTest::keyClick(out, Qt::Key_End);
  EXPECT_EQ(out->current(), 1u);
  QTest::keyClick(out, Qt::Key_Enter);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "PONG");
  QTest::keyClick(out, Qt::Key_Up);
  EXPECT_EQ(out->current(), 0u);
  QTest::keyClick(out, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().size(), 61002);
  // Up and Down in the entry line browse the history.
  view_->focus_input();
  QTest::keyClick(input_view(), Qt::Key_Up);
  EXPECT_EQ(view_->input()->text(), "PING");
  QTest::keyClick(input_view(), Qt::Key_Up);
  EXPECT_EQ(view_->input()->text(), "GET " + prefix_ + "big");
  QTest::keyClick(input_view(), Qt::Key_Down);
  QTest::keyClick(input_view(), Qt::Key_Down);
  EXPECT_EQ(view_->input()->text(), "");

  // While a command runs: the busy dots and "Cancelar", the line stays editable.
  type_and_enter("BLPOP " + prefix_ + "list 0");
  ASSERT_TRUE(model().running());
  QApplication::processEvents();
  EXPECT_TRUE(find("console-running")->isVisible());
  EXPECT_TRUE(find("console-cancel")->isVisible());
  EXPECT_FALSE(find("console-run")->isVisible());
  input_view()->model().type_text("GET a");
  EXPECT_EQ(view_->input()->text(), "GET a");
  shot("redis-console-running-dark.png");
  // Cancel only once the server holds the command, so the cut is the one under test.
  auto admin = tavoln::test::redis_admin_connection();
  ASSERT_NE(admin, nullptr);
  TAVOLN_WAIT_UNTIL(blpop_on_database_45(*admin));
  QTest::mouseClick(find("console-cancel"), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(!model().running());
  QApplication::processEvents();
  EXPECT_EQ(model().entries().back().output, "Comando cancelado");
  EXPECT_TRUE(find("console-run")->isVisible());
  QTest::keyClick(input_view(), Qt::Key_Return);
  TAVOLN_WAIT_UNTIL(!model().running());
  EXPECT_EQ(model().entries().back().output, "(nil)");
}

// The keyboard path of a command that asks for a second Enter, as the user goes: Enter arms
// it, Enter again (to whatever holds the focus) runs it; Escape disarms it; a click on
// "Rodar" or "Cancelar" leaves the focus in the command line, so typing goes on there.
TEST_F(ConsoleViewRedis, ConfirmByEnterAgainAndFocusStaysInTheCommandLine) {
  TAVOLN_REQUIRE_REDIS();
  model().open_connection();
  TAVOLN_WAIT_UNTIL(model().connected());
  auto focused = [&] { return window_->focusWidget(); };
  auto key = [&](Qt::Key k) {
    ASSERT_NE(focused(), nullptr);
    QTest::keyClick(focused(), k);
  };

  type_and_enter("DEBUG SLEEP 0");
  ASSERT_TRUE(model().pending_confirm());
  EXPECT_EQ(focused(), input_view());
  key(Qt::Key_Escape);
  EXPECT_FALSE(model().pending_confirm());
  EXPECT_FALSE(find("console-confirm")->isVisible());
  EXPECT_EQ(focused(), input_view());
  EXPECT_EQ(view_->input()->text(), "DEBUG SLEEP 0");
  EXPECT_EQ(view_->output()->block_count(), 0u);

  key(Qt::Key_Return);
  ASSERT_TRUE(model().pending_confirm());
  key(Qt::Key_Return);
  EXPECT_FALSE(model().pending_confirm());
  TAVOLN_WAIT_UNTIL(!model().running());
  ASSERT_EQ(view_->output()->block_count(), 1u);
  EXPECT_EQ(model().entries().back().command, "DEBUG SLEEP 0");

  input_view()->model().type_text("PING");
  QTest::mouseClick(find("console-run"), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(!model().running());
  EXPECT_EQ(model().entries().back().output, "PONG");
  EXPECT_EQ(focused(), input_view());
  QTest::keyClicks(focused(), "ECHO");
  EXPECT_EQ(view_->input()->text(), "ECHO");
  input_view()->model().select_range(0, 4);
  key(Qt::Key_Backspace);

  type_and_enter("BLPOP " + prefix_ + "wait 0");
  ASSERT_TRUE(model().running());
  auto admin = tavoln::test::redis_admin_connection();
  ASSERT_NE(admin, nullptr);
  TAVOLN_WAIT_UNTIL(blpop_on_database_45(*admin));
  QTest::mouseClick(find("console-cancel"), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(!model().running());
  QApplication::processEvents();
  EXPECT_EQ(focused(), input_view());
  QTest::keyClicks(focused(), "PING");
  EXPECT_EQ(view_->input()->text(), "PING");
}

// INFO and CLIENT LIST come out as the lines redis-cli prints, not one quoted string.
TEST_F(ConsoleViewRedis, ReportsShowAsLines) {
  TAVOLN_REQUIRE_REDIS();
  model().open_connection();
  TAVOLN_WAIT_UNTIL(model().connected());
  run("INFO server");
  const std::string info = model().entries().back().output;
  EXPECT_TRUE(info.starts_with("# Server\nredis_version:")) << info.substr(0, 80);
  EXPECT_EQ(info.find('\r'), std::string::npos);
  EXPECT_EQ(info.find("\\r"), std::string::npos);
  EXPECT_GT(view_->output()->shown_line_count(0), 5u);
  run("client list");
  const std::string clients = model().entries().back().output;
  EXPECT_TRUE(clients.starts_with("id=")) << clients.substr(0, 80);
  EXPECT_EQ(clients.find("\\n"), std::string::npos);
  // Other text replies stay quoted as redis-cli quotes them.
  run("ECHO \"a\\r\\nb\"");
  EXPECT_EQ(model().entries().back().output, "\"a\\r\\nb\"");
}

}  // namespace
}  // namespace tavoln::ui
