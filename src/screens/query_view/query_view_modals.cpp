// The query tab's view: running from the editor, the parameter prompt, the destructive-statement
// confirmation and the close confirmation (the modals are the view's; what they decide is the
// model's).
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/actions.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/kit_env.h"
#include "components/ui/modal.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "screens/query_view/query_view.h"
#include "screens/query_view/result_panel.h"
#include "tabs/key_target.h"

namespace tavoln::ui {

namespace {

QWidget* modal_title(const QString& text) {
  auto* l = new Strip([text](QPainter& p, const QRect& r) {
    p.setFont(ui_font(15, QFont::DemiBold));
    p.setPen(color(ThemeRole::Text));
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, text);
  });
  l->setFixedHeight(24);
  return l;
}

QWidget* wrapped_text(const QString& text, const QFont& font, ThemeRole tone) {
  auto* label = body_text(text);
  label->setWordWrap(true);
  label->setFont(font);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color(tone));
  label->setPalette(pal);
  return label;
}

}  // namespace

// --- running ------------------------------------------------------------------------

void QueryView::run_from_editor(bool statement_only) {
  // The list would stay over the editor while the result comes in.
  editor_->view()->close_completions();
  model_->run_from_editor(editor_state(), statement_only);
  show_pending_modal();
}

void QueryView::explain_statement(bool analyze) {
  model_->explain_statement(editor_state(), analyze);
}

void QueryView::show_pending_modal() {
  if (model_->parameter_prompt() && !prompt_shown_) open_parameter_prompt();
  else if (model_->confirmation_pending() && !confirmation_shown_) open_confirmation();
}

void QueryView::open_parameter_prompt() {
  const ParameterPrompt& prompt = *model_->parameter_prompt();
  const std::vector<QueryParam>& params = prompt.params;
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(20, 20, 20, 20);
  col->setSpacing(12);
  col->addWidget(modal_title(params.size() == 1 ? "Valor do parâmetro" : "Valores dos parâmetros"));
  prompt_inputs_.clear();
  for (std::size_t i = 0; i < params.size(); ++i) {
    auto* r = new QHBoxLayout;
    r->setSpacing(10);
    auto* name = wrapped_text(qs(params[i].name), mono_font(13), ThemeRole::Text);
    name->setFixedWidth(120);
    r->addWidget(name);
    auto* input = new TextField(false);
    input->setObjectName(QString("param-%1").arg(i));
    input->set_placeholder("Valor (vazio = texto vazio, NULL = nulo)");
    if (!prompt.last_values[i].empty()) input->set_text(prompt.last_values[i]);
    connect(input, &TextField::input_event, this, [this, i](TextInputEvent e) {
      if (e.kind == TextInputEvent::Kind::Submitted) {
        if (i + 1 < prompt_inputs_.size()) prompt_inputs_[i + 1]->focus();
        else run_with_parameters();
      } else if (e.kind == TextInputEvent::Kind::Cancelled) {
        close_parameter_prompt();
      }
    });
    r->addWidget(input, 1);
    col->addLayout(r);
    prompt_inputs_.push_back(input);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new Button("params-cancel", ButtonVariant::Bordered);
  cancel->set_label("Cancelar");
  cancel->on_click([this] { close_parameter_prompt(); });
  buttons->addWidget(cancel);
  auto* run = new Button("params-run", ButtonVariant::Accent);
  run->set_label("Executar").set_icon(Icon::Play);
  run->on_click([this] { run_with_parameters(); });
  buttons->addWidget(run);
  col->addLayout(buttons);
  prompt_shown_ = true;
  open_modal_frame(480, content, [this] { close_parameter_prompt(); });
  if (!prompt_inputs_.empty()) prompt_inputs_.front()->focus();
}

void QueryView::close_parameter_prompt() {
  if (!prompt_shown_) return;
  prompt_shown_ = false;
  prompt_inputs_.clear();
  model_->close_parameter_prompt();
  close_modal();
  editor_->focus();
}

void QueryView::run_with_parameters() {
  if (!prompt_shown_) return;
  std::vector<std::string> values;
  for (TextField* input : prompt_inputs_) values.push_back(input->text());
  prompt_shown_ = false;
  prompt_inputs_.clear();
  close_modal();
  editor_->focus();
  model_->run_with_parameters(values);
  show_pending_modal();
}

void QueryView::open_confirmation() {
  const std::vector<StatementWarning>& warnings = model_->pending_warnings();
  const std::size_t n = warnings.size();
  auto* content = new QWidget;
  set_key_context(content, "ConfirmModal");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(20, 20, 20, 20);
  col->setSpacing(12);
  col->addWidget(modal_title(n == 1 ? QString("Executar um comando destrutivo?")
                                    : qs(fmt::format("Executar {} comandos destrutivos?", n))));
  col->addWidget(wrapped_text(
      "Depois de executar não dá para desfazer. Confira antes de continuar:", ui_font(13),
      ThemeRole::SecondaryText));
  for (const StatementWarning& w : warnings) {
    col->addWidget(wrapped_text(qs(w.warning), ui_font(12, QFont::DemiBold), ThemeRole::Danger));
    std::string shown = one_line_sql(w.statement);
    if (shown.size() > 300) shown = shown.substr(0, 300) + "…";
    col->addWidget(wrapped_text(qs(shown), mono_font(12), ThemeRole::Text));
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new Button("danger-cancel", ButtonVariant::Bordered);
  cancel->set_label("Cancelar");
  cancel->on_click([this] { cancel_confirmation(); });
  buttons->addWidget(cancel);
  auto* confirm = new Button("danger-confirm", ButtonVariant::Danger);
  confirm->set_label("Executar mesmo assim").set_icon(Icon::Alert);
  confirm->on_click([this] { confirm_destructive_run(); });
  buttons->addWidget(confirm);
  col->addLayout(buttons);
  if (KitEnv* env = kit_env()) {
    env->actions().register_on(content, "workspace::CancelModal",
                               [this] { cancel_confirmation(); });
    env->actions().register_on(content, "workspace::ConfirmModal", [] {});
  }
  confirmation_shown_ = true;
  open_modal_frame(540, content, [this] { cancel_confirmation(); });
  cancel->setFocus();
}

void QueryView::confirm_destructive_run() {
  if (!confirmation_shown_) return;
  confirmation_shown_ = false;
  close_modal();
  editor_->focus();
  model_->confirm_destructive_run();
}

void QueryView::cancel_confirmation() {
  if (!confirmation_shown_) return;
  confirmation_shown_ = false;
  close_modal();
  editor_->focus();
  model_->cancel_confirmation();
}

void QueryView::open_modal_frame(int width, QWidget* content, std::function<void()> dismiss) {
  close_modal();
  modal_ = new ModalFrame(window(), width, content, std::move(dismiss));
  modal_->open();
}

void QueryView::close_modal() {
  if (!modal_) return;
  ModalFrame* m = std::exchange(modal_, nullptr);
  m->hide();
  m->deleteLater();
}

void QueryView::confirm_close(std::function<void(bool)> done) {
  if (!has_open_transaction()) {
    done(true);
    return;
  }
  auto shared_done = std::make_shared<std::function<void(bool)>>(std::move(done));
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(20, 20, 20, 20);
  col->setSpacing(12);
  col->addWidget(modal_title("Fechar a aba com uma transação aberta?"));
  col->addWidget(wrapped_text(
      "O que a transação mudou ainda não foi confirmado: fechar a aba desfaz tudo (ROLLBACK).",
      ui_font(13), ThemeRole::SecondaryText));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new Button("close-cancel", ButtonVariant::Bordered);
  cancel->set_label("Cancelar");
  cancel->on_click([this, shared_done] {
    close_modal();
    (*shared_done)(false);
  });
  buttons->addWidget(cancel);
  auto* confirm = new Button("close-confirm", ButtonVariant::Danger);
  confirm->set_label("Desfazer e fechar");
  confirm->on_click([this, shared_done] {
    close_modal();
    (*shared_done)(true);
  });
  buttons->addWidget(confirm);
  col->addLayout(buttons);
  open_modal_frame(480, content, [this, shared_done] {
    close_modal();
    (*shared_done)(false);
  });
}

}  // namespace tavoln::ui
