// Button: the one push button of the program, in four variants (accent, bordered, ghost, danger)
// and two sizes, with an optional leading icon and tooltip and selected/disabled states.
// Painted from the palette of the current theme at every paint. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QAbstractButton>

#include "components/ui/icons.h"
#include "components/ui/palette.h"
#include "components/ui/style.h"

namespace tavoln::ui {

// Danger is the accent button of destructive confirmations.
enum class ButtonVariant : std::uint8_t { Accent = 0, Bordered = 1, Ghost = 2, Danger = 3 };

class Button : public QAbstractButton {
  Q_OBJECT
 public:
  // `id` becomes the object name (tests and styles find the button by it).
  Button(const QString& id, ButtonVariant variant, QWidget* parent = nullptr);

  Button& set_label(const QString& label);
  Button& set_icon(std::optional<Icon> icon);
  Button& set_variant(ButtonVariant variant);
  Button& set_large(bool large);
  Button& set_selected(bool selected);
  Button& set_disabled(bool disabled);
  // Drawn as disabled and deaf to clicks, but keeping the focus it has: the button of a
  // command that is running, so the focus stays where the user pressed.
  Button& set_busy(bool busy);
  Button& set_tooltip(const QString& tooltip);
  Button& set_icon_color(std::optional<QColor> color);
  // Label and icon in this palette slot instead of the variant's (a ghost "Remover…").
  Button& set_text_role(std::optional<ThemeRole> role);
  // Runs on every click of the enabled button (in place of any earlier handler).
  Button& on_click(std::function<void()> handler);

  QString label() const { return text(); }
  std::optional<Icon> icon_kind() const { return icon_; }
  ButtonVariant variant() const { return variant_; }
  bool large() const { return large_; }
  bool selected() const { return selected_; }
  bool busy() const { return busy_; }
  bool hovered() const { return hovered_; }

  // The colours the button paints now: background (none = transparent), border, text, icon.
  QColor background_color() const;
  QColor border_color() const;
  QColor text_color() const;
  QColor icon_tint() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();
  // Enabled and not busy: what a click or a hover reaches.
  bool usable() const { return isEnabled() && !busy_; }

  std::optional<Icon> icon_;
  ButtonVariant variant_;
  bool large_ = false;
  bool selected_ = false;
  bool busy_ = false;
  bool hovered_ = false;
  std::optional<QColor> icon_color_;
  std::optional<ThemeRole> text_role_;
  std::function<void()> handler_;
  TextPicture label_picture_;
};

}  // namespace tavoln::ui
