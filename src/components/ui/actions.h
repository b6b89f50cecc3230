// Named actions ("app::Quit", "data_grid::MoveUp"), key contexts and key dispatch.
// A widget names its key context ("QueryView", "TextInput"); a key press is resolved
// against the bindings of the contexts from the focused widget outward, innermost first,
// then the bindings without a context; the action then goes to the nearest widget that
// handles it, else to the global handler. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QKeySequence>
#include <QObject>

class QWidget;

namespace tavoln::ui {

// The key context a widget declares ("" when none).
void set_key_context(QWidget* widget, std::string_view context);
std::string key_context(const QWidget* widget);

class ActionRegistry : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void()>;

  struct Binding {
    QKeySequence keys;
    std::string action;
    std::string context;  // "" binds in every context
  };

  // Handler used when no widget between the focus and the window handles the action.
  void register_global(const std::string& action, Handler handler);
  // Handler of one widget (a root view answering app::Quit before the global one).
  // Dropped with the widget.
  void register_on(QWidget* widget, const std::string& action, Handler handler);

  // Replaces the binding table; later entries win over earlier ones for the same
  // keystroke and context (user overrides come after the defaults).
  void set_bindings(std::vector<Binding> bindings);
  const std::vector<Binding>& bindings() const { return bindings_; }

  // The action a keystroke means with `focus` focused, or "" when none.
  std::string resolve(const QWidget* focus, const QKeySequence& keys) const;
  // Runs `action` from `focus` outward; false when nothing handles it.
  bool trigger(QWidget* focus, const std::string& action);
  // resolve + trigger; true when the keystroke was consumed.
  bool dispatch(QWidget* focus, const QKeySequence& keys);

  // Catches key presses application-wide (before Qt's Tab focus chain) and dispatches them.
  void install_on_application();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const Binding* find(const QKeySequence& keys, std::string_view context) const;

  std::vector<Binding> bindings_;
  std::map<std::string, Handler, std::less<>> global_;
  std::unordered_map<const QObject*, std::map<std::string, Handler, std::less<>>> per_widget_;
};

}  // namespace tavoln::ui
