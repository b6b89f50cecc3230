// The blocks the data import and export dialogs are built from: the form section with its
// upper-case title, the tinted one-line notice, the option row with the kit's check box, title
// and caption, the CSV delimiter chip, and the one-line text cut with "…", all in the
// palette's roles; their icons are the kit's IconMark (builders.h). Both dialogs' views build
// them anew on every redraw; none keeps state of its dialog. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <QWidget>

#include "components/ui/builders.h"
#include "components/ui/check_box.h"
#include "components/ui/icons.h"
#include "components/ui/palette.h"
#include "db/import/csv_delimiter.h"

class QLabel;
class QVBoxLayout;

namespace tavoln::ui {

class Button;

// One line of text that keeps its whole width when there is room and is cut at the end with
// "…" when there is not; it may shrink to zero width. The colour is read at paint time.
class ElidedText : public QWidget {
  Q_OBJECT
 public:
  ElidedText(const QString& text, ThemeRole role, const QFont& font, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  void set_text(const QString& text);
  void set_role(ThemeRole role);
  ThemeRole role() const { return role_; }
  // True when the text does not fit its width and is drawn cut.
  bool elided() const;
  // The text as drawn on its one line: each control character (a line break, a tab) as its
  // visible symbol (U+2400 and on), before any cut.
  QString shown() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString text_;
  ThemeRole role_;
  // Shaping the text is the costly part of a layout pass: its size and its cut line are kept
  // until the text, the font or the width changes.
  mutable std::optional<QSize> hint_;
  QString cut_;
  int cut_width_ = -1;
};

// A 6 px rounded track filled from the left to `fraction` (0 to 1) in the accent.
class ProgressTrack : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressTrack(float fraction = 0, QWidget* parent = nullptr);
  void set_fraction(float fraction);
  float fraction() const { return fraction_; }
  // The fill's width in the track now.
  int fill_width() const;
  QSize sizeHint() const override { return {100, 6}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  float fraction_ = 0;
};

// A round disc of `size` px in `fill` holding an icon in `tint`.
class IconDisc : public QWidget {
  Q_OBJECT
 public:
  IconDisc(int size, Icon icon, int icon_size, ThemeRole fill, ThemeRole tint,
           QWidget* parent = nullptr);
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
  Icon icon_;
  int icon_size_;
  ThemeRole fill_, tint_;
};

// A form section: the header row (the title in upper case on the left, an optional element on
// the right), then the controls the caller adds, 8 px apart.
class DialogSection : public QWidget {
  Q_OBJECT
 public:
  DialogSection(const QString& title, QWidget* extra, QWidget* parent = nullptr);
  // Appends one control below the header (and below the controls added before).
  void add(QWidget* control);
  QLabel* title_label() const { return title_; }

 private:
  QVBoxLayout* column_;
  QLabel* title_;
};

DialogSection* dialog_section_title(const QString& title, QWidget* extra = nullptr);

// A dialog's status line: the Alert icon and a text that wraps inside the box (it never
// widens the dialog), on the warning tint, or on the danger tint with the danger border.
class NoticeBox : public QWidget {
  Q_OBJECT
 public:
  NoticeBox(const QString& text, bool is_error, QWidget* parent = nullptr);
  bool is_error() const { return is_error_; }
  QLabel* label() const { return label_; }
  QColor fill_color() const;
  QColor border_color() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool is_error_;
  QLabel* label_;
};

NoticeBox* notice_box(const QString& text, bool is_error);

// One boolean option: the kit's check box, then its title and caption. A click on the row or on the
// box runs `toggle` once (a click on the box stops there). It is a Tab stop that Space flips,
// with the kit's focus ring round the box; its Enter is the dialog's.
class OptionCheckbox : public ClickableWidget {
  Q_OBJECT
 public:
  OptionCheckbox(const QString& id, bool checked, const QString& title, const QString& caption,
                 std::function<void()> toggle, QWidget* parent = nullptr);
  CheckBox* box() const { return box_; }
  bool checked() const { return box_->checked(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CheckBox* box_;
};

OptionCheckbox* option_checkbox(const QString& id, bool checked, const QString& title,
                                const QString& caption, std::function<void()> toggle);

// "Comma", "Semicolon", "Tab", "Pipe": the part of a chip's id after the dialog's prefix.
std::string_view csv_delimiter_variant_name(db::CsvDelimiter delimiter);
// "Vírgula ( , )", "Ponto e vírgula ( ; )", "Tab", "Barra ( | )".
QString csv_delimiter_label(db::CsvDelimiter delimiter);
inline constexpr db::CsvDelimiter kCsvDelimiters[] = {
    db::CsvDelimiter::Comma, db::CsvDelimiter::Semicolon, db::CsvDelimiter::Tab,
    db::CsvDelimiter::Pipe};

// One delimiter chip: a small ghost button named `prefix` + the variant name, selected when
// `value` is `current`; a click hands `value` to `pick`.
Button* delimiter_chip(const QString& prefix, db::CsvDelimiter value, db::CsvDelimiter current,
                       std::function<void(db::CsvDelimiter)> pick);

// The frame of a row of choice buttons (padding 2, gap 2, radius 7, field background, border);
// the caller adds the buttons to its horizontal layout.
inline QWidget* dialog_panel() { return choice_track(); }

}  // namespace tavoln::ui
