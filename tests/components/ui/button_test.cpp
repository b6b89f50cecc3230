// Button sizes, colours per variant and state, clicks and pictures.
#include "components/ui/button.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <QHBoxLayout>
#include <QTest>

#include "components/kit_fixture.h"
#include "components/ui/key_scope.h"
#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

using ButtonTest = test::KitTest;

TEST_F(ButtonTest, SizesFollowLabelAndLargeFlag) {
  Button small("copy-sql", ButtonVariant::Ghost);
  small.set_label("Copiar SQL").set_icon(Icon::Copy);
  QFontMetrics fm(small.font());
  EXPECT_EQ(small.sizeHint(), QSize(7 + 16 + 6 + fm.horizontalAdvance("Copiar SQL") + 7, 24));
  Button square("more", ButtonVariant::Ghost);
  square.set_icon(Icon::More).set_large(true);
  EXPECT_EQ(square.sizeHint(), QSize(30, 30));
}

TEST_F(ButtonTest, ColoursPerVariantHoverAndSelection) {
  window_->show();
  set_light(true);  // the light fills read already; the dark ones are checked below
  struct Case {
    ButtonVariant variant;
    QColor background, hovered, text;
  };
  const Case cases[] = {
      {ButtonVariant::Accent, color(ThemeRole::Accent), color(ThemeRole::AccentVariant),
       color(ThemeRole::TextOnAccent)},
      {ButtonVariant::Bordered, color(ThemeRole::RaisedSurface), color(ThemeRole::StrongBorder),
       color(ThemeRole::Text)},
      {ButtonVariant::Ghost, Qt::transparent, hover_tint(), color(ThemeRole::SecondaryText)},
  };
  for (const Case& c : cases) {
    Button b("b", c.variant, window_.get());
    b.set_label("Salvar");
    b.show();
    EXPECT_EQ(b.background_color(), c.background);
    EXPECT_EQ(b.text_color(), c.text);
    hover(&b, true);
    EXPECT_EQ(b.background_color(), c.hovered);
    hover(&b, false);
    b.set_selected(true);
    EXPECT_EQ(b.background_color(), QColor(0, 0, 0, qRound(0.075 * 255)));
    set_light(false);
    EXPECT_EQ(b.background_color(), QColor(255, 255, 255, qRound(0.08 * 255)));
    set_light(true);
  }
}

// Every label reads at 4.5:1 or more over what is behind it, filled buttons keep their
// slot's hue, and a destructive button is red, not blue.
TEST_F(ButtonTest, LabelsReadInEveryVariantStateAndTheme) {
  window_->show();
  const ButtonVariant variants[] = {ButtonVariant::Accent, ButtonVariant::Bordered,
                                    ButtonVariant::Ghost, ButtonVariant::Danger};
  for (bool light : {false, true}) {
    set_light(light);
    const QColor panel = color(ThemeRole::Surface);
    for (ButtonVariant v : variants) {
      for (bool disabled : {false, true}) {
        for (bool hovered : {false, true}) {
          Button b("b", v, window_.get());
          b.set_label("Excluir").set_disabled(disabled);
          b.show();
          hover(&b, hovered);
          QColor bg = blend(b.background_color(), panel, disabled ? 0.45 : 1.0);
          SCOPED_TRACE(::testing::Message() << "light " << light << " variant " << int(v)
                                            << " disabled " << disabled << " hovered " << hovered);
          EXPECT_GE(contrast_ratio(b.text_color(), bg), 4.5)
              << b.text_color().name().toStdString() << " on " << bg.name().toStdString();
          if (v == ButtonVariant::Accent || v == ButtonVariant::Danger) {
            const QColor slot_colour =
                color(v == ButtonVariant::Accent ? ThemeRole::Accent : ThemeRole::Danger);
            EXPECT_NEAR(b.background_color().hslHue(), slot_colour.hslHue(), 3);
          }
        }
      }
    }
  }
}

// The picture shows it: the pixel behind the label of the dark accent and danger buttons.
TEST_F(ButtonTest, FilledButtonsPictureReadsInBothThemes) {
  for (bool light : {false, true}) {
    set_light(light);
    for (ButtonVariant v : {ButtonVariant::Accent, ButtonVariant::Danger}) {
      Button b("b", v, window_.get());
      b.set_label("Excluir").set_large(true);
      b.resize(b.sizeHint());
      b.show();
      QImage image = b.grab().toImage();
      QColor fill = image.pixelColor(3, image.height() / 2);
      EXPECT_GE(contrast_ratio(color(ThemeRole::TextOnAccent), fill), 4.5)
          << light << " " << fill.name().toStdString();
      if (v == ButtonVariant::Danger)
        EXPECT_GT(fill.red(), fill.blue() + 60) << fill.name().toStdString();
      else EXPECT_GT(fill.blue(), fill.red() + 60) << fill.name().toStdString();
    }
  }
}

// Enter and Space both press a focused button, labelled or icon only; a disabled one stays.
TEST_F(ButtonTest, EnterAndSpacePressTheFocusedButton) {
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  window_->activateWindow();
  const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
  for (bool icon_only : {false, true}) {
    for (Qt::Key key : keys) {
      int clicks = 0;
      Button b("b", ButtonVariant::Accent, window_.get());
      if (icon_only) b.set_icon(Icon::Download);
      else b.set_label("Continuar");
      b.on_click([&] { ++clicks; });
      b.show();
      b.setFocus(Qt::TabFocusReason);
      SCOPED_TRACE(::testing::Message() << "icon only " << icon_only << " key " << key);
      QTest::keyClick(&b, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      EXPECT_EQ(clicks, 1);
      b.set_disabled(true);
      QTest::keyClick(&b, key);
      EXPECT_EQ(clicks, 1);
    }
  }
}

// A focused button shows its ring clearly: the ring's pixels stand at 3:1 or more against the
// button's own fill in every variant and theme, with or without a label.
TEST_F(ButtonTest, FocusRingStandsOutFromTheFill) {
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  window_->activateWindow();
  const ButtonVariant variants[] = {ButtonVariant::Accent, ButtonVariant::Bordered,
                                    ButtonVariant::Ghost, ButtonVariant::Danger};
  for (bool light : {false, true}) {
    set_light(light);
    for (ButtonVariant v : variants) {
      for (bool icon_only : {false, true}) {
        Button b("b", v, window_.get());
        if (icon_only) b.set_icon(Icon::Download);
        else b.set_label("Começar").set_large(true);
        b.resize(b.sizeHint());
        b.show();
        b.setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(b.hasFocus());
        const QImage image = b.grab().toImage();
        const QColor fill = blend(b.background_color(), color(ThemeRole::Surface));
        // The middle of the left edge, one pixel in: on the ring, clear of the corners.
        const QColor ring = image.pixelColor(1, image.height() / 2);
        SCOPED_TRACE(::testing::Message()
                     << "light " << light << " variant " << int(v) << " icon only " << icon_only
                     << " ring " << ring.name().toStdString() << " fill "
                     << fill.name().toStdString());
        EXPECT_GE(contrast_ratio(ring, fill), 3.0);
      }
    }
  }
}

// The ring is the keyboard's: a button focused by a click shows none until a key is pressed;
// by Tab (or given the focus by the program, as a dialog's default button is) it does.
TEST_F(ButtonTest, AClicksFocusShowsNoRing) {
  qApp->installEventFilter(&env_.registry);
  const std::shared_ptr<void> uninstall(nullptr,
                                        [&](void*) { qApp->removeEventFilter(&env_.registry); });
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  const auto rings = [](QWidget* w) {
    int n = 0;
    watch_focus_rings([&](const QWidget* on, const QRectF&) { n += on == w; });
    w->grab();
    watch_focus_rings(nullptr);
    return n;
  };
  Button b("next", ButtonVariant::Ghost, window_.get());
  b.set_icon(Icon::ChevronRight);
  b.resize(b.sizeHint());
  b.show();
  QTest::mouseClick(&b, Qt::LeftButton, {}, b.rect().center());
  ASSERT_TRUE(b.hasFocus());
  EXPECT_EQ(rings(&b), 0);
  for (Qt::FocusReason reason :
       {Qt::TabFocusReason, Qt::BacktabFocusReason, Qt::OtherFocusReason}) {
    b.clearFocus();
    b.setFocus(reason);
    ASSERT_TRUE(b.hasFocus());
    EXPECT_EQ(rings(&b), 1) << reason;
  }
  b.clearFocus();
  QTest::mouseClick(&b, Qt::LeftButton, {}, b.rect().center());
  EXPECT_EQ(rings(&b), 0);
  QTest::keyClick(&b, Qt::Key_Shift);
  EXPECT_EQ(rings(&b), 1) << "a key shows where the focus is";
}

TEST_F(ButtonTest, IconColourOverridesOnlyTheIcon) {
  Button b("b", ButtonVariant::Bordered);
  b.set_label("Excluir").set_icon(Icon::Trash).set_icon_color(color(ThemeRole::Danger));
  EXPECT_EQ(b.icon_tint(), color(ThemeRole::Danger));
  EXPECT_EQ(b.text_color(), color(ThemeRole::Text));
}

TEST_F(ButtonTest, DisabledIgnoresClicksAndHover) {
  int clicks = 0;
  Button b("apply", ButtonVariant::Accent, window_.get());
  b.set_label("Aplicar").on_click([&] { ++clicks; });
  window_->show();
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  b.set_disabled(true);
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  const QColor resting = b.background_color();
  hover(&b, true);
  EXPECT_EQ(b.background_color(), resting);
  EXPECT_EQ(b.cursor().shape(), Qt::ForbiddenCursor);
}

TEST_F(ButtonTest, ThemeChangeShowsAtNextPaint) {
  Button b("b", ButtonVariant::Bordered);
  QColor dark = b.background_color();
  set_light(true);
  EXPECT_NE(b.background_color(), dark);
  EXPECT_EQ(b.background_color(), QColor(0xff, 0xff, 0xff));
}

// A button keeps the picture of its label between paints: after each change it paints what
// a button built with the same state paints.
TEST_F(ButtonTest, LabelPictureFollowsEveryChange) {
  Button kept("kept", ButtonVariant::Bordered);
  kept.set_label("Salvar");
  kept.resize(kept.sizeHint());
  kept.grab();
  struct Step {
    const char* what;
    std::function<void(Button&)> change;
  };
  const Step steps[] = {
      {"label", [](Button& b) { b.set_label("Descartar alterações"); }},
      {"text role", [](Button& b) { b.set_text_role(ThemeRole::MutedText); }},
      {"variant", [](Button& b) { b.set_variant(ButtonVariant::Accent); }},
      {"large", [](Button& b) { b.set_large(true); }},
      {"font", [](Button& b) { b.setFont(ui_font(15, QFont::DemiBold)); }},
  };
  std::vector<const Step*> done;
  for (const Step& step : steps) {
    step.change(kept);
    kept.resize(kept.sizeHint());
    done.push_back(&step);
    Button fresh("fresh", ButtonVariant::Bordered);
    fresh.set_label("Salvar");
    for (const Step* d : done) d->change(fresh);
    fresh.resize(fresh.sizeHint());
    EXPECT_EQ(kept.grab().toImage(), fresh.grab().toImage()) << step.what;
  }
  set_light(true);
  Button light("light", ButtonVariant::Bordered);
  light.set_label("Salvar");
  for (const Step& step : steps) step.change(light);
  light.resize(light.sizeHint());
  EXPECT_EQ(kept.grab().toImage(), light.grab().toImage()) << "theme";
}

TEST_F(ButtonTest, Picture) {
  auto* panel = new QWidget(window_.get());
  auto* row = new QHBoxLayout(panel);
  std::vector<Button*> buttons;
  auto add = [&](const char* id, ButtonVariant v, const char* label, std::optional<Icon> icon,
                 bool large, bool selected = false, bool disabled = false) {
    auto* b = new Button(id, v);
    if (label) b->set_label(label);
    b->set_icon(icon).set_large(large).set_selected(selected).set_disabled(disabled);
    row->addWidget(b);
    buttons.push_back(b);
  };
  add("a", ButtonVariant::Accent, "Aplicar", std::nullopt, true);
  add("b", ButtonVariant::Bordered, "Copiar", Icon::Copy, true);
  add("c", ButtonVariant::Ghost, "Cancelar", std::nullopt, true);
  add("d", ButtonVariant::Ghost, "SQL", Icon::Code, false, true);
  add("e", ButtonVariant::Accent, "Desativado", std::nullopt, false, false, true);
  add("g", ButtonVariant::Danger, "Excluir", std::nullopt, true);
  add("f", ButtonVariant::Ghost, nullptr, Icon::Settings, false);
  panel->resize(660, 50);
  window_->show();
  snapshot(panel, "button", [&](const QImage& image) {
    // Every label whole beside its padding and icon (what the size hint adds to the text).
    for (Button* b : buttons) {
      const int room =
          b->width() -
          (b->text().isEmpty()
               ? 0
               : b->sizeHint().width() - QFontMetrics(b->font()).horizontalAdvance(b->text()));
      EXPECT_TRUE(fits(b->font(), b->text(), room)) << b->text().toStdString();
    }
    // The accent button is filled with the accent (darkened only as far as its label needs to
    // read); the bordered one with the raised surface.
    const QColor accent_fill =
        with_contrast(role(ThemeRole::Accent), role(ThemeRole::TextOnAccent));
    EXPECT_TRUE(same_colour(pixel(image, panel, buttons[0], QPoint(4, buttons[0]->height() / 2)),
                            accent_fill));
    EXPECT_TRUE(same_colour(
        pixel(image, panel, buttons[1], QPoint(buttons[1]->width() - 4, buttons[1]->height() / 2)),
        role(ThemeRole::RaisedSurface)));
    // The disabled one is drawn faded: not the accent itself.
    EXPECT_FALSE(same_colour(pixel(image, panel, buttons[4], QPoint(4, buttons[4]->height() / 2)),
                             accent_fill));
  });
}

}  // namespace
}  // namespace tavoln::ui
