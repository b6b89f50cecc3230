// One column row of the designer's column table: the name, type, the three flag boxes, the
// default, the reference and the remove button of one ColumnDraft. The row hands every edit
// to the designer's model (by the row's id), which tells the designer to redraw; it never
// keeps a value of its own. UI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include <QWidget>

#include "components/text_input/text_input.h"
#include "screens/table_designer/designer_form.h"

class QHBoxLayout;

namespace tavoln::ui {

class Button;
class CheckCell;
class Dropdown;
class TableDesigner;
class TextField;

// The cell widths the header captions and the rows share.
namespace designer_cells {
inline constexpr int kNameMin = 140;
inline constexpr int kType = 130;
inline constexpr int kPk = 40;
inline constexpr int kNotNull = 64;
inline constexpr int kUnique = 46;
inline constexpr int kDefault = 150;
inline constexpr int kReference = 180;
inline constexpr int kRemove = 24;
inline constexpr int kGap = 8;
inline constexpr int kSidePadding = 10;
}  // namespace designer_cells

class ColumnRow : public QWidget {
  Q_OBJECT
 public:
  ColumnRow(TableDesigner* designer, const ColumnDraft& draft, QWidget* parent = nullptr);

  std::uint64_t row_id() const { return id_; }
  // Brings the widgets in line with the row's draft (after a load, a re-plan or an edit made
  // through the state): texts only when they differ, so the caret stays where it is.
  void sync(const ColumnDraft& draft, const DesignerState& state);
  void focus_name();

  TextField* name_field() const { return name_; }
  TextField* default_field() const { return default_; }
  Dropdown* type_select() const { return type_; }
  Dropdown* reference_select() const { return reference_; }
  CheckCell* primary_key_box() const { return pk_; }
  CheckCell* not_null_box() const { return nn_; }
  CheckCell* unique_box() const { return uq_; }
  Button* remove_button() const { return remove_; }
  QWidget* key_icon() const { return key_icon_; }
  // Rows added in the form of an existing table are tinted.
  bool tinted() const { return tinted_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Changes this row's draft in the designer's model.
  void edit(const std::function<void(ColumnDraft&)>& change);
  Dropdown* make_type_select(const ColumnDraft& draft);
  Dropdown* make_reference_select(const ColumnDraft& draft, const DesignerState& state);

  TableDesigner* designer_;
  std::uint64_t id_;
  QHBoxLayout* row_;
  QWidget* key_icon_;
  TextField* name_;
  Dropdown* type_;
  CheckCell* pk_;
  CheckCell* nn_;
  CheckCell* uq_;
  TextField* default_;
  Dropdown* reference_;
  Button* remove_;
  bool tinted_ = false;
};

// Whether a field's event edited its text (focus changes and Enter do not).
bool changes_text(const TextInputEvent& event);

// "tabela.coluna", or the table alone for a table without a key.
std::string reference_option_text(const ReferenceTarget& target);

}  // namespace tavoln::ui
