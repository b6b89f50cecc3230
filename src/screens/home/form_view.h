// The home screen's main area: the engine cards while the form chooses its engine, then the
// connection form of that engine with its SSH, TLS and organisation sections and its button
// bar. The view draws the model's ConnectionForm (connection_form_model.h): its twenty-one
// fields write their texts back on every change, and `sync` brings every control in line
// with the model after any change. Commands the form cannot carry out itself (file choosers,
// removal, a new database) go to the home screen through FormViewHooks. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "screens/home/connection_form.h"

class QLabel;
class QVBoxLayout;

namespace tavoln::ui {

class Button;
class ConnectionFormModel;
class ColorSwatch;
class EngineBadge;
class EngineCard;
class FlowLayout;
class Pill;
class TextField;
class ToggleRow;
class LoadingDots;

// The twenty-one inputs, in the form's order.
enum class FormField : std::uint8_t {
  Path,
  Host,
  Port,
  User,
  Password,
  Database,
  SshHost,
  SshPort,
  SshUser,
  SshPassword,
  SshKeyFile,
  SshPassphrase,
  BastionHost,
  BastionPort,
  BastionUser,
  Keepalive,
  Name,
  Category,
  CaFile,
  ClientCert,
  ClientKey,
};
inline constexpr std::size_t kFormFieldCount = 21;

std::string& form_text(ConnectionForm& form, FormField field);

struct FormViewHooks {
  // Asks for one existing file, then runs `chosen` with its path.
  std::function<void(const QString& confirm_label, std::function<void(std::string)> chosen)>
      pick_file;
  std::function<void()> new_database;
  std::function<void(std::uint64_t id)> remove;
  // The categories the chips offer, in the sidebar's order.
  std::function<std::vector<std::string>()> categories;
};

class ConnectionFormView : public QWidget {
  Q_OBJECT
 public:
  ConnectionFormView(ConnectionFormModel& model, FormViewHooks hooks, QWidget* parent = nullptr);

  // Builds the form first when it waits still.
  TextField* field(FormField f) {
    ensure_form();
    return fields_[static_cast<std::size_t>(f)];
  }
  // Brings every control in line with the model.
  void sync();
  // The input that takes the focus once an engine is picked.
  void focus_first_field();
  void focus_name();
  // The engine card of the form's engine (back from the form).
  void focus_kind_card();
  // After a connect the server refused for want of a password.
  void focus_password();
  // Room on each side of the 600 px column; the back button hangs in the left one.
  static constexpr int kBackRoom = 40;
  Button* back_button() {
    ensure_form();
    return back_;
  }
  // The form behind the engine cards is built after the first paint, piece by piece.
  bool form_built() const { return form_steps_ == kFormSteps; }

 signals:
  // Enter in any input.
  void submitted();
  // The back button: the engine cards again, the form's values kept.
  void back_to_kinds();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static constexpr int kFormSteps = 4;
  // Builds the next piece of the form; the last one brings it in line with the model.
  void build_form_step();
  void build_form_later();
  void ensure_form();
  QWidget* build_chooser();
  void build_form_head();
  void build_form_tail();
  QWidget* build_server_fields();
  QWidget* build_sqlite_fields();
  QWidget* build_tls_block();
  QWidget* build_ssh_card();
  QWidget* build_organisation_card();
  QWidget* build_button_bar();
  QWidget* labeled(const QString& label, QWidget* control, QLabel** label_out = nullptr);
  QWidget* path_row(FormField f, const QString& id, const QString& confirm_label);
  void rebuild_chips();
  // The Tab order of every control, in reading order.
  void order_tabs();
  void on_field_event(FormField f, int kind);

  ConnectionFormModel& model_;
  FormViewHooks hooks_;
  std::array<TextField*, kFormFieldCount> fields_{};
  std::array<Button*, kFormFieldCount> browse_{};  // "Procurar…" of the path inputs
  std::vector<EngineCard*> cards_;

  Button* back_ = nullptr;
  QWidget* chooser_ = nullptr;
  QWidget* form_ = nullptr;
  int form_steps_ = 0;
  bool form_build_due_ = false;
  bool building_ = false;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  EngineBadge* badge_ = nullptr;
  QWidget* server_fields_ = nullptr;
  QWidget* sqlite_fields_ = nullptr;
  QLabel* user_label_ = nullptr;
  QLabel* database_label_ = nullptr;
  QWidget* redis_hint_ = nullptr;
  std::vector<Pill*> ssl_pills_;
  QWidget* cert_rows_ = nullptr;
  QWidget* ssh_card_ = nullptr;
  ToggleRow* ssh_switch_ = nullptr;
  QWidget* ssh_fields_ = nullptr;
  std::vector<Pill*> auth_pills_;
  QWidget* auth_key_ = nullptr;
  QWidget* auth_agent_ = nullptr;
  QWidget* auth_password_ = nullptr;
  QVBoxLayout* auth_key_user_slot_ = nullptr;
  QVBoxLayout* auth_agent_user_slot_ = nullptr;
  QVBoxLayout* auth_password_user_slot_ = nullptr;
  QWidget* ssh_user_field_ = nullptr;
  ToggleRow* bastion_row_ = nullptr;
  QWidget* bastion_fields_ = nullptr;
  // Under the server's, the SSH server's and the bastion's port.
  std::array<QLabel*, 3> port_errors_{};
  ToggleRow* read_only_row_ = nullptr;
  QWidget* org_hint_ = nullptr;
  QWidget* chips_ = nullptr;
  FlowLayout* chips_layout_ = nullptr;
  std::vector<Pill*> chip_pills_;
  std::vector<std::string> chip_categories_;
  std::vector<ColorSwatch*> swatches_;
  ToggleRow* save_passwords_row_ = nullptr;
  Button* remove_ = nullptr;
  Button* duplicate_ = nullptr;
  Button* create_db_ = nullptr;
  LoadingDots* busy_ = nullptr;
  Button* cancel_ = nullptr;  // shown while a Test or Connect runs
  Button* test_ = nullptr;
  Button* save_ = nullptr;
  Button* connect_ = nullptr;
};

}  // namespace tavoln::ui
