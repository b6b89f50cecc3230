// The settings dialog's frame: header, tab strip, search bar, body and the capture filter.
#include "screens/settings/settings_dialog.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "components/menu/dropdown.h"
#include "components/text_field/text_field.h"
#include "components/ui/actions.h"
#include "components/ui/button.h"
#include "components/ui/key_scope.h"
#include "components/ui/modal.h"
#include "components/ui/style.h"
#include "host/host.h"
#include "screens/settings/key_capture.h"
#include "screens/settings/settings_widgets.h"
#include "store/settings_values.h"

namespace tavoln::ui {
namespace {

// The body: a 1 px line in the border colour above the scrolling area.
class BodyFrame : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), color(ThemeRole::Border));
  }
};

}  // namespace

int SettingsDialog::height_for_window(int window_height) {
  return std::clamp(window_height - 84, 240, 640);
}

SettingsDialog::SettingsDialog(QWidget* window, PortableEntry entry, QWidget* parent, bool hidden)
    : QWidget(parent), window_(window), model_(std::move(entry)), shown_(!hidden) {
  setObjectName(QStringLiteral("settings-dialog"));
  setFocusPolicy(Qt::ClickFocus);  // its keys' resting place, no Tab stop: it shows no focus
  set_key_context(this, "ConfirmModal");
  host().action_registry().register_on(this, "workspace::CancelModal",
                                       [this] { model_.dismiss(); });
  // Tab walks the controls in reading order, wrapping around: the window's whole focus
  // chain is too long a way round for the modal frame's own walk.
  host().action_registry().register_on(this, "text_input::Tab", [this] { step_focus(true); });
  host().action_registry().register_on(this, "text_input::ShiftTab", [this] { step_focus(false); });

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(20, 18, 20, 12);
  header->setSpacing(10);
  header->addWidget(new IconMark(Icon::Settings, 18, ThemeRole::SecondaryText));
  header->addWidget(
      new ThemedLabel(QStringLiteral("Configurações"), ThemeRole::Text, 15, QFont::DemiBold));
  header->addStretch(1);
  QWidget* strip = choice_track();
  strip->setObjectName(QStringLiteral("settings-tabs"));
  general_tab_ = new Button(QStringLiteral("settings-tab-general"), ButtonVariant::Ghost);
  general_tab_->set_label(QStringLiteral("Geral")).set_icon(Icon::Settings).on_click([this] {
    switch_tab(SettingsTab::General);
  });
  shortcuts_tab_ = new Button(QStringLiteral("settings-tab-shortcuts"), ButtonVariant::Ghost);
  shortcuts_tab_->set_label(QStringLiteral("Atalhos de teclado"))
      .set_icon(Icon::Key)
      .on_click([this] { switch_tab(SettingsTab::Shortcuts); });
  strip->layout()->addWidget(general_tab_);
  strip->layout()->addWidget(shortcuts_tab_);
  header->addWidget(strip);
  auto* close = new Button(QStringLiteral("settings-close"), ButtonVariant::Ghost);
  close->set_icon(Icon::Close).set_tooltip(QStringLiteral("Fechar (Esc)")).on_click([this] {
    model_.dismiss();
  });
  header->addWidget(close);
  col->addLayout(header);

  search_bar_ = new QWidget;
  auto* bar = new QHBoxLayout(search_bar_);
  bar->setContentsMargins(20, 0, 20, 10);
  bar->setSpacing(8);
  search_ = new TextField;
  search_->setObjectName(QStringLiteral("settings-search"));
  search_->set_placeholder("Procurar um comando ou uma tecla…");
  bar->addWidget(search_, 1);
  reset_all_ = new Button(QStringLiteral("shortcuts-reset-all"), ButtonVariant::Ghost);
  reset_all_->set_icon(Icon::Undo)
      .set_label(QStringLiteral("Restaurar todos"))
      .set_tooltip(QStringLiteral("Volta todos os atalhos ao padrão do Tavoln"))
      .on_click([this] {
        model_.reset_all_shortcuts();
        focus_self();
      });
  bar->addWidget(reset_all_);
  col->addWidget(search_bar_);
  connect(search_, &TextField::input_event, this, [this](TextInputEvent e) {
    switch (e.kind) {
      case TextInputEvent::Kind::Changed:
      case TextInputEvent::Kind::Pasted: model_.set_search(search_->text()); break;
      case TextInputEvent::Kind::Cancelled: model_.search_cancelled(); break;
      case TextInputEvent::Kind::Submitted:
      case TextInputEvent::Kind::Focused:
      case TextInputEvent::Kind::Blurred: break;
    }
  });

  auto* body = new BodyFrame;
  auto* body_col = new QVBoxLayout(body);
  body_col->setContentsMargins(0, 1, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  // Tab goes from control to control, never to the area itself; the one it reaches is
  // scrolled into view.
  scroll_->setFocusPolicy(Qt::NoFocus);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && scroll_->widget() && scroll_->widget()->isAncestorOf(now))
      scroll_->ensureWidgetVisible(now, 0, 24);
  });
  body_col->addWidget(scroll_);
  col->addWidget(body, 1);

  connect(&model_, &SettingsDialogModel::changed, this, [this] { redraw(); });
  connect(&model_, &SettingsDialogModel::dismissed, this, [this] { emit dismissed(); });
  // A zoom or shortcut changed elsewhere (keyboard, menu) shows at once; a hidden dialog
  // takes every value anew.
  connect(&host(), &Host::connections_changed, this, [this] {
    if (shown_) redraw();
    else schedule_refresh_hidden();
  });
  redraw();
}

SettingsDialog::~SettingsDialog() {
  if (filter_) delete filter_.data();
  if (slices_) delete slices_->tab.data();
}

QSize SettingsDialog::sizeHint() const {
  const int h = window_ ? window_->height() : 700;
  return {kWidth, height_for_window(h)};
}

void SettingsDialog::focus_self() { setFocus(Qt::OtherFocusReason); }

void SettingsDialog::focus_first() {
  // The first control, where the focus shows; Escape there still closes the dialog.
  const std::vector<QWidget*> stops = tab_stops_in_reading_order(this);
  if (stops.empty()) focus_self();
  else stops.front()->setFocus(Qt::OtherFocusReason);
}

void SettingsDialog::set_shown(bool shown) {
  shown_ = shown;
  if (shown) {
    refresh_due_ = false;
    finish_general_slices();
    model_.reset();
    model_.check_entry();
    if (!scroll_->widget()) redraw();
    scroll_->verticalScrollBar()->setValue(0);
    laid_out_ = true;  // laid out as it shows
    return;
  }
  if (Dropdown* open = open_dropdown(); open && isAncestorOf(open)) open->close();
  model_.cancel_capture();
  schedule_refresh_hidden();
}

void SettingsDialog::schedule_refresh_hidden() {
  if (refresh_due_) return;
  refresh_due_ = true;
  QTimer::singleShot(0, this, [this] {
    const bool due = refresh_due_;
    refresh_due_ = false;
    if (due && !shown_) refresh_hidden();
  });
}

void SettingsDialog::refresh_hidden() {
  built_now_ = false;
  model_.reset();
  scroll_->verticalScrollBar()->setValue(0);
  if (slices_ || laid_out_ || !window_ || !scroll_->widget()) return;
  // A body just built is drawn in a later turn: each piece of idle work stays short.
  if (built_now_) {
    schedule_refresh_hidden();
    return;
  }
  // Drawn once off screen: the layouts settle at the final width and the wrapped texts
  // are measured, now rather than at the opening.
  const qreal ratio = window_->devicePixelRatioF();
  QPixmap canvas(size() * ratio);
  canvas.setDevicePixelRatio(ratio);
  canvas.fill(Qt::transparent);
  render(&canvas);
  laid_out_ = true;
}

void SettingsDialog::step_focus(bool forward) {
  const std::vector<QWidget*> stops = tab_stops_in_reading_order(this);
  if (stops.empty()) return;
  QWidget* focus = QApplication::focusWidget();
  while (focus && focus != this && std::ranges::find(stops, focus) == stops.end())
    focus = focus->parentWidget();
  auto it = std::ranges::find(stops, focus);
  std::size_t next = 0;
  if (it == stops.end()) next = forward ? 0 : stops.size() - 1;
  else {
    const std::size_t at = std::size_t(it - stops.begin());
    next = forward ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
  }
  stops[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void SettingsDialog::switch_tab(SettingsTab tab) {
  model_.set_tab(tab);
  if (tab == SettingsTab::Shortcuts) search_->focus();
  // Pressed by the keys, "Geral" keeps the focus it shows.
  else if (!general_tab_->hasFocus()) focus_self();
}

void SettingsDialog::follow_capture() {
  if (model_.capture() && !filter_) {
    QPointer<SettingsDialog> self(this);
    filter_ = new KeyCaptureFilter(window_, [self](const Keystroke& k) {
      if (self) self->model_.capture_keystroke(k);
    });
  } else if (!model_.capture() && filter_) {
    // Ending may happen inside the filter's own call: it goes once control is back.
    qApp->removeEventFilter(filter_);
    filter_->deleteLater();
    filter_ = nullptr;
  }
}

void SettingsDialog::redraw() {
  if (rebuilding_) return;
  rebuilding_ = true;
  const bool shortcuts = model_.active_tab() == SettingsTab::Shortcuts;
  general_tab_->set_selected(!shortcuts);
  shortcuts_tab_->set_selected(shortcuts);
  search_bar_->setVisible(shortcuts);
  reset_all_->setVisible(!current_keybindings().empty());
  if (search_->text() != model_.search()) search_->set_text(model_.search());
  follow_capture();
  rebuild_body();
  rebuilding_ = false;
  // A body built anew while hidden (the menu entry's answer, a change elsewhere) is laid out
  // before the next opening; one built in slices asks once its last slice is in.
  if (!shown_ && !laid_out_ && !slices_) schedule_refresh_hidden();
}

void SettingsDialog::rebuild_body() {
  const bool shortcuts = model_.active_tab() == SettingsTab::Shortcuts;
  const QString id =
      shortcuts ? QStringLiteral("settings-shortcuts") : QStringLiteral("settings-general");
  const bool same_tab = scroll_->objectName() == id;
  const int scrolled = same_tab ? scroll_->verticalScrollBar()->value() : 0;
  QString focused;
  if (QWidget* f = QApplication::focusWidget(); f && scroll_->isAncestorOf(f))
    focused = f->objectName();
  if (shortcuts && same_tab && shortcut_tab_) {
    update_shortcuts();
    restore_focus(focused);
    return;
  }
  std::string general = shortcuts ? std::string() : general_state();
  if (!shortcuts && (same_tab || slices_) && general == general_state_) return;
  // Hidden, the body waits for the menu entry's answer, which draws it again anyway.
  if (!shown_ && !model_.entry_answered()) return;
  general_state_ = std::move(general);
  built_now_ = true;
  shortcut_tab_.reset();
  laid_out_ = false;
  if (slices_) {
    delete slices_->tab.data();
    slices_.reset();
  }
  if (!shortcuts && !shown_) {
    start_general_slices();
    return;
  }
  install_body(shortcuts ? build_shortcuts() : build_general(), id, scrolled, focused);
}

void SettingsDialog::start_general_slices() {
  // A child kept hidden meanwhile: a window of its own would be listed among the
  // application's top-level widgets, each turn that the build lasts.
  auto* tab = new QWidget(this);
  tab->hide();
  auto* col = new QVBoxLayout(tab);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // The tab's width once the frame places the dialog, beside the scroll bar a tab this long
  // shows.
  const int panel = window_ ? std::min(kWidth, window_->width() - ModalFrame::kSideRoom) : kWidth;
  const int text_width = panel - scroll_->verticalScrollBar()->sizeHint().width() - 40;
  slices_ = GeneralSlices{tab, 0, text_width};
  continue_general_slices();
}

void SettingsDialog::continue_general_slices() {
  if (!slices_ || !slices_->tab) return;
  // A turn per section, then one that lays the tab out in the body.
  if (slices_->next < kGeneralSections) {
    auto* col = static_cast<QVBoxLayout*>(slices_->tab->layout());
    const int before = col->count();
    build_general_section(slices_->next++, col);
    // The section's texts measured now, at the widths the body's lay-out will ask (the
    // section's own hints and the body's width), so that the last turn lays out no text.
    const int width = slices_->text_width;
    for (int i = before; i < col->count(); ++i) {
      if (QWidget* w = col->itemAt(i)->widget()) {
        w->minimumSizeHint();
        w->sizeHint();
        w->heightForWidth(width);
      }
    }
    QPointer<QWidget> tab = slices_->tab;
    QTimer::singleShot(0, this, [this, tab] {
      // A section built at the opening, or a build started again, leaves this turn nothing.
      if (slices_ && slices_->tab == tab) continue_general_slices();
    });
    return;
  }
  QWidget* tab = slices_->tab;
  slices_.reset();
  install_body(tab, QStringLiteral("settings-general"), 0, QString());
  if (!shown_) schedule_refresh_hidden();
}

void SettingsDialog::finish_general_slices() {
  while (slices_ && slices_->tab) continue_general_slices();
}

void SettingsDialog::install_body(QWidget* tab, const QString& id, int scrolled,
                                  const QString& focused) {
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(20, 4, 20, 18);
  col->setSpacing(0);
  col->addWidget(tab);
  tab->show();  // shown with the body
  col->addStretch(1);
  scroll_->setObjectName(id);
  if (QWidget* old = scroll_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  scroll_->setWidget(content);
  // setWidget makes it fill its background: the panel's rounded corners show through instead.
  content->setAutoFillBackground(false);
  content->adjustSize();
  scroll_->verticalScrollBar()->setValue(scrolled);
  restore_focus(focused);
}

std::string SettingsDialog::general_state() const {
  std::string out;
  for (SettingsChoice which :
       {SettingsChoice::Theme, SettingsChoice::ResultRows, SettingsChoice::TableRows,
        SettingsChoice::Timeout, SettingsChoice::Idle}) {
    const std::optional<std::size_t> at = model_.selection(which);
    out += at ? std::to_string(*at) : std::string("-");
    out += ',';
  }
  for (bool on : {model_.docker(), model_.docker_stopped(), model_.portable(),
                  model_.portable_shortcut(), model_.can_open_installer()})
    out += on ? '1' : '0';
  const KeybindingOverrides overrides = current_keybindings();
  out += std::to_string(host().font_zoom()) + '\n';
  out += zoom_button_tooltip("Diminuir", "font-smaller", overrides) + '\n';
  out += zoom_button_tooltip("Aumentar", "font-bigger", overrides) + '\n';
  out += font_row_description(overrides);
  return out;
}

void SettingsDialog::restore_focus(const QString& focused) {
  // The window's own focus: this window need not be the active one.
  QWidget* content = scroll_->widget();
  if (QWidget* f = window()->focusWidget();
      !focused.isEmpty() && content && !(f && content->isAncestorOf(f))) {
    for (QWidget* w : content->findChildren<QWidget*>(focused)) {
      if (w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(content)) {
        w->setFocus(Qt::OtherFocusReason);
        break;
      }
    }
  }
  // A focus lost with the old body comes back to the first control, where it shows and
  // Escape still closes the dialog.
  if (QWidget* f = window()->focusWidget(); !f || !isAncestorOf(f)) {
    if (isVisible() && !(search_->has_focus())) focus_first();
  }
}

}  // namespace tavoln::ui
