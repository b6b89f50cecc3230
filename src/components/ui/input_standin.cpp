// The text-field stand-in: Qt's own editors, restyled from the palette, reporting events
// in TextInput's terms.
#include "components/ui/input_standin.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "components/ui/style.h"

namespace tavoln::ui {

// Wraps one Qt editor, single-line or multi-line as chosen here, and turns its signals and
// filtered events into input_event. Exactly one of line_ and multi_ is set for the object's life,
// and the other methods branch on which. The wrapper takes no focus itself; the editor does. The
// theme is applied last because the style sheet goes on the editor, which must exist by then.
InputStandIn::InputStandIn(bool multiline, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  setFocusPolicy(Qt::NoFocus);
  if (multiline) {
    multi_ = new QPlainTextEdit(this);
    multi_->setFrameShape(QFrame::NoFrame);
    multi_->setFont(mono_font(13));
    l->addWidget(multi_);
    multi_->installEventFilter(this);
    connect(multi_, &QPlainTextEdit::textChanged, this, [this] {
      if (!muted_) emit input_event({InputEvent::Kind::Changed});
    });
  } else {
    line_ = new QLineEdit(this);
    line_->setFont(ui_font(13));
    line_->setFixedHeight(28);
    l->addWidget(line_);
    line_->installEventFilter(this);
    connect(line_, &QLineEdit::textEdited, this, [this] { emit input_event({InputEvent::Kind::Changed}); });
    connect(line_, &QLineEdit::returnPressed, this, [this] { emit input_event({InputEvent::Kind::Submitted}); });
  }
  apply_theme();
}

void InputStandIn::apply_theme() {
  // paintEvent compares against this. Setting a style sheet brings another repaint, which would
  // restyle again if the value were not recorded.
  styled_light_ = light_theme();
  const QString css = QStringLiteral(
                          "background: %1; color: %2; border: 1px solid %3; border-radius: 5px; padding: 0 6px;"
                          "selection-background-color: %4;")
                          .arg(color(slot::bg_input).name(QColor::HexArgb), color(slot::text_primary).name(QColor::HexArgb),
                               color(slot::border_strong).name(QColor::HexArgb),
                               color(slot::accent_selection).name(QColor::HexArgb));
  // The colours in `css` are already filled in; this outer template only adds the selector and the
  // focused border.
  editor()->setStyleSheet(QStringLiteral("%1 { %2 } %1:focus { border-color: %3; }")
                              .arg(line_ ? QStringLiteral("QLineEdit") : QStringLiteral("QPlainTextEdit"), css,
                                   color(slot::focus_ring).name(QColor::HexArgb)));
}

void InputStandIn::paintEvent(QPaintEvent*) {
  // The colours follow the theme at the next redraw, like the painted widgets.
  if (styled_light_ != light_theme()) apply_theme();
}

QWidget* InputStandIn::editor() const { return line_ ? static_cast<QWidget*>(line_) : multi_; }

std::string InputStandIn::text() const {
  return (line_ ? line_->text() : multi_->toPlainText()).toStdString();
}

// QPlainTextEdit emits textChanged for programmatic writes too, so muted_ holds back Changed while
// the text is set. QLineEdit needs no such guard: setText does not emit textEdited.
void InputStandIn::set_text(const std::string& text) {
  muted_ = true;
  if (line_) line_->setText(QString::fromStdString(text));
  else {
    multi_->setPlainText(QString::fromStdString(text));
    // setPlainText leaves the caret at the start, while QLineEdit's setText already puts it at the
    // end.
    multi_->moveCursor(QTextCursor::End);
  }
  muted_ = false;
}

// Inserts over a full selection because setText and setPlainText would discard the undo history.
// muted_ stays false, so the multi-line editor reports Changed here, unlike in set_text.
void InputStandIn::replace_all(const std::string& text) {
  if (line_) {
    line_->selectAll();
    line_->insert(QString::fromStdString(text));
    return;
  }
  QTextCursor c(multi_->document());
  c.select(QTextCursor::Document);
  c.insertText(QString::fromStdString(text));
}

void InputStandIn::set_placeholder(const std::string& placeholder) {
  if (line_) line_->setPlaceholderText(QString::fromStdString(placeholder));
  else multi_->setPlaceholderText(QString::fromStdString(placeholder));
}

void InputStandIn::set_monospace(bool mono) { editor()->setFont(mono ? mono_font(13) : ui_font(13)); }

// Has no effect on a single-line field.
void InputStandIn::set_wrap(bool wrap) {
  if (multi_) multi_->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void InputStandIn::focus() { editor()->setFocus(Qt::OtherFocusReason); }
bool InputStandIn::has_focus() const { return editor()->hasFocus(); }

bool InputStandIn::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor()) {
    switch (event->type()) {
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
          emit input_event({InputEvent::Kind::Cancelled});
          // Consumes the key, so a handler of Cancelled is the one to act on Escape.
          return true;
        }
        if (key->matches(QKeySequence::Paste)) {
          // Must be read before the paste, which replaces the selection. An empty field counts as
          // whole, since both sides are empty. The multi-line case compares lengths because
          // selectedText separates paragraphs with U+2029 where toPlainText has a newline: "ab",
          // break, "cd" is 5 characters in both, yet the strings differ.
          const bool whole = line_ ? (line_->selectedText() == line_->text())
                                   : (multi_->textCursor().selectedText().size() == multi_->toPlainText().size());
          if (line_) line_->paste();
          else multi_->paste();
          emit input_event({InputEvent::Kind::Pasted, whole});
          // The paste was done above; letting the event through would paste a second time.
          return true;
        }
        break;
      }
      // Focus changes are reported but not consumed, as the editor still needs them for its own
      // caret and focus handling.
      case QEvent::FocusIn: emit input_event({InputEvent::Kind::Focused}); break;
      case QEvent::FocusOut: emit input_event({InputEvent::Kind::Blurred}); break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tavoln::ui
