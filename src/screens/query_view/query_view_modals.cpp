// The query tab's view: running from the editor, the parameter prompt, the destructive-statement
// confirmation and the close confirmation (the modals are the view's; what they decide is the
// model's).
#include <algorithm>
#include <initializer_list>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/actions.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/key_scope.h"
#include "components/ui/kit_env.h"
#include "components/ui/modal.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "screens/query_view/query_view.h"
#include "screens/query_view/result_panel.h"
#include "screens/query_view/run.h"
#include "tabs/key_target.h"

namespace tavoln::ui {

namespace {

// The name column of the parameter prompt's rows.
constexpr int kParamNameWidth = 140;

// Painted by a Strip, not set on a label: the theme colour is looked up on each paint. The text
// neither wraps nor is cut, so a title has to fit the modal's width on its one 24 px line.
QWidget* modal_title(const QString& text) {
  auto* l = new Strip([text](QPainter& p, const QRect& r) {
    p.setFont(ui_font(15, QFont::DemiBold));
    p.setPen(color(ThemeRole::Text));
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, text);
  });
  l->setFixedHeight(24);
  return l;
}

// The colour goes in through the palette's WindowText role, the one a label draws its text with.
// The label's palette is copied, changed and set back, so its other roles stay as they were.
QWidget* wrapped_text(const QString& text, const QFont& font, ThemeRole tone) {
  auto* label = body_text(text);
  label->setWordWrap(true);
  label->setFont(font);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color(tone));
  label->setPalette(pal);
  return label;
}

// One line of text cut with "…" at the width it gets.
QWidget* elided_line(const QString& text, const QFont& font, ThemeRole tone) {
  // The lambda outlives this call, so it captures text, font and tone by value. Cutting happens at
  // paint time, with the width the layout gave the strip, and so follows a resize.
  auto* l = new Strip([text, font, tone](QPainter& p, const QRect& r) {
    p.setFont(font);
    p.setPen(color(tone));
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width()));
  });
  l->setFixedHeight(QFontMetrics(font).height() + 2);
  // With a minimum width of 0 a long text cannot force the column or the modal wider; it is cut
  // instead.
  l->setMinimumWidth(0);
  return l;
}

// A statement's first lines in a bordered box of the editor's colours.
QWidget* statement_box(const std::vector<std::string>& lines) {
  QStringList shown;
  for (const std::string& l : lines) shown << qs(l);
  const QFont font = mono_font(12);
  // The converted lines and the font are captured by value, as the caller's `lines` may be gone by
  // the time the box paints.
  auto* box = new Strip([shown, font](QPainter& p, const QRect& r) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color(ThemeRole::Border), 1));
    p.setBrush(color(ThemeRole::SunkenSurface));
    // Half a pixel inwards puts the 1 px pen on pixel centres, which keeps the straight edges
    // sharp and inside the widget.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setFont(font);
    p.setPen(color(ThemeRole::SecondaryText));
    const QFontMetrics fm(font);
    QRect line(r.left() + 10, r.top() + 6, r.width() - 20, fm.height());
    for (const QString& text : shown) {
      p.drawText(line, Qt::AlignVCenter | Qt::AlignLeft,
                 fm.elidedText(text, Qt::ElideRight, line.width()));
      line.translate(0, fm.height());
    }
  });
  box->setObjectName("danger-statement");
  // 6 px above and 6 below the lines: three lines of a 15 px font give 12 + 45 = 57. An empty list
  // still gets the height of one line, so the box does not collapse. The 6 here and the `r.top() +
  // 6` of the painter have to change together.
  box->setFixedHeight(12 + QFontMetrics(font).height() *
                               static_cast<int>(std::max<qsizetype>(1, shown.size())));
  box->setMinimumWidth(0);
  return box;
}

// The modals' footer: the buttons at the right end, over a top border.
QWidget* modal_footer(std::initializer_list<Button*> buttons) {
  auto* footer = new Strip([](QPainter& p, const QRect& r) {
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), color(ThemeRole::Border));
  });
  footer->setObjectName("modal-footer");
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(20, 14, 20, 14);
  row->setSpacing(8);
  // The stretch comes first and takes the spare width, which pushes the buttons to the right in
  // the order they are listed. Adding them to the layout also makes the footer their parent.
  row->addStretch(1);
  for (Button* b : buttons) row->addWidget(b, 0, Qt::AlignVCenter);
  return footer;
}

}  // namespace

// --- running ------------------------------------------------------------------------

void QueryView::run_from_editor(bool statement_only) {
  // The list would stay over the editor while the result comes in.
  editor_->view()->close_completions();
  // The model may not run at once: it can be left waiting for parameter values or for a
  // confirmation. That is why the next call looks at what it waits on and opens the matching
  // modal.
  model_->run_from_editor(editor_state(), statement_only);
  show_pending_modal();
}

void QueryView::explain_statement(bool analyze) {
  model_->explain_statement(editor_state(), analyze);
}

// Can be called repeatedly: the two shown flags stop a modal that is already open from being built
// again over itself. The parameter prompt is tested first; a confirmation can follow once
// run_with_parameters() has handed over the values.
void QueryView::show_pending_modal() {
  if (model_->parameter_prompt() && !prompt_shown_) open_parameter_prompt();
  else if (model_->confirmation_pending() && !confirmation_shown_) open_confirmation();
}

void QueryView::open_parameter_prompt() {
  // Dereferenced without a test, so a prompt must be pending; show_pending_modal() has checked
  // that before it calls.
  const ParameterPrompt& prompt = *model_->parameter_prompt();
  const std::vector<QueryParam>& params = prompt.params;
  auto* content = new QWidget;
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(20, 20, 20, 20);
  col->setSpacing(12);
  col->addWidget(modal_title("Valores dos parâmetros"));
  auto* hint = wrapped_text(
      "Números entram como número, NULL como nulo e o resto como texto. Para mandar um número "
      "como texto, escreva entre aspas simples ('007').",
      ui_font(12), ThemeRole::SecondaryText);
  hint->setObjectName("params-hint");
  col->addWidget(hint);
  prompt_inputs_.clear();
  // Stops at the shorter of the two lists, so a parameter without a last value gets no row and
  // neither list is read past its end. Row i, input i and parameter i stay aligned, which
  // run_with_parameters() relies on when it passes the values by position.
  for (std::size_t i = 0; i < params.size() && i < prompt.last_values.size(); ++i) {
    auto* r = new QHBoxLayout;
    r->setSpacing(10);
    auto* name_col = new QWidget;
    name_col->setObjectName(QString("param-name-%1").arg(i));
    name_col->setFixedWidth(kParamNameWidth);
    auto* name_box = new QVBoxLayout(name_col);
    name_box->setContentsMargins(0, 0, 0, 0);
    name_box->setSpacing(0);
    name_box->addWidget(elided_line(qs(params[i].name), mono_font(13), ThemeRole::Text));
    // A parameter has one row however often the SQL uses it. With three occurrences the row says
    // "usado 3 vezes"; a single use gets no note.
    if (const std::size_t uses = params[i].occurrences.size(); uses >= 2) {
      auto* used =
          new ThemedLabel(qs(fmt::format("usado {} vezes", uses)), ThemeRole::MutedText, 11);
      used->setObjectName(QString("param-uses-%1").arg(i));
      name_box->addWidget(used);
    }
    r->addWidget(name_col, 0, Qt::AlignVCenter);
    auto* input = new TextField(false);
    input->setObjectName(QString("param-%1").arg(i));
    input->setMinimumWidth(0);
    input->set_placeholder("Valor (vazio = texto vazio, NULL = nulo)");
    // An empty last value is not set, and the field keeps its placeholder, which explains what
    // empty and NULL mean.
    if (!prompt.last_values[i].empty()) input->set_text(prompt.last_values[i]);
    // Submitting a field moves to the next one, and submitting the last runs: with three
    // parameters, fields 0 and 1 pass the focus on and field 2 executes. The list is read when the
    // event comes, not now, because the later fields do not exist yet while this row is built.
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
  outer->addWidget(body);
  auto* cancel = new Button("params-cancel", ButtonVariant::Ghost);
  cancel->set_label("Cancelar").set_large(true);
  cancel->on_click([this] { close_parameter_prompt(); });
  auto* run = new Button("params-run", ButtonVariant::Accent);
  run->set_label("Executar").set_icon(Icon::Play).set_large(true);
  run->on_click([this] { run_with_parameters(); });
  outer->addWidget(modal_footer({cancel, run}));
  // Set before the frame opens, so that a call to show_pending_modal() from here on finds the
  // prompt as shown.
  prompt_shown_ = true;
  open_modal_frame(480, content, [this] { close_parameter_prompt(); });
  // The first field takes the focus after the frame has opened, so typing can start at once.
  if (!prompt_inputs_.empty()) prompt_inputs_.front()->focus();
}

void QueryView::close_parameter_prompt() {
  // The cancel button, a cancelled field and the frame's dismissal all lead here; the flag makes a
  // second call do nothing.
  if (!prompt_shown_) return;
  prompt_shown_ = false;
  // These are plain pointers to fields inside the modal, so they are dropped before it is closed.
  prompt_inputs_.clear();
  model_->close_parameter_prompt();
  close_modal();
  editor_->focus();
}

void QueryView::run_with_parameters() {
  if (!prompt_shown_) return;
  std::vector<std::string> values;
  // The texts are copied out while the fields still exist; the modal that holds them is closed
  // just below.
  for (TextField* input : prompt_inputs_) values.push_back(input->text());
  prompt_shown_ = false;
  prompt_inputs_.clear();
  close_modal();
  editor_->focus();
  model_->run_with_parameters(values);
  // The run with its values may in turn need the destructive confirmation. By now the prompt's
  // flag is down and its frame closed, which leaves the way free for the second modal.
  show_pending_modal();
}

void QueryView::open_confirmation() {
  const std::vector<StatementWarning>& warnings = model_->pending_warnings();
  const std::size_t n = warnings.size();
  const QueryTabState& st = model_->state();
  // Manual mode counts even when no transaction has started, and so does every transaction state
  // other than None. The lead text is worded from this.
  const bool in_transaction =
      st.manual_transaction || st.transaction_state != db::TransactionState::None;
  auto* content = new QWidget;
  set_key_context(content, "ConfirmModal");
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(20, 20, 20, 20);
  row->setSpacing(14);
  auto* badge = new Strip([](QPainter& p, const QRect& r) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color(ThemeRole::DangerSoft));
    p.drawEllipse(QRectF(r));
    paint_icon(p, QRectF(r), Icon::Alert, 18, color(ThemeRole::Danger));
  });
  badge->setObjectName("danger-badge");
  badge->setFixedSize(36, 36);
  row->addWidget(badge, 0, Qt::AlignTop);
  auto* main = new QWidget;
  main->setMinimumWidth(0);
  auto* col = new QVBoxLayout(main);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  auto* heading = new QVBoxLayout;
  heading->setSpacing(6);
  heading->addWidget(modal_title(n == 1 ? QString("Executar um comando destrutivo?")
                                        : qs(fmt::format("Executar {} comandos destrutivos?", n))));
  auto* lead = wrapped_text(qs(confirmation_lead_text(warnings, st.dialect, in_transaction)),
                            ui_font(13), ThemeRole::SecondaryText);
  lead->setObjectName("danger-lead");
  heading->addWidget(lead);
  col->addLayout(heading);
  // At most kShownWarnings blocks are drawn, which bounds the modal's height. The heading and
  // more_warnings_text() still work from the full count n.
  for (std::size_t i = 0; i < n && i < kShownWarnings; ++i) {
    auto* block = new QWidget;
    block->setObjectName(QString("danger-block-%1").arg(i));
    auto* b = new QVBoxLayout(block);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(4);
    b->addWidget(
        wrapped_text(qs(warnings[i].warning), ui_font(13, QFont::Medium), ThemeRole::Text));
    // The block shows a preview of the statement, not all of it; each preview line is cut at the
    // box's width.
    b->addWidget(statement_box(statement_preview_lines(warnings[i].statement)));
    col->addWidget(block);
  }
  if (std::optional<std::string> more = more_warnings_text(n)) {
    auto* rest = new ThemedLabel(qs(*more), ThemeRole::MutedText, 12);
    rest->setObjectName("danger-more");
    col->addWidget(rest);
  }
  row->addWidget(main, 1);
  outer->addWidget(header);
  auto* cancel = new Button("danger-cancel", ButtonVariant::Ghost);
  cancel->set_label("Cancelar").set_large(true);
  cancel->on_click([this] { cancel_confirmation(); });
  auto* confirm = new Button("danger-confirm", ButtonVariant::Danger);
  confirm->set_label("Executar mesmo assim").set_icon(Icon::Play).set_large(true);
  // Enter never runs destructive statements nor closes the question: the buttons leave it to
  // the question's own Enter, which does nothing.
  set_takes_enter(cancel, false);
  set_takes_enter(confirm, false);
  confirm->on_click([this] { confirm_destructive_run(); });
  outer->addWidget(modal_footer({cancel, confirm}));
  // The keyboard actions are registered on the content widget, and just when there is a kit
  // environment; the buttons work without one.
  if (KitEnv* env = kit_env()) {
    env->actions().register_on(content, "workspace::CancelModal",
                               [this] { cancel_confirmation(); });
    env->actions().register_on(content, "workspace::ConfirmModal", [] {});
  }
  confirmation_shown_ = true;
  open_modal_frame(540, content, [this] { cancel_confirmation(); });
  // The focus starts on cancelling, so that the destructive choice has to be picked deliberately.
  cancel->setFocus();
}

void QueryView::confirm_destructive_run() {
  if (!confirmation_shown_) return;
  // Flag, modal and focus are settled before the model is told, so whatever the run changes meets
  // a view with no confirmation open.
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
  // modal_ holds one frame, so an earlier one is closed before the new one takes its place.
  close_modal();
  modal_ = new ModalFrame(window(), width, content, std::move(dismiss));
  modal_->open();
}

void QueryView::close_modal() {
  if (!modal_) return;
  // modal_ is emptied first, so a nested call finds nothing to close. The frame is hidden now but
  // deleted later from the event loop: the usual caller is a click handler of a button inside it,
  // which must survive until its handler returns.
  ModalFrame* m = std::exchange(modal_, nullptr);
  m->hide();
  m->deleteLater();
}

void QueryView::confirm_close(std::function<void(bool)> done) {
  // With no open transaction the answer is given synchronously, before this call returns;
  // otherwise it comes later, from one of the modal's handlers.
  if (!has_open_transaction()) {
    done(true);
    return;
  }
  // Cancel, confirm and dismissal share this one callback, so all three lambdas can be copied
  // without copying what the caller captured.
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
  // The modal is closed before the answer is given: after done(true) the caller may close the tab,
  // so nothing of the view is touched past that point. The ROLLBACK the text speaks of is not
  // issued here.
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
