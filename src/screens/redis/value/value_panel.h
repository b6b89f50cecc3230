// ValuePanel: the open key's value panel over a ValueModel that outlives it: the header (type
// badge, name, validity badge "key-ttl", size facts, the key's buttons), the error line, and
// the body by content: loading dots, the string editor (the kit's TextField) with its format
// bar, the collection's item rows with "Carregar mais", a RedisJSON document, or an empty
// state. It redraws from the model on changed() and forwards input to the model; the screen
// places it in its keys pane. UI thread only.
#pragma once

#include <cstdint>

#include <QWidget>

class QLabel;
class QListView;
class QStackedWidget;

namespace tavoln::ui {

class Button;
class ValueRowsModel;
class ItemListView;
class TextField;
class ThemedLabel;
class ValueModel;

class ValuePanel : public QWidget {
  Q_OBJECT
 public:
  explicit ValuePanel(ValueModel& model, QWidget* parent = nullptr);
  ~ValuePanel() override;

  ValueModel& model() const { return model_; }
  TextField* editor() const { return editor_; }
  ItemListView* item_list() const { return items_; }
  QListView* hex_list() const { return hex_list_; }
  // The page the body shows now: "loading", "empty", "editor" or "collection".
  QString body_page() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void build_header();
  void build_body();
  void redraw();
  void redraw_header();
  void redraw_string();
  void redraw_collection();
  void release_editor();

  ValueModel& model_;
  // Header.
  QWidget* type_badge_ = nullptr;
  QLabel* name_ = nullptr;
  Button* rename_ = nullptr;
  Button* delete_ = nullptr;
  QWidget* type_chip_ = nullptr;
  QWidget* ttl_ = nullptr;
  QWidget* size_chip_ = nullptr;
  QWidget* memory_chip_ = nullptr;
  QWidget* encoding_chip_ = nullptr;
  ThemedLabel* error_ = nullptr;
  // Body.
  QStackedWidget* body_ = nullptr;
  QWidget* loading_page_ = nullptr;
  QWidget* empty_page_ = nullptr;
  QLabel* empty_icon_ = nullptr;
  ThemedLabel* empty_title_ = nullptr;
  ThemedLabel* empty_text_ = nullptr;
  ThemedLabel* empty_type_ = nullptr;
  QWidget* editor_page_ = nullptr;
  QWidget* format_bar_ = nullptr;
  Button* format_buttons_[3] = {};
  ThemedLabel* changed_mark_ = nullptr;
  Button* discard_ = nullptr;
  Button* save_ = nullptr;
  ThemedLabel* note_ = nullptr;
  QStackedWidget* editor_stack_ = nullptr;
  TextField* editor_ = nullptr;
  QListView* hex_list_ = nullptr;
  ValueRowsModel* hex_model_ = nullptr;
  QWidget* collection_page_ = nullptr;
  Button* add_item_ = nullptr;
  ThemedLabel* count_ = nullptr;
  Button* more_ = nullptr;
  QWidget* column_header_ = nullptr;
  QStackedWidget* items_stack_ = nullptr;
  ItemListView* items_ = nullptr;
  std::uint64_t shown_editor_revision_ = 0;
  bool editor_holds_text_ = false;
  Button* show_all_ = nullptr;
};

}  // namespace tavoln::ui
