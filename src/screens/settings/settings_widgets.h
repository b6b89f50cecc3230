// The settings dialog's small painted pieces: the titled section card both tabs group their
// rows in (their switches and icons are the kit's), the keystroke chip with its remove button
// and the amber message box. Built by the dialog's tabs; UI thread only.
#pragma once

#include <functional>

#include <QWidget>

#include "components/menu/dropdown.h"
#include "components/ui/builders.h"
#include "components/ui/icons.h"

namespace tavoln::ui {

// A titled card of rows separated by 1 px lines: the section of both tabs.
QWidget* settings_section(const QString& title, const std::vector<QWidget*>& rows);

// A keystroke chip: its text and a 10 px Close button (`remove_id`, `remove_tip`) that runs
// `on_remove`. The accent chip is the capture's "Aperte as teclas…".
class KeyChip : public QWidget {
  Q_OBJECT
 public:
  KeyChip(const QString& text, bool accent, const QString& remove_id, const QString& remove_tip,
          std::function<void()> on_remove, QWidget* parent = nullptr);
  QString text() const { return text_; }
  bool accent() const { return accent_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  bool accent_;
};

// The kit's dropdown at the settings' width and placeholder, with the kit's keys: closed, Up
// and Down pick the option above or below and Space or Enter opens the list; open, they walk
// it, Space or Enter picks and Escape closes only the list. A click focuses it too.
class SettingsDropdown : public Dropdown {
  Q_OBJECT
 public:
  SettingsDropdown(const QString& id, std::vector<std::string> options,
                   std::optional<std::size_t> selected, QWidget* parent = nullptr);
};

// The amber box under a captured row: the Alert icon, the message and an optional button.
QWidget* message_box(const QString& message, QWidget* button);

}  // namespace tavoln::ui
