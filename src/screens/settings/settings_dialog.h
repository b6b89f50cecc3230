// SettingsDialog: the settings dialog's view, the content of the modal frame the root view
// opens for "Configurações": header with the two tab buttons and the close button, the
// shortcuts tab's search bar, and the scrolling body of the General or the key-binding tab,
// rebuilt from its SettingsDialogModel on every change. While a capture is under way it keeps
// a KeyCaptureFilter on the application. UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include "screens/settings/settings_dialog_model.h"

class QScrollArea;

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

  // `window`: the main window whose keys a capture takes.
  explicit SettingsDialog(QWidget* window, PortableEntry entry = platform_portable_entry(),
                          QWidget* parent = nullptr);
  ~SettingsDialog() override;

  SettingsDialogModel& model() { return model_; }
  TextField* search_field() const { return search_; }
  QScrollArea* body() const { return scroll_; }
  // The keyboard focus on the dialog itself (where Escape closes it).
  void focus_self();

  QSize sizeHint() const override;

 signals:
  void dismissed();

 private:
  void redraw();
  void rebuild_body();
  QWidget* build_general();
  QWidget* build_shortcuts();
  QWidget* command_row(const ShortcutCommand& command, const KeybindingOverrides& overrides);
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
  bool rebuilding_ = false;
};

}  // namespace tavoln::ui
