// The key dialogs drawn offscreen over a window: each kind in both themes with nothing cut
// (pictures in the test output folder), the panel widths, the type chips changing the fields,
// the TTL presets, the list end choice, the busy footer, and closing by Escape, "Cancelar"
// and a left press on the backdrop. The client points at a closed port: a submit fails.
#include "screens/redis/dialogs/redis_dialog_view.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include "app/shell/globals.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "components/ui/modal.h"
#include "components/ui/style.h"
#include "host/host.h"
#include "platform/background.h"
#include "screens/redis/key_type/key_type_color.h"
#include "support/kit_focus_ring.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/redis_connect.h"
#include "support/shown.h"
#include "support/test_shell.h"

namespace tavoln::ui {
namespace {

using Kind = db::RedisKeyType::Kind;
using namespace std::string_literals;

class RedisDialogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keys reach the actions as in the program.
    bind_all_keys();
    test::shell().actions.install_on_application();
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    model = std::make_unique<RedisDialogModel>(tavoln::test::unreachable_redis_client());
    presenter = new RedisDialogPresenter(*model, window.get());
    ASSERT_TRUE(test::show_active(window.get()));
  }
  void TearDown() override {
    host().set_theme_mode(ThemeMode::Dark);
    window.reset();
    model.reset();
    platform::wait_for_background();
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  RedisDialogView* view() { return presenter->view(); }
  template <typename W = QWidget>
  W* find(const char* id) {
    return view() ? view()->findChild<W*>(QString::fromLatin1(id)) : nullptr;
  }
  std::string title() {
    auto* l = find<QLabel>("dialog-title");
    return l ? l->text().toStdString() : "";
  }
  // Visible labels and buttons narrower or lower than their text needs.
  std::vector<std::string> cut_texts() {
    settle();
    std::vector<std::string> out;
    for (QLabel* l : view()->findChildren<QLabel*>()) {
      if (!l->isVisibleTo(window.get()) || l->text().isEmpty()) continue;
      const QSize need = l->wordWrap() ? QSize(0, l->heightForWidth(l->width())) : l->sizeHint();
      if (l->width() < need.width() || l->height() < need.height())
        out.push_back(l->text().toStdString());
    }
    for (QAbstractButton* b : view()->findChildren<QAbstractButton*>()) {
      if (!b->isVisibleTo(window.get())) continue;
      const QRect inside = b->geometry().translated(b->parentWidget()->mapTo(view(), QPoint()));
      if (b->width() < b->sizeHint().width() || !view()->rect().contains(inside))
        out.push_back("button " + b->objectName().toStdString());
    }
    for (TextField* f : view()->findChildren<TextField*>()) {
      const QRect inside = f->geometry().translated(f->parentWidget()->mapTo(view(), QPoint()));
      if (!view()->rect().contains(inside)) out.push_back("field " + f->objectName().toStdString());
    }
    return out;
  }
  void shoot(const std::string& name) {
    settle();
    QPixmap shot = window->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString((test::output_dir() / name).string())));
  }
  void click(const char* id) {
    auto* b = find<QAbstractButton>(id);
    ASSERT_NE(b, nullptr) << id;
    QTest::mouseClick(b, Qt::LeftButton);
    settle();
  }

  std::unique_ptr<QWidget> window;
  std::unique_ptr<RedisDialogModel> model;
  RedisDialogPresenter* presenter = nullptr;
};

TAVOLN_TEST_LABELS(RedisDialogViewTest, threads);

// Each kind as the user meets it, in both themes.
TEST_F(RedisDialogViewTest, EachDialogInBothThemes) {
  struct Shot {
    std::string name;
    std::function<void()> open;
    std::string title;
    int width;
  };
  std::vector<std::string> seven;
  for (int i = 0; i < 7; ++i) seven.push_back("sessao:usuario:" + std::to_string(i) + ":token");
  seven[0] =
      "uma:chave:com:um:nome:muito:longo:que:nao:cabe:inteiro:na:linha:do:dialogo:de:"
      "exclusao:e:termina:em:reticencias";
  const std::vector<Shot> shots = {
      {"new-key", [&] { model->open_new_key_dialog(false, "usuario:*"); }, "Nova chave", 520},
      {"new-key-stream",
       [&] {
         model->open_new_key_dialog(false, "");
         model->set_new_key_type({Kind::Stream, {}});
       },
       "Nova chave", 520},
      {"rename", [&] { model->open_rename_dialog("usuario:42\n"); }, "Renomear a chave", 460},
      {"ttl", [&] { model->open_ttl_dialog("usuario:42", 1500); }, "Validade (TTL)", 420},
      {"add-list",
       [&] {
         model->set_open_key("fila");
         model->open_add_item_dialog({Kind::List, {}}, std::nullopt);
       },
       "Novo item", 520},
      {"edit-zset-binary",
       [&] {
         model->set_open_key("placar");
         model->open_add_item_dialog({Kind::ZSet, {}},
                                     db::CollectionScored{"\xff\x01jogador"s, "2.5"});
       },
       "Editar item", 520},
      {"add-stream",
       [&] {
         model->set_open_key("eventos");
         model->open_add_item_dialog({Kind::Stream, {}}, std::nullopt);
       },
       "Nova entrada", 520},
      {"delete-seven", [&] { model->confirm_delete_keys(seven); }, "Excluir 7 chaves?", 440},
  };
  for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
    host().set_theme_mode(mode);
    const std::string theme = mode == ThemeMode::Dark ? "dark" : "light";
    for (const Shot& s : shots) {
      s.open();
      settle();
      ASSERT_NE(view(), nullptr) << s.name;
      EXPECT_EQ(title(), s.title) << s.name;
      EXPECT_EQ(view()->width(), s.width) << s.name;
      EXPECT_EQ(view()->ok()->variant(),
                s.name == "delete-seven" ? ButtonVariant::Danger : ButtonVariant::Accent)
          << s.name;
      EXPECT_EQ(cut_texts(), std::vector<std::string>{}) << s.name << " " << theme;
      // The panel sits inside the backdrop, below the title bar.
      const QRect panel = presenter->frame()->panel()->geometry();
      EXPECT_TRUE(presenter->frame()->rect().contains(panel)) << s.name;
      shoot("redis-dialog-" + s.name + "-" + theme + ".png");
      model->close_redis_dialog();
      settle();
      EXPECT_EQ(presenter->frame(), nullptr);
    }
  }
}

TEST_F(RedisDialogViewTest, DeleteListShowsFiveNamesAndTheRest) {
  std::vector<std::string> names;
  for (int i = 0; i < 7; ++i) names.push_back("k" + std::to_string(i));
  model->confirm_delete_keys(names);
  settle();
  EXPECT_EQ(view()->findChildren<QWidget*>(QStringLiteral("delete-key-line")).size(), 5u);
  ASSERT_NE(find<QLabel>("delete-more"), nullptr);
  EXPECT_EQ(find<QLabel>("delete-more")->text().toStdString(), "… e mais 2");
  EXPECT_EQ(view()->ok()->label().toStdString(), "Excluir");
  EXPECT_EQ(view()->ok()->icon_kind(), Icon::Trash);
  // Red, not the accent blue: the shown fill is the danger colour.
  EXPECT_EQ(view()->ok()->variant(), ButtonVariant::Danger);
  {
    const QImage shot = view()->ok()->grab().toImage();
    const QColor fill = shot.pixelColor(shot.width() - 5, shot.height() / 2);
    EXPECT_EQ(fill.name().toStdString(), view()->ok()->background_color().name().toStdString());
    EXPECT_LT(std::abs(fill.hslHue() - color(ThemeRole::Danger).hslHue()), 12)
        << fill.name().toStdString();
  }
  // Escape closes the confirmation, which has no input.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(model->dialog());
  // It opens on "Excluir", ringed, where Enter deletes.
  model->confirm_delete_keys(names);
  settle();
  ASSERT_EQ(QApplication::focusWidget(), view()->ok());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(model->dialog());
  EXPECT_TRUE(dialog_busy(*model->dialog()));
}

TEST_F(RedisDialogViewTest, TypeChipsChangeTheFieldsAndKeepTheTexts) {
  model->open_new_key_dialog(false, "");
  settle();
  EXPECT_TRUE(find<KeyTypeChip>("new-key-type-0")->selected());
  EXPECT_EQ(find<TextField>("dialog-second"), nullptr);
  EXPECT_EQ(find<QWidget>("dialog-first-box")->height(), 110);
  find<TextField>("dialog-name")->replace_all("eventos:1");
  settle();
  click("new-key-type-5");
  EXPECT_EQ(std::get<redis_dialog::CreateKey>(*model->dialog()).key_type.kind, Kind::Stream);
  EXPECT_TRUE(find<KeyTypeChip>("new-key-type-5")->selected());
  EXPECT_FALSE(find<KeyTypeChip>("new-key-type-0")->selected());
  auto* first = find<TextField>("dialog-first");
  auto* second = find<TextField>("dialog-second");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->height(), kControlHeight) << "a field name is one line";
  EXPECT_EQ(find<QWidget>("dialog-first-box"), nullptr);
  EXPECT_EQ(find<QWidget>("dialog-second-box")->height(), 110);
  EXPECT_EQ(find<TextField>("dialog-name")->text(), "eventos:1");
  std::vector<std::string> labels;
  for (QLabel* l : view()->findChildren<QLabel*>())
    if (l->isVisibleTo(window.get())) labels.push_back(l->text().toStdString());
  EXPECT_NE(std::ranges::find(labels, "Campo da primeira entrada"), labels.end());
  EXPECT_NE(std::ranges::find(labels, "Valor"), labels.end());
  // Both are tab stops; Tab leaves the multi-line one too (the keyboard walk below).
  EXPECT_TRUE(first->view()->focusPolicy() & Qt::TabFocus);
  EXPECT_TRUE(second->view()->focusPolicy() & Qt::TabFocus);
}

// By keys alone: Tab reaches every control in reading order and wraps, the chips are one stop
// whose arrows choose the type (the focus stays on the chips as the fields change), Space
// chooses, and Enter on a chip creates the key.
TEST_F(RedisDialogViewTest, KeysAloneMakeAnyTypeOfKey) {
  model->open_new_key_dialog(false, "");
  settle();
  auto focused = [] {
    QWidget* w = QApplication::focusWidget();
    for (QWidget* up = w; up; up = up->parentWidget())
      if (!up->objectName().isEmpty() && !up->objectName().startsWith(QStringLiteral("qt_")))
        return up->objectName().toStdString();
    return std::string();
  };
  auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), key, mods);
    settle();
  };
  auto type = [&](const char* text) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), text);
  };
  auto kind = [&] { return std::get<redis_dialog::CreateKey>(*model->dialog()).key_type.kind; };
  EXPECT_EQ(focused(), "dialog-name");
  type("h:1");
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), "new-key-type-0");
  // Arrows choose the neighbour and wrap at either end; the focus follows the choice.
  struct Arrow {
    Qt::Key key;
    Kind chosen;
    const char* chip;
  };
  const Arrow arrows[] = {{Qt::Key_Left, Kind::Stream, "new-key-type-5"},
                          {Qt::Key_Right, Kind::String, "new-key-type-0"},
                          {Qt::Key_Down, Kind::Hash, "new-key-type-1"},
                          {Qt::Key_Right, Kind::List, "new-key-type-2"},
                          {Qt::Key_Up, Kind::Hash, "new-key-type-1"}};
  for (const Arrow& a : arrows) {
    press(a.key);
    EXPECT_EQ(kind(), a.chosen) << a.chip;
    EXPECT_EQ(focused(), a.chip);
    EXPECT_TRUE(find<KeyTypeChip>(a.chip)->selected()) << a.chip;
  }
  // The hash's fields, the TTL, the two buttons, then round to the name again; and back.
  const std::vector<std::string> ahead = {"dialog-first",  "dialog-second", "dialog-ttl",
                                          "dialog-cancel", "dialog-ok",     "dialog-name",
                                          "new-key-type-1"};
  for (const std::string& id : ahead) {
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), id);
  }
  for (auto it = ahead.rbegin() + 1; it != ahead.rend(); ++it) {
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), *it);
  }
  press(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), "new-key-type-1");
  // The multi-line value takes text, and Tab leaves it without indenting it.
  press(Qt::Key_Tab);
  type("campo");
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), "dialog-second");
  type("valor");
  press(Qt::Key_Tab);
  EXPECT_EQ(find<TextField>("dialog-second")->text(), "valor");
  EXPECT_EQ(model->input_text(DialogInput::First), "campo");
  // Space on the focused chip keeps its type; Enter there creates the key.
  press(Qt::Key_Tab, Qt::ShiftModifier);
  press(Qt::Key_Tab, Qt::ShiftModifier);
  press(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(focused(), "new-key-type-1");
  press(Qt::Key_Space);
  EXPECT_EQ(kind(), Kind::Hash);
  // No settling after Enter: the closed port's failure could come back before the look.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(model->dialog());
  EXPECT_TRUE(dialog_busy(*model->dialog()));
}

// The focused chip (always the chosen one) draws the kit's ring inside its border, with a gap,
// so the ring does not read as the chosen chip's border.
TEST_F(RedisDialogViewTest, FocusedChipRingLiesInsideItsBorder) {
  model->open_new_key_dialog(false, "");
  model->set_new_key_type({Kind::Set, {}});
  settle();
  KeyTypeChip* chip = view()->chosen_chip();
  ASSERT_NE(chip, nullptr);
  const QRectF ring = QRectF(chip->rect()).adjusted(2, 2, -2, -2);
  EXPECT_TRUE(tavoln::test::draws_kit_focus_ring(chip, chip, ring, ring.height() / 2,
                                                 chip->background_color(), "redis-chip"));
}

// The chips as drawn: 26 px pills, the type's dot, an accent border only on the chosen one,
// each label whole, in both themes.
TEST_F(RedisDialogViewTest, TypeChipsArePillsWithTheTypeDot) {
  const std::vector<db::RedisKeyType> types = {{Kind::String, {}}, {Kind::Hash, {}},
                                               {Kind::List, {}},   {Kind::Set, {}},
                                               {Kind::ZSet, {}},   {Kind::Stream, {}}};
  for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
    host().set_theme_mode(mode);
    model->open_new_key_dialog(false, "");
    model->set_new_key_type({Kind::List, {}});
    settle();
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(cut_texts(), std::vector<std::string>{});
    const QImage shot = view()->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    auto pixel = [&](QWidget* w, QPointF at) {
      const QPointF p = (QPointF(w->mapTo(view(), QPoint())) + at) * ratio;
      return shot.pixelColor(qFloor(p.x()), qFloor(p.y()));
    };
    auto near = [](QColor a, QColor b) {
      return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
             std::abs(a.blue() - b.blue()) < 24;
    };
    for (std::size_t i = 0; i < types.size(); ++i) {
      const std::string id = "new-key-type-" + std::to_string(i);
      auto* chip = find<QAbstractButton>(id.c_str());
      ASSERT_NE(chip, nullptr) << id;
      EXPECT_EQ(chip->height(), 26) << id;
      EXPECT_EQ(chip->text().toStdString(), db::key_type_label(types[i])) << id;
      const bool chosen = i == 2;
      // The dot, 10 px in, in the colour the key list gives the type.
      EXPECT_TRUE(near(pixel(chip, {13.5, 13}), key_type_color(types[i])))
          << id << " dot " << pixel(chip, {13.5, 13}).name().toStdString();
      // Fully rounded: the corner shows what lies behind, not the border.
      EXPECT_EQ(pixel(chip, {0.5, 0.5}), pixel(chip->parentWidget(), {0.5, 0.5})) << id;
      // The middle of the left edge is the border: accent when chosen.
      const QColor edge = pixel(chip, {0.5, 13});
      EXPECT_EQ(near(edge, color(ThemeRole::Accent)), chosen)
          << id << " edge " << edge.name().toStdString();
    }
    auto* list = find<KeyTypeChip>("new-key-type-2");
    auto* hash = find<KeyTypeChip>("new-key-type-1");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(hash, nullptr);
    EXPECT_TRUE(list->selected());
    EXPECT_EQ(list->background_color(), color(ThemeRole::AccentSoft));
    EXPECT_EQ(list->text_color(), color(ThemeRole::Text));
    EXPECT_FALSE(hash->selected());
    EXPECT_FALSE(hash->background_color().isValid());
    EXPECT_EQ(hash->text_color(), color(ThemeRole::MutedText));
    shoot(std::string("redis-dialog-new-key-chips-") +
          (mode == ThemeMode::Dark ? "dark" : "light") + ".png");
    model->close_redis_dialog();
    settle();
  }
}

TEST_F(RedisDialogViewTest, PresetFillsTheTtlWithoutSubmitting) {
  model->open_ttl_dialog("k", std::nullopt);
  settle();
  auto* ttl = find<TextField>("dialog-ttl");
  ASSERT_NE(ttl, nullptr);
  EXPECT_EQ(ttl->text(), "");
  EXPECT_TRUE(ttl->has_focus());
  ttl->replace_all("5");
  settle();
  click("ttl-preset-2");
  EXPECT_EQ(ttl->text(), "86400");
  EXPECT_TRUE(ttl->has_focus());
  EXPECT_EQ(ttl->view()->model().selection.start, 0u) << "typing replaces the preset";
  EXPECT_EQ(ttl->view()->model().selection.end, 5u);
  EXPECT_EQ(model->input_text(DialogInput::Ttl), "86400");
  EXPECT_FALSE(dialog_busy(*model->dialog())) << "a preset does not submit";
}

TEST_F(RedisDialogViewTest, ListEndChoiceOnlyWhenAdding) {
  model->set_open_key("fila");
  model->open_add_item_dialog({Kind::List, {}}, std::nullopt);
  settle();
  EXPECT_TRUE(find<Button>("list-tail")->selected());
  EXPECT_FALSE(find<Button>("list-head")->selected());
  click("list-head");
  EXPECT_TRUE(std::get<redis_dialog::WriteItem>(*model->dialog()).at_head);
  EXPECT_TRUE(find<Button>("list-head")->selected());
  model->open_add_item_dialog({Kind::List, {}}, db::CollectionIndexed{3, "x"});
  settle();
  EXPECT_EQ(find<Button>("list-tail"), nullptr);
  EXPECT_EQ(find<TextField>("dialog-first")->text(), "x");
}

// The presets and the list's two ends are Tab stops (a click on them still leaves the focus
// in the input): Tab reaches each in reading order, Space presses it, and the arrows go from
// one end of the list to the other.
TEST_F(RedisDialogViewTest, PresetsAndListEndsByKeysAlone) {
  auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), key, mods);
    settle();
  };
  auto focused = [] {
    QWidget* w = QApplication::focusWidget();
    for (QWidget* up = w; up; up = up->parentWidget())
      if (!up->objectName().isEmpty() && !up->objectName().startsWith(QStringLiteral("qt_")))
        return up->objectName().toStdString();
    return std::string();
  };
  model->open_ttl_dialog("k", std::nullopt);
  settle();
  ASSERT_EQ(focused(), "dialog-ttl");
  std::vector<std::string> ahead;
  for (std::size_t i = 0; i < ttl_presets().size(); ++i)
    ahead.push_back("ttl-preset-" + std::to_string(i));
  ahead.insert(ahead.end(), {"dialog-cancel", "dialog-ok", "dialog-ttl"});
  for (const std::string& id : ahead) {
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), id);
  }
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  ASSERT_EQ(focused(), "ttl-preset-1");
  EXPECT_TRUE(tavoln::test::draws_kit_focus_ring(
      find<Button>("ttl-preset-1"), find<Button>("ttl-preset-1"),
      QRectF(find<Button>("ttl-preset-1")->rect()), 6,
      find<Button>("ttl-preset-1")->background_color(), "ttl-preset"));
  find<Button>("ttl-preset-1")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  EXPECT_EQ(model->input_text(DialogInput::Ttl), std::to_string(ttl_presets()[1].seconds));
  EXPECT_FALSE(dialog_busy(*model->dialog())) << "a preset does not submit";

  model->set_open_key("fila");
  model->open_add_item_dialog({Kind::List, {}}, std::nullopt);
  settle();
  // The value, then the two ends.
  press(Qt::Key_Tab);
  ASSERT_EQ(focused(), "list-tail");
  press(Qt::Key_Right);
  EXPECT_EQ(focused(), "list-head");
  EXPECT_FALSE(std::get<redis_dialog::WriteItem>(*model->dialog()).at_head);
  press(Qt::Key_Space);
  EXPECT_TRUE(std::get<redis_dialog::WriteItem>(*model->dialog()).at_head);
  EXPECT_EQ(focused(), "list-head");
  press(Qt::Key_Left);
  EXPECT_EQ(focused(), "list-tail");
}

TEST_F(RedisDialogViewTest, BusyFooterAndClosing) {
  model->open_rename_dialog("a");
  settle();
  auto* name = find<TextField>("dialog-name");
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->has_focus());
  EXPECT_FALSE(view()->busy_indicator()->isVisible());
  name->replace_all("b");
  // Enter in the input submits: busy until the job (to a closed port) fails.
  QTest::keyClick(name->view(), Qt::Key_Return);
  EXPECT_TRUE(dialog_busy(*model->dialog()));
  EXPECT_TRUE(view()->busy_indicator()->isVisible());
  EXPECT_FALSE(view()->ok()->isEnabled());
  // The ok button does nothing meanwhile; "Cancelar" still closes.
  click("dialog-cancel");
  EXPECT_FALSE(model->dialog());
  EXPECT_EQ(presenter->frame(), nullptr);

  // Backdrop: a right press does nothing, a press on the panel neither, a left press closes.
  model->open_ttl_dialog("k", 60000);
  settle();
  EXPECT_EQ(find<TextField>("dialog-ttl")->text(), "60");
  ModalFrame* frame = presenter->frame();
  QTest::mousePress(frame, Qt::RightButton, {}, QPoint(10, 10));
  settle();
  EXPECT_TRUE(model->dialog());
  QTest::mouseClick(view(), Qt::LeftButton, {}, QPoint(5, 5));
  settle();
  EXPECT_TRUE(model->dialog());
  QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(10, 10));
  settle();
  EXPECT_FALSE(model->dialog());
}

TEST_F(RedisDialogViewTest, NarrowWindowNarrowsThePanel) {
  window->resize(500, 700);
  settle();
  model->open_new_key_dialog(false, "");
  settle();
  EXPECT_EQ(view()->width(), 500 - ModalFrame::kSideRoom);
  EXPECT_EQ(cut_texts(), std::vector<std::string>{});
  shoot("redis-dialog-new-key-narrow.png");
}

}  // namespace
}  // namespace tavoln::ui
