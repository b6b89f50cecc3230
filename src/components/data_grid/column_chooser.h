// The column chooser: the list of one check row per column in the kit's modal frame, with the
// count of visible columns, "TODAS", and "Cancelar"/"Aplicar". It draws the grid model's
// pending flags and reports the user's clicks; the grid changes the model and calls sync().
// UI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <QWidget>

#include "components/ui/builders.h"

namespace tavoln::ui {

class Button;
class DataGridModel;

inline constexpr int kChooserWidth = 420;
inline constexpr const char* kChooserTitle = "Selecione colunas para exibir";
inline constexpr const char* kChooserNoneChecked = "Marque ao menos uma coluna";

// One 30 px check row: the kit's check box and a label (a name, and a muted type name when given).
// A click (`clicked`) toggles it.
class ChooserRow : public ClickableWidget {
  Q_OBJECT
 public:
  ChooserRow(const QString& id, const QString& name, const QString& type, bool bold,
             QWidget* parent = nullptr);
  bool checked() const { return checked_; }
  void set_checked(bool checked);
  QString name() const { return name_; }
  QSize sizeHint() const override { return {200, 30}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_, type_;
  bool bold_;
  bool checked_ = false;
};

class ColumnChooserView : public QWidget {
  Q_OBJECT
 public:
  struct Handlers {
    std::function<void(std::size_t column)> toggle;
    std::function<void(bool all_set)> toggle_all;
    std::function<void()> cancel;
    std::function<void()> apply;
  };
  // Rows for the model's columns; call sync() after every change of its flags.
  ColumnChooserView(const DataGridModel& grid, Handlers handlers, QWidget* parent = nullptr);
  void sync(const DataGridModel& grid);

  ChooserRow* all_row() const { return all_; }
  const std::vector<ChooserRow*>& rows() const { return rows_; }
  Button* apply_button() const { return apply_; }
  Button* cancel_button() const { return cancel_; }
  QString count_text() const;
  bool warning_shown() const;

 private:
  Handlers handlers_;
  ChooserRow* all_;
  std::vector<ChooserRow*> rows_;
  ThemedLabel* count_;
  ThemedLabel* warning_;
  Button* cancel_;
  Button* apply_;
};

}  // namespace tavoln::ui
