// The settings dialog's state and its changes, each put in force and saved through the host.
#include "screens/settings/settings_dialog_model.h"

#include <algorithm>

#include "components/ui/jobs.h"
#include "db/base/overloaded.h"
#include "host/host.h"
#include "store/settings_values.h"

namespace tavoln::ui {

namespace {
// Every model alive: a menu entry made or removed in one window's dialog shows in the others'.
std::vector<SettingsDialogModel*>& live_models() {
  // Built on the first call and returned by reference, so the constructor, the destructor and
  // toggle_start_menu all work on the same list.
  static std::vector<SettingsDialogModel*> models;
  return models;
}
}  // namespace

PortableEntry platform_portable_entry() {
  // No menu entry: the shell gives the real one (root view), over this copy's folders.
  return {[] { return false; },
          [] { return false; },
          [](bool) -> std::expected<void, std::string> {
            // With this entry is_portable answers false, so portable_ stays false and
            // toggle_start_menu returns before it gets here; only a direct call of set meets this
            // error.
            return std::unexpected("O atalho só vale na versão portátil.");
          },
          {}};
}

SettingsDialogModel::SettingsDialogModel(PortableEntry entry, QObject* parent)
    : QObject(parent), entry_(std::move(entry)) {
  // The destructor takes the pointer out again, which keeps the loop in toggle_start_menu from
  // reaching a destroyed model.
  live_models().push_back(this);
  read_in_force();
  check_entry();
}

SettingsDialogModel::~SettingsDialogModel() { std::erase(live_models(), this); }

void SettingsDialogModel::read_in_force() {
  const Settings in_force = settings_values().current();
  for (SettingsChoice which : {SettingsChoice::ResultRows, SettingsChoice::TableRows,
                               SettingsChoice::Timeout, SettingsChoice::Idle}) {
    // The enumerator's value is the slot in selections_, so a new choice needs a value below the
    // array's size of 5 and a place in this loop or a line of its own like Theme's.
    selections_[static_cast<std::size_t>(which)] =
        choice_index(which, setting_value(which, in_force));
  }
  // The theme mode is held by the host and not in Settings, so it is read apart from the others,
  // just as choose writes it apart.
  selections_[static_cast<std::size_t>(SettingsChoice::Theme)] =
      choice_index(SettingsChoice::Theme, static_cast<std::uint64_t>(host().theme_mode()));
  docker_ = in_force.docker;
  docker_stopped_ = in_force.docker_stopped;
}

void SettingsDialogModel::check_entry() {
  // Each question takes a number, and only the answer to the latest one counts. With questions 1
  // and 2 under way, answer 1 is dropped whenever it arrives, since entry_asked_ is already 2.
  const std::uint64_t asked = ++entry_asked_;
  // The job gets copies of the two functions, so it reads no field of the model while it runs in
  // the background.
  run_job(
      this,
      [is_portable = entry_.is_portable, exists = entry_.exists] {
        // An empty function counts as "no", and exists is asked only of a portable copy, so the
        // second value is never true without the first.
        const bool portable = is_portable && is_portable();
        return std::pair{portable, portable && exists && exists()};
      },
      [this, asked](std::pair<bool, bool> found) {
        // A later question or switch has the newer answer.
        if (asked != entry_asked_) return;
        // Makes entry_answered() true, which it is not while a newer question is open.
        entry_answered_ = asked;
        portable_ = found.first;
        portable_shortcut_ = found.second;
        emit changed();
      });
}

void SettingsDialogModel::reset() {
  read_in_force();
  active_tab_ = SettingsTab::General;
  search_.clear();
  capture_.reset();
  emit changed();
}

std::vector<ShortcutSection> SettingsDialogModel::sections() const {
  return shortcut_sections(search_, current_keybindings());
}

// --- general tab -------------------------------------------------------------------

void SettingsDialogModel::choose(SettingsChoice which, std::size_t index) {
  const ChoiceList& list = choice_list(which);
  // The list's length bounds the index: with 4 values, 3 is the last one taken and 4 returns with
  // nothing changed or signalled.
  if (index >= list.values.size()) return;
  selections_[static_cast<std::size_t>(which)] = index;
  const std::uint64_t value = list.values[index];
  if (which == SettingsChoice::Theme) {
    host().set_theme_mode(static_cast<ThemeMode>(value));
  } else {
    // Only the chosen field of the settings the host hands over is written, so the other values
    // pass through untouched.
    host().update_settings([&](Settings& s) { set_setting_value(which, value, s); });
  }
  emit changed();
}

void SettingsDialogModel::toggle_docker() {
  docker_ = !docker_;
  // The mirror is flipped first and the new value copied into the lambda, so what is saved is what
  // the dialog shows.
  host().update_settings([on = docker_](Settings& s) { s.docker = on; });
  emit changed();
}

void SettingsDialogModel::toggle_docker_stopped() {
  docker_stopped_ = !docker_stopped_;
  host().update_settings([on = docker_stopped_](Settings& s) { s.docker_stopped = on; });
  emit changed();
}

void SettingsDialogModel::toggle_start_menu() {
  // The busy flag turns away a second click until the first job has answered, so two opposite
  // changes never run at once from this model. The check of set matters because calling an empty
  // std::function throws.
  if (!portable_ || start_menu_busy_ || !entry_.set) return;
  start_menu_busy_ = true;
  // Fixed at the click: a check_entry answer that arrives during the job may change
  // portable_shortcut_, but the result is still recorded as what was asked for.
  const bool want = !portable_shortcut_;
  run_job(
      this, [set = entry_.set, want] { return set(want); },
      [this, want](const std::expected<void, std::string>& done) {
        start_menu_busy_ = false;
        if (done) {
          // This walks the live list itself, so a slot on changed must not create or destroy a
          // model here.
          for (SettingsDialogModel* m : live_models()) {
            if (m == this || !m->portable_) continue;
            // Raising both numbers together voids any check still under way and marks the state as
            // answered. With asked 3 and answered 2, both become 4, and the answer to question 3
            // is then dropped.
            m->entry_answered_ = ++m->entry_asked_;
            m->portable_shortcut_ = want;
            emit m->changed();
          }
          // A question asked before the change may read the old file.
          entry_answered_ = ++entry_asked_;
          portable_shortcut_ = want;
        } else {
          // On failure portable_shortcut_ and the question numbers keep their values, so the
          // dialog goes on showing the entry as it was.
          host().show_toast(ToastKind::Error, done.error());
        }
        // Sent on failure too, since the busy flag has changed either way.
        emit changed();
      });
}

void SettingsDialogModel::zoom(int step) {
  host().change_font_zoom(step);
  emit changed();
}

// --- frame ---------------------------------------------------------------------------

void SettingsDialogModel::set_tab(SettingsTab tab) {
  active_tab_ = tab;
  // A capture belongs to the shortcuts tab; left open, it would go on taking key presses while
  // another tab shows.
  capture_.reset();
  emit changed();
}

void SettingsDialogModel::set_search(std::string text) {
  // Unchanged text sends no signal, so views do no work for it.
  if (text == search_) return;
  search_ = std::move(text);
  emit changed();
}

void SettingsDialogModel::search_cancelled() {
  // With text in the field it takes two presses to close: the first clears the search, the second
  // finds it empty and emits dismissed.
  if (search_.empty()) {
    emit dismissed();
    return;
  }
  search_.clear();
  emit changed();
}

// --- shortcuts tab -------------------------------------------------------------------

void SettingsDialogModel::end_capture() { capture_.reset(); }

void SettingsDialogModel::start_capture(const ShortcutCommand& command) {
  // Replaces any capture under way along with its message, so at most one row is capturing. Only
  // the command's address is kept, so the command must outlive the capture.
  capture_ = KeyCapture{&command, std::nullopt, std::nullopt};
  emit changed();
}

void SettingsDialogModel::cancel_capture() {
  // end_capture emits nothing itself; the methods that call it emit changed once, when their work
  // is done.
  end_capture();
  emit changed();
}

void SettingsDialogModel::capture_keystroke(const Keystroke& pressed) {
  if (!capture_) return;
  // The command lives outside capture_, so this reference stays valid after end_capture has
  // emptied the optional, as the Add case needs.
  const ShortcutCommand& command = *capture_->command;
  // Ignore, Reject and Conflict leave the capture open for another key; End and Add close it.
  std::visit(db::Overloaded{
                 [](const capture::Ignore&) {},
                 [this](const capture::End&) { end_capture(); },
                 [this](const capture::Reject& r) {
                   // Drops the conflict of an earlier press, or the row would still offer to steal
                   // a keystroke the message no longer speaks of.
                   capture_->conflict.reset();
                   capture_->message = r.message;
                 },
                 [this](const capture::Conflict& c) {
                   capture_->message = c.message;
                   capture_->conflict = std::pair{c.keystroke, c.other};
                 },
                 [this, &command](const capture::Add& a) {
                   end_capture();
                   host().set_shortcut(command, a.keystrokes);
                 },
             },
             capture_step(command, pressed, current_keybindings()));
  emit changed();
}

void SettingsDialogModel::remove_keystroke(const ShortcutCommand& command,
                                           const std::string& keystroke) {
  // set_shortcut takes the command's whole list, so the keystrokes in force are read first and
  // passed back without this one.
  host().set_shortcut(
      command, without_keystroke(command_keystrokes(command, current_keybindings()), keystroke));
  emit changed();
}

void SettingsDialogModel::reset_shortcut(const ShortcutCommand& command) {
  end_capture();
  std::vector<std::string> defaults(command.default_keystrokes.begin(),
                                    command.default_keystrokes.end());
  host().set_shortcut(command, parse_keystrokes(defaults));
  emit changed();
}

void SettingsDialogModel::steal_keystroke() {
  // Moves the capture out, so it ends even when there is no conflict to settle, while `taken`
  // keeps the text and the pointers alive for the calls below.
  std::optional<KeyCapture> taken = std::exchange(capture_, std::nullopt);
  if (taken && taken->conflict) {
    const auto& [text, other] = *taken->conflict;
    // The other command gives the keystroke up before this one gains it, so the two never hold it
    // together. If the other has A and B and A is stolen, it is left with B, and then A goes to
    // the end of this command's list.
    host().set_shortcut(*other,
                        without_keystroke(command_keystrokes(*other, current_keybindings()), text));
    // Read again and not reused from before, as the call above has just changed the bindings.
    std::vector<std::string> mine = command_keystrokes(*taken->command, current_keybindings());
    mine.push_back(text);
    host().set_shortcut(*taken->command, mine);
  }
  emit changed();
}

void SettingsDialogModel::reset_all_shortcuts() {
  end_capture();
  // Through set_shortcut one command at a time, so the overrides are only ever changed
  // (and the keys rebound) the one way.
  for (const ShortcutCommand& command : shortcut_table()) {
    // A command without an override already has its defaults, so it needs no call to the host.
    if (!current_keybindings().contains(std::string(command.id))) continue;
    std::vector<std::string> defaults(command.default_keystrokes.begin(),
                                      command.default_keystrokes.end());
    host().set_shortcut(command, parse_keystrokes(defaults));
  }
  emit changed();
}

}  // namespace tavoln::ui
