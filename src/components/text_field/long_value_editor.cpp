// Long value editor: header, text box, footer, the two option lists and their rules.
#include "components/text_field/long_value_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "components/menu/menu.h"
#include "components/text_field/text_field.h"
#include "components/ui/actions.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/kit_env.h"
#include "components/ui/modal.h"
#include "components/ui/style.h"
#include "db/base/json_scan.h"
#include "db/base/messages.h"

namespace tavoln::ui {

// Edits one cell's text in a modal frame and reports through signals: `finished` carries the new
// text, or nothing when the edit made no real difference, and `cancelled` ends it without a
// result. initial_ stays the reference for that comparison, while the text field holds the working
// copy, which may be laid out differently. syntax_ steers the highlighting, the footer check, the
// menus and the comparison, so whatever changes it or the text must end in refresh(). Only one
// option list is open at a time, and both are taken down by close_lists(). Both outcomes pass
// through close_editor(), whose closed_ flag stops a second report.
const char* syntax_name(TextSyntax syntax) {
  switch (syntax) {
    case TextSyntax::Json: return "JSON";
    case TextSyntax::Markup: return "HTML";
    case TextSyntax::Plain: break;
  }
  return "Texto";
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives code points:
// "ação" has 6 bytes and counts as 4. A combining accent counts on its own.
std::string character_count_text(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return std::to_string(n) + " caractere" + db::plural_s(n);
}

namespace {

// Takes an unsigned char so that bytes from 0x80 up are never negative; those bytes are not blank
// here.
bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Turns each run of blanks into one space and drops blanks at both ends: "  a \n b " becomes "a
// b".
std::string collapse_spaces(std::string_view text) {
  std::string out;
  bool pending = false;
  // Unicode white space beyond ASCII (no-break and line separators) is treated as a blank too.
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    // The no-break space is C2 A0, and the line and paragraph separators are E2 80 A8 and E2 80
    // A9. `extra` is the number of bytes after the lead byte, skipped so that no half character
    // reaches the output.
    if (c == 0xC2 && i + 1 < text.size() && (unsigned char)text[i + 1] == 0xA0) extra = 1;
    if (c == 0xE2 && i + 2 < text.size() && (unsigned char)text[i + 1] == 0x80 &&
        ((unsigned char)text[i + 2] == 0xA8 || (unsigned char)text[i + 2] == 0xA9))
      extra = 2;
    if (is_space(c) || extra) {
      pending = true;
      i += extra;
      continue;
    }
    // The space is written only once another character follows, so trailing blanks vanish; the
    // test for empty output does the same for leading ones.
    if (pending && !out.empty()) out.push_back(' ');
    pending = false;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

// JSON that does not pass the check comes back unchanged, because collapsing its blanks could
// alter the inside of strings. The other modes do collapse blanks everywhere, line breaks
// included.
std::string minify_long_value(std::string_view text, TextSyntax syntax) {
  if (syntax == TextSyntax::Json) return reindent_json(text, false);
  std::string out = collapse_spaces(text);
  if (syntax == TextSyntax::Markup) {
    std::string tight;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Collapsing left single spaces, so one neighbour on each side is enough to look at. In "<p>
      // <b>x</b> y</p>" the space between '>' and '<' goes, while the one before y stays because
      // it separates visible text.
      if (out[i] == ' ' && i > 0 && out[i - 1] == '>' && i + 1 < out.size() && out[i + 1] == '<')
        continue;
      tight.push_back(out[i]);
    }
    out = std::move(tight);
  }
  return out;
}

// Two valid JSON texts are compared in minified form, so the pretty-printing done on opening does
// not count as an edit. Strings and numbers are compared as written: {"a":1} equals { "a": 1 },
// but 1 and 1.0 differ, and so does another key order.
bool long_edit_changed(std::string_view initial, std::string_view text, TextSyntax syntax) {
  if (initial == text) return false;
  if (syntax == TextSyntax::Json && !json_error(initial) && !json_error(text) &&
      reindent_json(initial, false) == reindent_json(text, false))
    return false;
  return true;
}

namespace {

HighlightMode highlight_for(TextSyntax syntax) {
  switch (syntax) {
    case TextSyntax::Json: return HighlightMode::Json;
    case TextSyntax::Markup: return HighlightMode::Markup;
    case TextSyntax::Plain: break;
  }
  return HighlightMode::None;
}

// The mode trigger: name and chevron in a bordered box.
class ModeTrigger : public QWidget {
 public:
  ModeTrigger(LongValueEditor* editor, ThemedLabel* name) : editor_(editor) {
    setObjectName(QStringLiteral("editor-mode-trigger"));
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(10, 0, 8, 0);
    l->setSpacing(6);
    name->setMinimumWidth(44);
    l->addWidget(name);
    // Keeps room at the right of the name for the chevron, which is painted and not part of the
    // layout.
    l->addSpacing(12);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor border = editor_->mode_menu_open() ? color(ThemeRole::TranslucentAccent)
                    : underMouse()            ? color(ThemeRole::MutedText)
                                              : color(ThemeRole::StrongBorder);
    paint_panel(p, rect(), 6, color(ThemeRole::SunkenSurface), border);
    // Right-aligned: 12 pixels wide and 8 from the edge, the same as the layout's right margin.
    paint_icon(p, QRect(width() - 8 - 12, 0, 12, height()), Icon::ChevronDown, 12,
               color(ThemeRole::MutedText));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A release outside the box does nothing, so a press can be called off by dragging away.
    if (e->button() == Qt::LeftButton && rect().contains(e->pos())) editor_->open_mode_list();
  }
  // The border colour depends on underMouse(), so entering and leaving must repaint.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  LongValueEditor* editor_;
};

// The frame of the text box.
class EditorBox : public QWidget {
 public:
  EditorBox() {
    setFixedHeight(380);
    auto* l = new QVBoxLayout(this);
    // The one-pixel margin keeps the text field from covering the painted border.
    l->setContentsMargins(1, 1, 1, 1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint_panel(p, rect(), 6, color(ThemeRole::SunkenSurface), color(ThemeRole::StrongBorder));
  }
};

}  // namespace

LongValueEditor::LongValueEditor(std::string cell_text, const std::string& column_name,
                                 std::string column_type, const std::string& commit_action,
                                 QWidget* parent)
    : QWidget(parent), initial_(std::move(cell_text)), column_type_(std::move(column_type)) {
  // Reads the members, because the parameters they were built from have been moved out.
  syntax_ = detect_syntax(initial_, column_type_);
  // A JSON column's value nested deeper than the JSON reader goes (PostgreSQL takes jsonb far
  // deeper) cannot be laid out or checked: it is shown as plain text.
  if (syntax_ == TextSyntax::Json) {
    // Only the depth limit switches to plain text. With any other JSON error the mode stays, so
    // that the footer can tell the user where the error is.
    if (auto e = db::check_json(initial_); e && e->kind == db::JsonErrorKind::RecursionLimit)
      syntax_ = TextSyntax::Plain;
  }
  set_key_context(this, "LongEditor");
  // Without a kit environment or an action name there is no shortcut, and the Aplicar button still
  // works.
  if (KitEnv* env = kit_env(); env && !commit_action.empty())
    env->actions().register_on(this, commit_action, [this] { apply(); });
  setFont(ui_font(13));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("long-editor-header"));
  header->setFixedHeight(48);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(14, 0, 14, 0);
  hl->setSpacing(8);
  auto* pencil = new IconMark(Icon::Pencil, 14, ThemeRole::Accent);
  pencil->setObjectName(QStringLiteral("long-editor-pencil"));
  hl->addWidget(pencil);
  hl->addWidget(new ThemedLabel(QStringLiteral("Editando como"), ThemeRole::SecondaryText, 13));
  mode_name_ = new ThemedLabel(QString(), ThemeRole::Text, 13, QFont::Medium);
  mode_trigger_ = new ModeTrigger(this, mode_name_);
  hl->addWidget(mode_trigger_);
  hl->addStretch(1);
  std::string type_text = column_type_.empty() ? std::string("sem tipo") : column_type_;
  auto* value_label = new ThemedLabel(QString::fromStdString(column_name + " · " + type_text),
                                      ThemeRole::MutedText, 12);
  value_label->setObjectName(QStringLiteral("long-editor-column"));
  value_label->setMinimumWidth(0);
  hl->addWidget(value_label);
  options_trigger_ = new Button(QStringLiteral("editor-settings-trigger"), ButtonVariant::Ghost);
  options_trigger_->set_icon(Icon::Settings).set_tooltip(QStringLiteral("Opções do editor"));
  options_trigger_->on_click([this] { open_options_list(); });
  hl->addWidget(options_trigger_);
  col->addWidget(header);

  auto* box_holder = new QWidget;
  auto* bl = new QVBoxLayout(box_holder);
  bl->setContentsMargins(14, 14, 14, 14);
  auto* box = new EditorBox;
  input_ = new TextField(true);
  input_->set_wrap(true);
  input_->set_highlight(highlight_for(syntax_));
  box->layout()->addWidget(input_);
  bl->addWidget(box);
  col->addWidget(box_holder);
  // A JSON value opens pretty-printed; the cell's own text stays the reference.
  input_->set_text(syntax_ == TextSyntax::Json ? reindent_json(initial_, true) : initial_);
  // Connected after the first text is set, so that filling the box does not reach refresh() while
  // footer_ does not exist yet. The call at the end of the constructor does the first refresh.
  connect(input_, &TextField::input_event, this, [this](TextInputEvent e) {
    switch (e.kind) {
      case TextInputEvent::Kind::Cancelled: cancel(); break;
      case TextInputEvent::Kind::Changed: refresh(); break;
      case TextInputEvent::Kind::Pasted: on_paste(e.replaced_all); break;
      default: break;
    }
  });

  auto* footer = new QWidget;
  footer->setObjectName(QStringLiteral("long-editor-footer"));
  auto* fl = new QHBoxLayout(footer);
  fl->setContentsMargins(14, 12, 14, 12);
  fl->setSpacing(8);
  footer_ = new ThemedLabel(QString(), ThemeRole::MutedText, 12);
  footer_->setMinimumWidth(0);
  // The label's size hint is ignored, so a long JSON message cannot widen the panel or push the
  // buttons out.
  footer_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  fl->addWidget(footer_, 1);
  fl->addWidget(kbd(QStringLiteral("Ctrl+Enter")));
  auto* cancel_b = new Button(QStringLiteral("long-cancel"), ButtonVariant::Ghost);
  cancel_b->set_label(QStringLiteral("Cancelar")).set_large(true).on_click([this] { cancel(); });
  auto* copy_b = new Button(QStringLiteral("long-copy"), ButtonVariant::Bordered);
  copy_b->set_label(QStringLiteral("Copiar")).set_icon(Icon::Copy).set_large(true).on_click([this] {
    copy_text();
  });
  auto* apply_b = new Button(QStringLiteral("long-apply"), ButtonVariant::Accent);
  apply_b->set_label(QStringLiteral("Aplicar")).set_large(true).on_click([this] { apply(); });
  fl->addWidget(cancel_b);
  fl->addWidget(copy_b);
  fl->addWidget(apply_b);
  col->addWidget(footer);
  // Must come last, as it uses both triggers, the mode name, the text field and the footer label.
  refresh();
}

// Builds the editor inside a modal frame, shows it and moves the focus to the text. The returned
// pointer is valid only until the editor closes, since it deletes itself.
LongValueEditor* LongValueEditor::open(QWidget* window, std::string cell_text,
                                       const std::string& column_name, std::string column_type,
                                       const std::string& commit_action) {
  auto* editor =
      new LongValueEditor(std::move(cell_text), column_name, std::move(column_type), commit_action);
  // The frame outlives the editor for a moment, so its backdrop callback goes through a guarded
  // pointer that turns null when the editor is destroyed.
  QPointer<LongValueEditor> guard(editor);
  auto* frame = new ModalFrame(window, kPanelWidth, editor, [guard] {
    if (guard) guard->backdrop_pressed();
  });
  // The editor's end takes the frame with it. With the frame as context object, the connection
  // also disappears if the frame goes first.
  QObject::connect(editor, &QObject::destroyed, frame, [frame] { frame->deleteLater(); });
  frame->open();
  editor->input()->focus();
  return editor;
}

std::string LongValueEditor::text() const { return input_->text(); }

QString LongValueEditor::footer_text() const { return footer_->text(); }

// Brings the mode name, the footer and the triggers in line with the current state. It may be
// called at any time after construction and does not change the text.
void LongValueEditor::refresh() {
  mode_name_->setText(QString::fromUtf8(syntax_name(syntax_)));
  const std::string t = text();
  std::optional<std::string> error;
  if (syntax_ == TextSyntax::Json) {
    std::string_view s = t;
    while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    // An empty or blank box is not reported as bad JSON. The check still gets the untrimmed text,
    // so the line and column in the message match what the box shows.
    if (!s.empty()) error = json_error(t);
  }
  if (error) {
    footer_->setText(QString::fromStdString("JSON inválido: " + *error));
    footer_->set_role(ThemeRole::Warning);
  } else {
    footer_->setText(QString::fromStdString(character_count_text(t)));
    footer_->set_role(ThemeRole::MutedText);
  }
  options_trigger_->set_selected(options_menu_open());
  mode_trigger_->update();
}

// Takes down whichever list is open and may be called with none. Deletion is deferred because a
// menu handler often ends up here while its own panel is still emitting the signal.
void LongValueEditor::close_lists() {
  // Goes through the addresses of the members so that they become null too; the event filter and
  // the open functions rely on that.
  for (MenuPanel** list : {&mode_list_, &options_list_}) {
    if (*list) {
      (*list)->hide();
      (*list)->setParent(nullptr);
      (*list)->deleteLater();
      *list = nullptr;
    }
  }
  qApp->removeEventFilter(this);
  refresh();
}

void LongValueEditor::open_mode_list() {
  // Closing first keeps the two lists from being open together.
  close_lists();
  std::vector<MenuItem> items;
  for (TextSyntax s : {TextSyntax::Plain, TextSyntax::Json, TextSyntax::Markup})
    items.push_back(MenuItem::check("editor-mode-" + std::to_string(int(s)), syntax_name(s),
                                    s == syntax_, [this, s] { set_syntax(s); }));
  mode_list_ = new MenuPanel(std::move(items), 150, this);
  mode_list_->setObjectName(QStringLiteral("editor-mode-list"));
  connect(mode_list_, &MenuPanel::activated, this, [this](int i) {
    // The handler is copied out before the call: it reaches close_lists(), which clears mode_list_
    // and schedules the panel that owns the original for deletion.
    auto handler = std::get<MenuItem::Check>(mode_list_->items()[i].v).handler;
    handler();
  });
  // 48 is the header's height, so the list hangs from its lower edge; kShadow moves the panel up
  // and left by its margin.
  mode_list_->move(132 - MenuPanel::kShadow, 48 - MenuPanel::kShadow);
  mode_list_->show();
  mode_list_->raise();
  // The filter sits on the application, since a press outside the list goes to some other widget.
  // close_lists() removes it again.
  qApp->installEventFilter(this);
  refresh();
}

void LongValueEditor::open_options_list() {
  close_lists();
  std::vector<MenuItem> items;
  // Plain text gets no format entry, because format_text() has no layout for it.
  if (syntax_ != TextSyntax::Plain)
    items.push_back(
        MenuItem::check("editor-format", "Formatar texto", false, [this] { format_text(); }));
  items.push_back(
      MenuItem::check("editor-minify", "Minificar texto", false, [this] { minify_text(); }));
  items.push_back(
      MenuItem::check("editor-wrap", "Quebra de linha", wrap_, [this] { toggle_wrap(); }));
  options_list_ = new MenuPanel(std::move(items), 210, this);
  options_list_->setObjectName(QStringLiteral("editor-settings"));
  connect(options_list_, &MenuPanel::activated, this, [this](int i) {
    // Copied for the same reason as in open_mode_list(): each of these handlers closes the list
    // first.
    auto handler = std::get<MenuItem::Check>(options_list_->items()[i].v).handler;
    handler();
  });
  // Measured from the right edge with the header's 14-pixel margin, so the position depends on the
  // width at the time of opening.
  options_list_->move(width() - 14 - options_list_->box().width() - MenuPanel::kShadow,
                      48 - MenuPanel::kShadow);
  options_list_->show();
  options_list_->raise();
  qApp->installEventFilter(this);
  refresh();
}

bool LongValueEditor::eventFilter(QObject* watched, QEvent* event) {
  // Seen before any widget handles the press: a press outside the open list closes it, and
  // the press goes on (a press on the other trigger then opens that list).
  if (event->type() == QEvent::MouseButtonPress) {
    // At most one of the two pointers is set, so this finds the open list, if there is one.
    MenuPanel* open = mode_list_ ? mode_list_ : options_list_;
    if (open) {
      QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      // Tests the panel's inner box in global coordinates, not the whole widget, so a press on the
      // margin around it closes the list too.
      QRect box = open->box().translated(open->mapToGlobal(QPoint(0, 0)));
      if (!box.contains(global)) close_lists();
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Called from the mode list and from on_paste(). syntax_ changes first, so that a refresh caused
// by replacing the text already sees the new mode. Invalid JSON is left as typed, and the footer
// then shows the error.
void LongValueEditor::set_syntax(TextSyntax syntax) {
  syntax_ = syntax;
  if (mode_list_) close_lists();
  input_->set_highlight(highlight_for(syntax));
  if (syntax == TextSyntax::Json && !json_error(text()))
    input_->replace_all(reindent_json(text(), true));
  refresh();
}

void LongValueEditor::format_text() {
  close_lists();
  // Invalid JSON comes back from reindent_json() unchanged, so formatting cannot damage text that
  // is half typed. Markup is laid out without such a check.
  if (syntax_ == TextSyntax::Json) input_->replace_all(reindent_json(text(), true));
  else if (syntax_ == TextSyntax::Markup) input_->replace_all(reindent_markup(text()));
  refresh();
}

void LongValueEditor::minify_text() {
  close_lists();
  // syntax_ picks the rules: in plain mode this joins all lines into one.
  input_->replace_all(minify_long_value(text(), syntax_));
  refresh();
}

void LongValueEditor::toggle_wrap() {
  wrap_ = !wrap_;
  close_lists();
  input_->set_wrap(wrap_);
  refresh();
}

void LongValueEditor::copy_text() {
  // Copies the text as it stands in the box, unsaved edits and layout included, not the cell's
  // original.
  QGuiApplication::clipboard()->setText(QString::fromStdString(text()));
  emit notice(QStringLiteral("Texto copiado"));
}

void LongValueEditor::on_paste(bool replaced_all) {
  // Looks at the whole text after the paste, not just at the pasted part.
  TextSyntax detected = detect_syntax(text(), column_type_);
  if (detected == syntax_) return;
  // A paste that replaced everything may switch to any mode. A partial one only moves from plain
  // to JSON or markup, so a fragment that breaks a JSON value for a moment does not throw the user
  // out of JSON mode.
  const bool switch_mode =
      replaced_all || (syntax_ == TextSyntax::Plain &&
                       (detected == TextSyntax::Json || detected == TextSyntax::Markup));
  if (!switch_mode) return;
  set_syntax(detected);
  emit notice(QStringLiteral("Conteúdo colado reconhecido como ") +
              QString::fromUtf8(syntax_name(detected)));
}

// Can be reached from a button inside this widget, so deletion is deferred. Hiding the frame and
// the editor makes the close visible at once, and the destroyed signal later removes the frame.
void LongValueEditor::close_editor() {
  if (closed_) return;
  closed_ = true;
  qApp->removeEventFilter(this);
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* frame = qobject_cast<ModalFrame*>(w)) frame->hide();
  hide();
  deleteLater();
}

void LongValueEditor::apply() {
  if (closed_) return;
  std::string t = text();
  std::optional<std::string> result;
  // An empty result tells the receiver that there is nothing to write, for example when a JSON
  // value was only laid out anew.
  if (long_edit_changed(initial_, t, syntax_)) result = std::move(t);
  // Sent before closing, so that receivers run while the editor still exists.
  emit finished(std::move(result));
  close_editor();
}

void LongValueEditor::cancel() {
  if (closed_) return;
  emit cancelled();
  close_editor();
}

void LongValueEditor::backdrop_pressed() {
  if (closed_) return;
  // Uses the same comparison as apply(), so a JSON value that was merely pretty-printed closes
  // without a question.
  if (!long_edit_changed(initial_, text(), syntax_)) return cancel();
  // A further press on the backdrop while the question is showing does not stack a second one.
  if (confirm_) return;
  // Changed text is not thrown away by a stray press: the footer asks first.
  confirm_ = new QWidget(footer_->parentWidget());
  confirm_->setObjectName(QStringLiteral("long-discard-confirm"));
  auto* row = new QHBoxLayout(confirm_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(new ThemedLabel(QStringLiteral("Descartar as alterações deste valor?"),
                                 ThemeRole::Warning, 12),
                 1);
  auto* keep = new Button(QStringLiteral("long-keep-editing"), ButtonVariant::Ghost);
  keep->set_label(QStringLiteral("Continuar editando")).set_large(true).on_click([this] {
    confirm_->hide();
    // Deferred, because the button being clicked is a child of this row. Clearing the pointer lets
    // a later backdrop press ask again.
    confirm_->deleteLater();
    confirm_ = nullptr;
    input_->focus();
  });
  auto* discard = new Button(QStringLiteral("long-discard"), ButtonVariant::Danger);
  discard->set_label(QStringLiteral("Descartar")).set_large(true).on_click([this] { cancel(); });
  row->addWidget(keep);
  row->addWidget(discard);
  // The row lies over the footer's contents, outside its layout, with the same 14 and 12 pixel
  // margins. It needs a filled background, or the label and buttons beneath would show through.
  confirm_->setGeometry(footer_->parentWidget()->rect().adjusted(14, 12, -14, -12));
  confirm_->setAutoFillBackground(true);
  QPalette p = confirm_->palette();
  p.setColor(QPalette::Window, color(ThemeRole::RaisedSurface));
  confirm_->setPalette(p);
  confirm_->show();
  confirm_->raise();
  discard->setFocus();
}

void LongValueEditor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The header's bottom border and the footer's top border.
  p.fillRect(QRect(0, 48, width(), 1), color(ThemeRole::Border));
  // Found by the object name given in the constructor; if that name changes there, this line is no
  // longer drawn.
  if (QWidget* footer =
          findChild<QWidget*>(QStringLiteral("long-editor-footer"), Qt::FindDirectChildrenOnly))
    p.fillRect(QRect(0, footer->y(), width(), 1), color(ThemeRole::Border));
}

}  // namespace tavoln::ui
