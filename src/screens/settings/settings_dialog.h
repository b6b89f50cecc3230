// SettingsDialog: the settings dialog's view, the content of the modal frame the root view
// opens for "Configurações": header with the two tab buttons and the close button, the
// shortcuts tab's search bar, and the scrolling body of the General or the key-binding tab,
// redrawn from its SettingsDialogModel on every change (the key-binding tab keeps its rows:
// a search hides the others, a change rebuilds the rows it touches). While a capture is
// under way it keeps a KeyCaptureFilter on the application. UI thread only.
// Defined in settings_dialog.cpp, settings_dialog_general.cpp (the General tab) and
// settings_dialog_shortcuts.cpp (the key-binding tab).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "screens/settings/settings_dialog_model.h"

class QScrollArea;
class QVBoxLayout;

namespace tavoln::ui {

class Button;
class KeyCaptureFilter;
class TextField;

class SettingsDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 620;
  // The dialog's height in a window this high: 84 px less, within 240 .. 640.
  static int height_for_window(int window_height);

  // `window`: the main window whose keys a capture takes. One made `hidden` (kept for later
  // openings) builds its body in idle time, once the menu entry has answered.
  explicit SettingsDialog(QWidget* window, PortableEntry entry = platform_portable_entry(),
                          QWidget* parent = nullptr, bool hidden = false);
  ~SettingsDialog() override;

  SettingsDialogModel& model() { return model_; }
  TextField* search_field() const { return search_; }
  QScrollArea* body() const { return scroll_; }
  // The keyboard focus on the dialog itself (where Escape closes it).
  void focus_self();
  // The keyboard focus on the first control, as the dialog opens.
  void focus_first();
  // A dialog kept by its window between openings. Shown: everything back to what a new
  // dialog shows (values in force, General tab, no search, top of the list, the menu entry
  // asked again). Hidden: a capture ends and an open list closes at once; then, in idle
  // time and after each change of the store, the state goes back the same way and a body
  // built anew is laid out off screen, so that the next opening only paints.
  void set_shown(bool shown);
  bool shown() const { return shown_; }
  // Hidden, after its frame was placed anew: laid out again in idle time.
  void lay_out_again() {
    laid_out_ = false;
    if (!shown_) schedule_refresh_hidden();
  }
  // Hidden, laid out and up to date: the next opening only paints.
  bool prepared() const {
    return !shown_ && laid_out_ && !refresh_due_ && !slices_ && model_.entry_answered();
  }

  QSize sizeHint() const override;

 signals:
  void dismissed();

 private:
  void redraw();
  void rebuild_body();
  // What the General tab shows, to tell whether it must be built again.
  std::string general_state() const;
  // While hidden: back to a new dialog's state, and the body laid out and drawn once.
  void refresh_hidden();
  void schedule_refresh_hidden();
  // The control named `focused` in the body gets the focus back when the focus left it.
  void restore_focus(const QString& focused);
  // The General tab at once, or its sections one by one: 0 Aparência, 1 Consultas e tabelas,
  // 2 Integrações, 3 the portable copy's note.
  static constexpr int kGeneralSections = 4;
  QWidget* build_general();
  void build_general_section(int section, QVBoxLayout* col);
  // Hidden, the General tab is built one section per turn of the event loop, each turn
  // short; the body takes it once its last section is in.
  void start_general_slices();
  void continue_general_slices();
  // The sections still to come built now (an opening cannot wait).
  void finish_general_slices();
  // `tab` becomes the scrolling body's content, the old one going.
  void install_body(QWidget* tab, const QString& id, int scrolled, const QString& focused);
  QWidget* build_shortcuts();
  QWidget* command_row(const ShortcutCommand& command, const KeybindingOverrides& overrides);
  // What a command's row shows, to tell whether it must be built again.
  std::string row_state(const ShortcutCommand& command, const KeybindingOverrides& overrides) const;
  // The key-binding tab already on show brought up to date: changed rows rebuilt in place,
  // then the search applied.
  void update_shortcuts();
  void apply_search();
  void follow_capture();
  void switch_tab(SettingsTab tab);
  void step_focus(bool forward);

  QWidget* window_;
  SettingsDialogModel model_;
  Button* general_tab_ = nullptr;
  Button* shortcuts_tab_ = nullptr;
  QWidget* search_bar_ = nullptr;
  TextField* search_ = nullptr;
  Button* reset_all_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QPointer<KeyCaptureFilter> filter_;
  // The key-binding tab on show: every command's row (by id, with the state it was built
  // from), the sections in table order and the "no match" line.
  struct ShortcutRow {
    QWidget* widget = nullptr;
    std::string state;
  };
  struct ShortcutTab {
    QWidget* none = nullptr;
    std::vector<std::pair<QWidget*, std::vector<const ShortcutCommand*>>> sections;
    std::map<std::string_view, ShortcutRow> rows;
  };
  std::optional<ShortcutTab> shortcut_tab_;
  // The General tab being built in slices: its widget and the next section to build.
  struct GeneralSlices {
    QPointer<QWidget> tab;
    int next = 0;
    int text_width = 0;  // the tab's width in the body, where its texts are measured
  };
  std::optional<GeneralSlices> slices_;
  bool rebuilding_ = false;
  std::string general_state_;  // what the General tab on show was built from
  bool shown_ = true;
  bool laid_out_ = false;  // the body was laid out since it was built
  bool built_now_ = false;  // the body was built since the last idle refresh
  bool refresh_due_ = false;
};

}  // namespace tavoln::ui
