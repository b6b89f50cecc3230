// The key-binding tab of the settings dialog: the hint, the sections of commands and the
// capture's chip and message box.
#include <set>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "components/ui/button.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "screens/settings/settings_dialog.h"
#include "screens/settings/settings_widgets.h"
#include "store/settings_values.h"

namespace tavoln::ui {
namespace {

// The two-argument arg() fills both places in one pass, so a percent sign in a command's id is not
// taken for a placeholder. The kind "add" and the id "x" give "shortcut-add-x".
QString control_id(const char* kind, const ShortcutCommand& command) {
  return QStringLiteral("shortcut-%1-%2").arg(QString::fromLatin1(kind), qs(command.id));
}

}  // namespace

QWidget* SettingsDialog::build_shortcuts() {
  auto* tab = new QWidget;
  auto* col = new QVBoxLayout(tab);
  col->setContentsMargins(0, 8, 0, 0);
  col->setSpacing(0);
  auto* hint = new ThemedLabel(
      QStringLiteral("Clique em + e aperte a combinação nova. As setas, o Enter, o Esc e os "
                     "atalhos de edição de texto não mudam."),
      ThemeRole::MutedText, 12);
  hint->setObjectName(QStringLiteral("shortcuts-hint"));
  hint->setWordWrap(true);
  col->addWidget(hint);
  ShortcutTab built;
  // Made once and kept for the tab's life; apply_search shows it only when no command matches.
  auto* none =
      new ThemedLabel(QStringLiteral("Nenhum comando encontrado"), ThemeRole::MutedText, 13);
  none->setObjectName(QStringLiteral("shortcuts-none"));
  none->setAlignment(Qt::AlignCenter);
  none->setContentsMargins(0, 32, 0, 32);
  col->addWidget(none);
  built.none = none;
  // Every command gets its row once; the search only hides the ones it leaves out.
  const KeybindingOverrides overrides = current_keybindings();
  for (const ShortcutSection& section : shortcut_sections("", overrides)) {
    std::vector<QWidget*> rows;
    for (const ShortcutCommand* command : section.commands) {
      QWidget* row = command_row(*command, overrides);
      // The state text is stored beside the row it describes, so that update_shortcuts can later
      // tell whether the row is out of date.
      built.rows[command->id] = {row, row_state(*command, overrides)};
      rows.push_back(row);
    }
    QWidget* s = settings_section(qs(section.group), rows);
    s->setObjectName(QStringLiteral("shortcut-section-") + qs(section.group));
    col->addWidget(s);
    // The commands are kept as pointers and used by every later update and search, so they must
    // outlive the tab.
    built.sections.emplace_back(s, section.commands);
  }
  shortcut_tab_ = std::move(built);
  // Works on shortcut_tab_, so it must follow the assignment above. It applies a search text the
  // model may already hold.
  apply_search();
  return tab;
}

// Puts into one text whatever can change in a row. Anything new that command_row draws from the
// bindings or the capture must be added here too, or update_shortcuts will leave the old row in
// place. One keystroke K with an override gives "K\nreset\n"; a capture just started adds
// "capture\n\n", the empty line standing for no message.
std::string SettingsDialog::row_state(const ShortcutCommand& command,
                                      const KeybindingOverrides& overrides) const {
  std::string state;
  for (const std::string& k : command_keystrokes(command, overrides)) state += k + '\n';
  if (overrides.contains(std::string(command.id))) state += "reset\n";
  if (model_.capturing(command)) {
    const KeyCapture& c = *model_.capture();
    state += "capture\n" + c.message.value_or("") + '\n';
    if (c.conflict) state += c.conflict->first + '\n' + std::string(c.conflict->second->id);
  }
  return state;
}

void SettingsDialog::update_shortcuts() {
  const KeybindingOverrides overrides = current_keybindings();
  for (auto& [section, commands] : shortcut_tab_->sections) {
    for (const ShortcutCommand* command : commands) {
      ShortcutRow& row = shortcut_tab_->rows[command->id];
      std::string state = row_state(*command, overrides);
      // Rows with the same text keep their widgets. Moving a capture from one command to another,
      // for example, rebuilds just those two rows.
      if (state == row.state) continue;
      QWidget* fresh = command_row(*command, overrides);
      QWidget* old = row.widget;
      // The new row takes the old one's place in the card. replaceWidget hands back the old layout
      // item, which the caller owns, hence the delete; the old widget itself is not freed by it.
      delete old->parentWidget()->layout()->replaceWidget(old, fresh);
      // Hidden at once because deleteLater acts only when control is back in the event loop.
      // Deleting directly would be wrong here: the click that led to this update may come from a
      // button inside the old row, whose handler is still running.
      old->hide();
      old->deleteLater();
      row = {fresh, std::move(state)};
    }
  }
  // Rows made above have not been matched against the search yet, so visibility is set again for
  // all of them.
  apply_search();
}

void SettingsDialog::apply_search() {
  // Matching is by address, so the model's sections and the stored ones must point to the same
  // command objects.
  std::set<const ShortcutCommand*> shown;
  for (const ShortcutSection& section : model_.sections())
    shown.insert(section.commands.begin(), section.commands.end());
  for (auto& [section, commands] : shortcut_tab_->sections) {
    bool any = false;
    for (const ShortcutCommand* command : commands) {
      const bool show = shown.contains(command);
      shortcut_tab_->rows[command->id].widget->setVisible(show);
      any = any || show;
    }
    // A section with no matching row is hidden whole, so its heading does not stand over an empty
    // card.
    section->setVisible(any);
  }
  shortcut_tab_->none->setVisible(shown.empty());
}

QWidget* SettingsDialog::command_row(const ShortcutCommand& command,
                                     const KeybindingOverrides& overrides) {
  // The click handlers run long after this method returns and keep this pointer by value, so the
  // command must live as long as the row.
  const ShortcutCommand* cmd = &command;
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("shortcut-row-") + qs(command.id));
  auto* col = new QVBoxLayout(row);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 7, 0, 7);
  line->setSpacing(12);
  auto* label = new ThemedLabel(qs(command.label), ThemeRole::Text, 13);
  label->setWordWrap(true);
  line->addWidget(label, 1);
  auto* keys = new QHBoxLayout;
  keys->setSpacing(6);
  const bool captured = model_.capturing(command);
  const std::vector<std::string> current = command_keystrokes(command, overrides);
  // Left out during a capture, when the chip that waits for keys fills the place.
  if (!captured && current.empty()) {
    auto* none = new ThemedLabel(QStringLiteral("Sem atalho"), ThemeRole::MutedText, 12);
    none->setObjectName(QStringLiteral("shortcut-none-") + qs(command.id));
    keys->addWidget(none, 0, Qt::AlignVCenter);
  }
  for (std::size_t i = 0; i < current.size(); ++i) {
    const std::string& text = current[i];
    // The handler keeps its own copy of the text and removes by text. The index only makes the
    // button's id unique, so a shifted list cannot make it remove another keystroke.
    keys->addWidget(new KeyChip(qs(keystroke_label(text)), false,
                                QStringLiteral("shortcut-remove-%1-%2").arg(qs(command.id)).arg(i),
                                QStringLiteral("Tirar este atalho"),
                                [this, cmd, text] { model_.remove_keystroke(*cmd, text); }),
                    0, Qt::AlignVCenter);
  }
  if (captured) {
    auto* chip =
        new KeyChip(QStringLiteral("Aperte as teclas…"), true, control_id("cancel", command),
                    QStringLiteral("Cancelar (Esc)"), [this] {
                      model_.cancel_capture();
                      focus_self();
                    });
    // Names the chip itself; the close button within it has the "cancel" id passed above.
    chip->setObjectName(QStringLiteral("shortcut-capture-") + qs(command.id));
    keys->addWidget(chip, 0, Qt::AlignVCenter);
  } else {
    auto* add = new Button(control_id("add", command), ButtonVariant::Ghost);
    add->set_icon(Icon::Plus)
        .set_tooltip(QStringLiteral("Adicionar um atalho"))
        .on_click([this, cmd] {
          focus_self();
          model_.start_capture(*cmd);
        });
    keys->addWidget(add, 0, Qt::AlignVCenter);
  }
  // The same test adds "reset" to row_state, so this button comes and goes with the override.
  if (overrides.contains(std::string(command.id))) {
    auto* reset = new Button(control_id("reset", command), ButtonVariant::Ghost);
    reset->set_icon(Icon::Undo).set_tooltip(qs(reset_tooltip(command))).on_click([this, cmd] {
      model_.reset_shortcut(*cmd);
    });
    keys->addWidget(reset, 0, Qt::AlignVCenter);
  }
  line->addLayout(keys);
  col->addLayout(line);
  // `captured` is tested first because it implies that the model's optional holds a capture;
  // without it the access would be undefined.
  if (captured && model_.capture()->message) {
    Button* steal = nullptr;
    // A rejected key has a message but no conflict, so its box gets no button and `steal` stays
    // null, which message_box accepts.
    if (model_.capture()->conflict) {
      steal = new Button(control_id("steal", command), ButtonVariant::Bordered);
      steal->set_label(QStringLiteral("Usar aqui"))
          .set_tooltip(QStringLiteral("Tira a tecla do outro comando e a usa neste"))
          .on_click([this] {
            model_.steal_keystroke();
            focus_self();
          });
    }
    QWidget* box = message_box(qs(*model_.capture()->message), steal);
    auto* holder = new QVBoxLayout;
    holder->setContentsMargins(0, 0, 0, 8);
    holder->addWidget(box);
    col->addLayout(holder);
  }
  return row;
}

}  // namespace tavoln::ui
