// The query tab's history panel: the runs of the tab's connection from the process's
// QueryHistory, newest first, searched as the user types, with the two-click erase. The
// panel keeps no list: it lists again from the history at every refresh. What a row does
// (load, open in a new tab, copy) and the erase itself are the owner's, through signals.
// UI thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "store/history.h"

class QScrollArea;
class QVBoxLayout;

namespace tavoln::ui {

class Button;
class TextField;

inline constexpr std::size_t kHistoryShownRows = 200;
inline constexpr const char* kHistoryEmptyText =
    "Nenhuma consulta executada nesta conexão ainda. O que você executar aparece aqui.";
inline constexpr const char* kHistoryNothingFound = "Nada encontrado.";

// The rows one draw shows: copies, so a row still acts after its item was replaced or erased.
struct HistoryListing {
  std::vector<HistoryItem> rows;  // newest first, at most kHistoryShownRows
  std::size_t found = 0;          // items of the connection matching the search
  std::size_t total = 0;          // items of the connection
  bool searching = false;         // the search text holds more than white space
};

// The connection `key`'s items whose SQL holds the search text (trimmed, case ignored for
// every letter); the search never looks at the summary.
HistoryListing list_history(const QueryHistory& history, const std::string& key,
                            std::string_view search);
// The text shown in place of rows, or none when there are rows.
std::optional<std::string> history_empty_text(const HistoryListing& listing);
// "Mostrando as 200 mais recentes de 1.234[ encontradas]" when more matched than are shown.
std::optional<std::string> history_count_line(const HistoryListing& listing);
// The SQL as one line of words: runs of white space become one space.
std::string history_preview(std::string_view sql);

class HistoryRow;

class HistoryPanel : public QWidget {
  Q_OBJECT
 public:
  // `history` and `key` are read at every refresh; the history outlives the panel.
  HistoryPanel(const QueryHistory* history, std::string key, QWidget* parent = nullptr);

  // Lists again from the history and the search text.
  void refresh();
  // A new opening: empty search, erase disarmed, focus in the search.
  void reset_and_focus();

  TextField* search_input() const { return search_; }
  bool clear_armed() const { return clear_armed_; }
  const HistoryListing& listing() const { return listing_; }
  // The rows shown now, in order (their object names are "history-item-<n>").
  std::vector<HistoryRow*> shown_rows() const;
  QString empty_text() const;
  QString count_text() const;

  // The erase button's click: arms, or (armed) disarms and asks the owner to erase.
  void clear_click();

 signals:
  void load_requested(std::string sql);
  void open_requested(std::string sql);
  void copy_requested(std::string sql);
  void clear_requested();
  void close_requested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void sync_clear_button();

  const QueryHistory* history_;
  std::string key_;
  HistoryListing listing_;
  bool clear_armed_ = false;
  TextField* search_ = nullptr;
  Button* clear_ = nullptr;
  QWidget* empty_ = nullptr;
  QWidget* count_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* rows_layout_ = nullptr;
  std::vector<HistoryRow*> rows_;  // a pool: the first listing_.rows.size() are shown
};

// One painted row: the SQL preview (at most 3 lines), then the outcome, summary, run count,
// time and, while hovered, the open and copy buttons.
class HistoryRow : public QWidget {
  Q_OBJECT
 public:
  explicit HistoryRow(QWidget* parent = nullptr);
  void set_item(std::size_t index, HistoryItem item);
  const HistoryItem& item() const { return item_; }
  Button* open_button() const { return open_; }
  Button* copy_button() const { return copy_; }
  bool hovered() const { return hovered_; }
  // The preview as laid out in `width`: at most 3 lines.
  QStringList preview_lines(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void place_buttons();
  HistoryItem item_;
  QString preview_;
  Button* open_;
  Button* copy_;
  bool hovered_ = false;
};

}  // namespace tavoln::ui
