// The form pieces the two users tabs share: the checkbox row (the kit's check box, a label and
// an optional hint), the titled card their editors stack, and the clipboard copy of a generated
// password. Views rebuild the rows and cards on every redraw and keep no state in them. UI thread
// only.
#pragma once

#include <chrono>
#include <functional>

#include <QWidget>

#include "components/ui/builders.h"
#include "components/ui/check_box.h"

class QVBoxLayout;
class QLabel;

namespace tavoln::ui {

// A checkbox row. When enabled, a click on the row or on its box runs `on_click` once, and so
// does Space or Enter while the row has the keyboard focus; when not, it takes neither.
class CheckRow : public ClickableWidget {
  Q_OBJECT
 public:
  CheckRow(const QString& id, bool checked, bool enabled, const QString& label, const QString& hint,
           std::function<void()> on_click, QWidget* parent = nullptr);
  CheckBox* box() const { return box_; }
  QLabel* label() const { return label_; }
  // Null when the row has no hint.
  QLabel* hint() const { return hint_; }
  bool checked() const { return box_->checked(); }
  bool row_enabled() const { return enabled_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CheckBox* box_;
  QLabel* label_;
  QLabel* hint_ = nullptr;
  bool enabled_;
};

// An empty hint means none.
CheckRow* check_row(const QString& id, bool checked, bool enabled, const QString& label,
                    const QString& hint, std::function<void()> on_click);

// A bordered, rounded card on the raised background whose first child is its title; the
// caller appends the rows.
class SectionCard : public QWidget {
  Q_OBJECT
 public:
  explicit SectionCard(const QString& title, QWidget* parent = nullptr);
  void add(QWidget* child);
  QVBoxLayout* body() const { return column_; }
  QLabel* title_label() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* column_;
  QLabel* title_;
};

SectionCard* section_card(const QString& title);

// Puts a secret (a generated password) on the clipboard marked for password managers and
// clipboard histories ("x-kde-passwordManagerHint" = "secret"), and clears it after `keep`
// when the clipboard still holds it.
inline constexpr std::chrono::milliseconds kSecretClipboardKeep{30000};
void copy_secret_to_clipboard(const QString& secret,
                              std::chrono::milliseconds keep = kSecretClipboardKeep);
// Empties the clipboard when it still holds `secret`; leaves anything copied since alone.
void clear_secret_from_clipboard(const QString& secret);

}  // namespace tavoln::ui
