// The users tab's right-hand editor of the open role: the cards "Identificação", "Atributos"
// and "Membro dos grupos", the permissions panel beside them (wide) or behind a second tab
// (narrow), and the footer with the status line, "Excluir…", "Ver SQL", "Descartar" and
// "Salvar". The inputs live as long as the editor; everything else is rebuilt from the
// UsersModel on every redraw, and every input goes to the model. UI thread only.
#pragma once

#include <cstdint>

#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace tavoln::ui {

class Button;
class DatePicker;
class GrantsPanel;
class SectionCard;
class TextField;
class ThemedLabel;
class UsersModel;

// The layout the editor takes at a width: the form column's width and wide or narrow.
struct EditorLayout {
  int width = 0;       // the width the choice was made for
  int form_width = 0;  // 0.34 of it, within 360..460
  bool wide = false;
  int data_width = 0;  // the data column's width (the generator's label needs 420)
};
EditorLayout editor_layout(int measured_width, int window_width);

class RoleEditor : public QWidget {
  Q_OBJECT
 public:
  explicit RoleEditor(UsersModel& model, QWidget* parent = nullptr);
  void redraw();

  const EditorLayout& layout_now() const { return layout_; }
  TextField* name_field() const { return name_; }
  TextField* password_field() const { return password_; }
  TextField* conn_limit_field() const { return conn_limit_; }
  DatePicker* valid_until_picker() const { return picker_; }
  Button* generate_button() const { return generate_; }
  GrantsPanel* grants_panel() const { return grants_; }
  QScrollArea* data_area() const { return data_scroll_; }
  QScrollArea* permissions_area() const { return perm_scroll_; }
  QWidget* tab_strip() const { return tab_strip_; }
  QWidget* footer() const { return footer_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void build_identification(SectionCard* card);
  void rebuild_attributes();
  void rebuild_memberships();
  void rebuild_footer();
  void rebuild_tab_strip();
  void sync_inputs();
  void apply_layout();

  UsersModel& model_;
  EditorLayout layout_;
  int measured_ = 0;
  std::uint64_t synced_stamp_ = ~0ULL;
  QWidget* tab_strip_;
  QHBoxLayout* tab_strip_layout_;
  QScrollArea* data_scroll_;
  QWidget* data_column_;
  QScrollArea* perm_scroll_;
  GrantsPanel* grants_;
  TextField* name_;
  TextField* password_;
  TextField* conn_limit_;
  QWidget* picker_holder_;
  DatePicker* picker_ = nullptr;
  Button* generate_;
  QWidget* password_row_ = nullptr;
  // The generator goes under the password field when beside it the field would cut its
  // placeholder.
  void fit_password_row();
  SectionCard* attributes_;
  QWidget* attributes_body_ = nullptr;
  SectionCard* memberships_;
  QWidget* memberships_body_ = nullptr;
  QWidget* footer_;
  QHBoxLayout* footer_layout_;
};

}  // namespace tavoln::ui
