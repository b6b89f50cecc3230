// SettingsDialogModel: the settings dialog's state without widgets (active tab, search text,
// the dropdowns' selections, the Docker mirrors, the portable copy's menu entry and the
// key-binding capture) and every change it makes, each put in force and saved at once through
// the host (update_settings, set_theme_mode, change_font_zoom, set_shortcut). Owned by the
// SettingsDialog view; UI thread only, except the menu-entry calls, which run in jobs.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

#include "screens/settings/settings_choices.h"
#include "screens/settings/shortcut_rules.h"
#include "store/keymap.h"

namespace tavoln::ui {

enum class SettingsTab : std::uint8_t { General = 0, Shortcuts = 1 };

// A capture under way: the command whose new keystroke is awaited, the message under its row
// and, with a conflict, the pressed keystroke and the command that holds it.
struct KeyCapture {
  const ShortcutCommand* command = nullptr;
  std::optional<std::string> message;
  std::optional<std::pair<std::string, const ShortcutCommand*>> conflict;
};

// The portable copy's entry in the desktop's application menu, as the platform layer gives
// it. The calls touch files, so the model runs them on the background executor.
struct PortableEntry {
  std::function<bool()> is_portable;
  std::function<bool()> exists;
  std::function<std::expected<void, std::string>(bool create)> set;
  // Opens the installed package's download page; none when the copy knows no such page.
  std::function<void()> open_installer;
};
// An entry that is never offered (a copy that is not portable); the root view gives the
// desktop's own.
PortableEntry platform_portable_entry();

class SettingsDialogModel : public QObject {
  Q_OBJECT
 public:
  // Reads the values in force (after their lower bounds) and the theme mode; asks the
  // platform in the background whether this is a portable copy with its menu entry.
  explicit SettingsDialogModel(PortableEntry entry = platform_portable_entry(),
                               QObject* parent = nullptr);
  ~SettingsDialogModel() override;

  SettingsTab active_tab() const { return active_tab_; }
  const std::string& search() const { return search_; }
  std::optional<std::size_t> selection(SettingsChoice which) const {
    return selections_[static_cast<std::size_t>(which)];
  }
  bool docker() const { return docker_; }
  bool docker_stopped() const { return docker_stopped_; }
  // Known once the background check answered; false until then.
  bool portable() const { return portable_; }
  bool portable_shortcut() const { return portable_shortcut_; }
  const std::optional<KeyCapture>& capture() const { return capture_; }
  bool capturing(const ShortcutCommand& command) const {
    return capture_ && capture_->command->id == command.id;
  }

  // What the shortcuts tab lists for the current search.
  std::vector<ShortcutSection> sections() const;

  // --- general tab
  // A dropdown's new choice; an index outside its list does nothing.
  void choose(SettingsChoice which, std::size_t index);
  void toggle_docker();
  void toggle_docker_stopped();
  // Creates or deletes the menu entry; a failure is told in an error toast.
  void toggle_start_menu();
  // The note's button: the installed package's download page.
  bool can_open_installer() const { return static_cast<bool>(entry_.open_installer); }
  void open_installer() {
    if (entry_.open_installer) entry_.open_installer();
  }
  // +1, -1, or 0 for the default size.
  void zoom(int step);

  // --- frame
  void set_tab(SettingsTab tab);
  void set_search(std::string text);
  // Escape the search field did not use: clears the text, or closes the dialog when empty.
  void search_cancelled();
  void dismiss() { emit dismissed(); }
  // Back to what a new model holds: the values in force, the General tab, no search and no
  // capture. The menu entry's last answer stays until check_entry's comes.
  void reset();
  // Asks the platform again, in the background, about the portable copy and its menu entry.
  void check_entry();
  // The latest question about the menu entry was answered.
  bool entry_answered() const { return entry_answered_ == entry_asked_; }

  // --- shortcuts tab
  void start_capture(const ShortcutCommand& command);
  void cancel_capture();
  // A key press of the dialog's window while a capture is under way.
  void capture_keystroke(const Keystroke& pressed);
  void remove_keystroke(const ShortcutCommand& command, const std::string& keystroke);
  void reset_shortcut(const ShortcutCommand& command);
  // "Usar aqui": the conflicting keystroke leaves the other command and joins this one.
  void steal_keystroke();
  void reset_all_shortcuts();

 signals:
  void changed();
  // The dialog asks to be closed.
  void dismissed();

 private:
  void end_capture();
  void read_in_force();

  PortableEntry entry_;
  SettingsTab active_tab_ = SettingsTab::General;
  std::string search_;
  std::array<std::optional<std::size_t>, 5> selections_{};
  bool docker_ = false;
  bool docker_stopped_ = false;
  bool portable_ = false;
  bool portable_shortcut_ = false;
  bool start_menu_busy_ = false;
  std::uint64_t entry_asked_ = 0;  // the latest question about the menu entry
  std::uint64_t entry_answered_ = 0;
  std::optional<KeyCapture> capture_;
};

}  // namespace tavoln::ui
