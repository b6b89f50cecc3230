// TextField: the editor view in a kit layout, styled from the current palette.
#include "components/text_field/text_field.h"

#include <array>

#include <QVBoxLayout>

#include "components/text_input/text_input_view.h"
#include "components/ui/kit_env.h"
#include "components/ui/style.h"

namespace tavoln::ui {

TextField::TextField(bool multiline, QWidget* parent)
    : QWidget(parent), view_(new TextInputView(kit_env()->actions(), this)) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(view_);
  setFocusProxy(view_);
  view_->model().multiline = multiline;
  view_->model().wrap = multiline;
  connect(view_, &TextInputView::text_input_event, this, &TextField::input_event);
  apply_theme();
}

TextField::~TextField() {
  // ~QWidget takes the focus from the view, which reports it Blurred; by then this object is
  // only a QWidget and must not pass the event on.
  disconnect(view_, nullptr, this, nullptr);
}

void TextField::apply_theme() {
  styled_light_ = light_theme();
  std::array<QColor, 44> colors;
  for (int i = 0; i < kThemeRoleCount; ++i)
    colors[static_cast<std::size_t>(i)] = color(static_cast<ThemeRole>(i));
  TextInputStyle style =
      text_input_style_from_palette(colors, light_theme(), mono_font_family(), font_zoom_step());
  if (invalid_) {
    style.border_strong = style.focus_ring = color(ThemeRole::Danger);
    style.accent_soft = color(ThemeRole::DangerSoft);
  }
  view_->set_style(style);
  view_->refresh();
}

void TextField::set_invalid(bool invalid) {
  if (invalid == invalid_) return;
  invalid_ = invalid;
  apply_theme();
}

void TextField::paintEvent(QPaintEvent*) {
  // The view's colours, font and zoom follow at the next redraw, like the painted widgets.
  const TextInputStyle& s = view_->style();
  if (styled_light_ != light_theme() || s.font_zoom_step != font_zoom_step() ||
      s.bg_input != color(ThemeRole::SunkenSurface) || s.monospace_family != mono_font_family())
    apply_theme();
}

std::string TextField::text() const { return view_->model().text.str(); }

void TextField::set_text(const std::string& text) {
  view_->model().set_text(text);
  view_->refresh();
}

void TextField::replace_all(const std::string& text) {
  view_->model().replace_all(text);
  view_->refresh();
}

void TextField::set_read_only(bool read_only) {
  if (view_->model().read_only == read_only) return;
  view_->model().read_only = read_only;
  view_->refresh();
}

bool TextField::read_only() const { return view_->model().read_only; }

void TextField::set_placeholder(const std::string& placeholder) {
  view_->model().placeholder = placeholder;
  view_->refresh();
}

void TextField::set_wrap(bool wrap) {
  view_->model().wrap = wrap;
  view_->model().scroll_x = 0;
  view_->model().scroll_to_caret = true;
  view_->refresh();
}

void TextField::set_highlight(HighlightMode mode) {
  view_->model().highlight = mode;
  view_->refresh();
}

void TextField::focus() { view_->setFocus(Qt::OtherFocusReason); }
bool TextField::has_focus() const { return view_->hasFocus(); }

}  // namespace tavoln::ui
