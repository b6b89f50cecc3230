// The engine cards and the connection form of the home screen.
#include "screens/home/form_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/toast/toast_layer.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/flow_layout.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "db/base/text_case.h"
#include "host/host.h"
#include "screens/home/connection_form_model.h"
#include "screens/home/form_validation.h"
#include "screens/home/form_widgets.h"
#include "screens/home/home_rows.h"
#include "store/keymap.h"
#include "store/settings_values.h"

namespace tavoln::ui {
namespace {

// How long after the first paint the hidden form starts being built.
constexpr int kFormBuildDelayMs = 150;

// The entries of kFieldSpecs must stand in the order of FormField: build_form_head() uses the same
// index for the spec, the input and the enum value. A new field therefore needs an entry at the
// same position here and in form_text().
struct FieldSpec {
  std::string_view placeholder;
  bool masked;
};

// Placeholders at construction; port, user, database and name follow the form later.
constexpr std::array<FieldSpec, kFormFieldCount> kFieldSpecs = {{
    {"/caminho/para/banco.db", false},
    {"localhost", false},
    {"5432", false},
    {"postgres", false},
    {"Senha", true},
    {"mesmo nome do usuário", false},
    {"ssh.exemplo.com.br", false},
    {"22", false},
    {"Usuário do SSH", false},
    {"Senha do SSH", true},
    {"~/.ssh/id_ed25519", false},
    {"Senha da chave (opcional)", true},
    {"bastion.exemplo.com.br", false},
    {"22", false},
    {"mesmo usuário do SSH", false},
    {"60", false},
    {"Nome da conexão", false},
    {"Ex.: Trabalho, Pessoal, Clientes…", false},
    {"CA do servidor (.pem, .crt) — opcional", false},
    {"Certificado do cliente (.pem, .p12, .pfx) — opcional", false},
    {"Chave do cliente (.pem PKCS#8) — só com certificado .pem", false},
}};

// The position is the db::SslMode value: build_tls_block() casts the index of a clicked pill to
// the enum, and sync() compares the other way round. Both label lists must keep the same order and
// length, as sync() swaps one for the other by index.
constexpr std::array<std::string_view, 5> kSslLabels = {
    "Desativado", "Preferir (padrão)", "Exigir", "Verificar a CA", "Verificar CA e nome do host"};
// Redis starts with TLS off (choose_form_kind), so "(padrão)" marks that pill there.
constexpr std::array<std::string_view, 5> kRedisSslLabels = {
    "Desativado (padrão)", "Preferir", "Exigir", "Verificar a CA", "Verificar CA e nome do host"};

// Adding the children to the layout makes them children of the new widget, so they live and die
// with it. A hidden child takes neither height nor spacing, which is why hints and error lines can
// wait in a column without leaving a gap.
QWidget* column(int spacing, std::initializer_list<QWidget*> children) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* c : children) l->addWidget(c);
  return w;
}

// The layout is installed on `w` by its constructor, and a widget takes only one, so call this
// once for each widget. Stretch and alignment are left to the caller.
QHBoxLayout* row_layout(QWidget* w, int spacing) {
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  return l;
}

QLabel* wrapped_hint(const QString& text) {
  QLabel* l = hint_text(text);
  l->setWordWrap(true);
  return l;
}

bool is_server(FormKind kind) { return kind != FormKind::Sqlite; }

// The message under a row whose port cannot be used; hidden while the port is fine.
QLabel* port_error_line(const QString& id) {
  auto* l = new ThemedLabel(QString(), ThemeRole::Danger, 12);
  l->setObjectName(id);
  l->setWordWrap(true);
  l->hide();
  return l;
}

// The key bindings are read on each call, so a changed shortcut shows in the tooltip at the next
// sync().
std::string shortcut_tooltip(std::string_view label, std::string_view id) {
  return label_with_shortcut(label, id, current_keybindings());
}

}  // namespace

// Gives a reference into the form itself, so assigning to the result edits the form; the caller
// then has to call form_changed(). The table is indexed by the enum value without a range check
// and must follow the order of FormField, as kFieldSpecs does.
std::string& form_text(ConnectionForm& form, FormField field) {
  static constexpr std::array<std::string ConnectionForm::*, kFormFieldCount> kMembers = {
      &ConnectionForm::path_input,         &ConnectionForm::host_input,
      &ConnectionForm::port_input,         &ConnectionForm::user_input,
      &ConnectionForm::password_input,     &ConnectionForm::database_input,
      &ConnectionForm::ssh_host_input,     &ConnectionForm::ssh_port_input,
      &ConnectionForm::ssh_user_input,     &ConnectionForm::ssh_password_input,
      &ConnectionForm::ssh_key_file_input, &ConnectionForm::ssh_passphrase_input,
      &ConnectionForm::bastion_host_input, &ConnectionForm::bastion_port_input,
      &ConnectionForm::bastion_user_input, &ConnectionForm::keepalive_input,
      &ConnectionForm::name_input,         &ConnectionForm::category_input,
      &ConnectionForm::ca_file_input,      &ConnectionForm::client_cert_input,
      &ConnectionForm::client_key_input,
  };
  return form.*kMembers[static_cast<std::size_t>(field)];
}

// Builds only the engine cards unless the model already wants the form. The rest comes in through
// the timed steps that paintEvent() starts, or all at once through ensure_form(). The model is
// held by reference and must outlive the view.
ConnectionFormView::ConnectionFormView(ConnectionFormModel& model, FormViewHooks hooks,
                                       QWidget* parent)
    : QWidget(parent), model_(model), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("connection-form-view"));
  auto* col = new QVBoxLayout(this);
  // The side margins leave the strip in which the back button sits; sync() places that button by
  // hand at x = 0, outside the layout.
  col->setContentsMargins(kBackRoom, 0, kBackRoom, 0);
  col->setSpacing(0);
  chooser_ = build_chooser();
  col->addWidget(chooser_);
  col->addStretch(1);
  // The engine cards alone make the first frame; a form already asked for is built now.
  if (!model_.form.choosing_kind) ensure_form();
  sync();
  // Enter over a focused control presses it; elsewhere in the form it still connects.
  host().action_registry().register_on(this, "home::ConnectConnection", [this] {
    // A focused control that took the key ends the action here, so Enter on a button does not also
    // start a connect.
    if (press_focused_control(this)) return;
    // While the engine cards show there is no form to connect with, so Enter does nothing more.
    if (!model_.form.choosing_kind) model_.connect_click();
  });
}

// Lists the focusable widgets from top to bottom and chains them in that order. It touches widgets
// from each build step, so it must not run before the last one. rebuild_chips() runs it again
// because Qt puts newly created widgets at the end of the focus chain, behind the buttons.
void ConnectionFormView::order_tabs() {
  std::vector<QWidget*> order(cards_.begin(), cards_.end());
  auto add_field = [&](FormField f) {
    order.push_back(field(f)->view());
    // Only fields made by path_row() have a browse button; the other slots are null and are
    // skipped. The button follows directly after its own input.
    if (Button* b = browse_[static_cast<std::size_t>(f)]) order.push_back(b);
  };
  order.push_back(back_);
  add_field(FormField::Path);
  for (FormField f : {FormField::Host, FormField::Port, FormField::User, FormField::Password,
                      FormField::Database})
    add_field(f);
  order.insert(order.end(), ssl_pills_.begin(), ssl_pills_.end());
  for (FormField f : {FormField::CaFile, FormField::ClientCert, FormField::ClientKey}) add_field(f);
  order.push_back(ssh_switch_);
  add_field(FormField::SshHost);
  add_field(FormField::SshPort);
  order.insert(order.end(), auth_pills_.begin(), auth_pills_.end());
  for (FormField f : {FormField::SshUser, FormField::SshPassword, FormField::SshKeyFile,
                      FormField::SshPassphrase, FormField::Keepalive})
    add_field(f);
  order.push_back(bastion_row_);
  for (FormField f : {FormField::BastionHost, FormField::BastionPort, FormField::BastionUser})
    add_field(f);
  order.push_back(read_only_row_);
  add_field(FormField::Name);
  add_field(FormField::Category);
  order.insert(order.end(), chip_pills_.begin(), chip_pills_.end());
  order.insert(order.end(), swatches_.begin(), swatches_.end());
  // The casts give the list a single element type; without them the mix of ToggleRow and Button
  // pointers could not be deduced.
  for (QWidget* w : {static_cast<QWidget*>(save_passwords_row_), static_cast<QWidget*>(remove_),
                     static_cast<QWidget*>(duplicate_), static_cast<QWidget*>(create_db_),
                     static_cast<QWidget*>(test_), static_cast<QWidget*>(save_),
                     static_cast<QWidget*>(connect_)})
    order.push_back(w);
  // Each call puts the second widget right after the first, so the pairs have to be linked from
  // front to back: a-b, then b-c.
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

// `kind` is a TextInputEvent::Kind passed as an int by the connection made in build_form_head().
// Edits go from the input into the form and then to form_changed(); Enter goes out as the
// submitted() signal and leaves the form as it is.
void ConnectionFormView::on_field_event(FormField f, int kind) {
  switch (static_cast<TextInputEvent::Kind>(kind)) {
    case TextInputEvent::Kind::Changed:
    case TextInputEvent::Kind::Pasted: {
      std::string text = field(f)->text();
      std::string& stored = form_text(model_.form, f);
      // Events that bring no new text end here. This also keeps text that sync() has just copied
      // from the form from being reported back as a change.
      if (stored == text) return;
      stored = std::move(text);
      model_.form_changed();
      return;
    }
    case TextInputEvent::Kind::Submitted: emit submitted(); return;
    default: return;
  }
}

// `label_out` is for captions that change later: sync() rewrites the user and database labels when
// the engine is Redis. With a null pointer the label is simply not handed out.
QWidget* ConnectionFormView::labeled(const QString& label, QWidget* control, QLabel** label_out) {
  QLabel* l = field_label(label);
  if (label_out) *label_out = l;
  return column(8, {l, control});
}

// Puts the input of `f` beside a browse button and files the button in browse_ under the same
// index, where order_tabs() looks for it. `confirm` is passed on to the file picker hook.
QWidget* ConnectionFormView::path_row(FormField f, const QString& id, const QString& confirm) {
  auto* w = new QWidget;
  auto* row = row_layout(w, 8);
  row->addWidget(field(f), 1);
  auto* browse = new Button(id, ButtonVariant::Bordered);
  browse->set_label(QStringLiteral("Procurar…")).set_icon(Icon::Folder).set_large(true);
  browse->on_click([this, f, confirm] {
    // The hook is optional; without one the click does nothing.
    if (!hooks_.pick_file) return;
    // The picker may answer after this view is gone. The QPointer turns null when the view is
    // destroyed, and the callback then drops the path.
    QPointer<ConnectionFormView> self(this);
    hooks_.pick_file(confirm, [self, f](std::string path) {
      if (!self) return;
      // The input gets its text first because the next line moves the string away.
      self->field(f)->set_text(path);
      form_text(self->model_.form, f) = std::move(path);
      self->model_.form_changed();
    });
  });
  row->addWidget(browse);
  browse_[static_cast<std::size_t>(f)] = browse;
  return w;
}

// Makes the first page: a heading and one card for each engine. Clicking a card sets the kind in
// the model and takes the user straight to the first input of the form.
QWidget* ConnectionFormView::build_chooser() {
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("engine-chooser"));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(22);
  auto* title =
      new ThemedLabel(QStringLiteral("Nova conexão"), ThemeRole::Text, 22, QFont::DemiBold);
  auto* line =
      new ThemedLabel(QStringLiteral("Escolha o tipo de banco."), ThemeRole::SecondaryText, 13);
  auto* head = column(6, {title, line});
  col->addWidget(head);
  auto* cards = new QWidget;
  auto* row = row_layout(cards, 10);
  // focus_kind_card() uses the FormKind value as an index into cards_, so the cards must be
  // created in the order of the enum.
  for (FormKind kind : {FormKind::Sqlite, FormKind::Postgres, FormKind::Mysql, FormKind::Redis}) {
    auto* card = new EngineCard(kind);
    cards_.push_back(card);
    card->on_click([this, kind] {
      // The kind has to be set before the focus moves, as focus_first_field() reads it to choose
      // between the path and the host.
      model_.choose_kind(kind);
      focus_first_field();
    });
    row->addWidget(card, 1);
  }
  col->addWidget(cards);
  return w;
}

// Painting is what starts the background build, so a view that is never shown does not spend time
// on it. Later paints cost only the checks at the top of build_form_later().
void ConnectionFormView::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  build_form_later();
}

// Runs one build step per timer and then arms itself again. The steps are four, 150 ms apart, so
// an undisturbed build ends about 600 ms after the first paint at the earliest. form_build_due_
// keeps repeated paints from starting a second timer.
void ConnectionFormView::build_form_later() {
  if (form_built() || form_build_due_) return;
  form_build_due_ = true;
  // After the frames of the window's opening, one piece per turn of the event loop.
  QTimer::singleShot(kFormBuildDelayMs, this, [this] {
    // Cleared first, as otherwise the build_form_later() call below would return at once and the
    // build would stop after this step.
    form_build_due_ = false;
    // A click on a card may have finished the form through ensure_form() while the timer was
    // waiting.
    if (form_built()) return;
    build_form_step();
    build_form_later();
  });
}

// Finishes the form at once for callers that cannot wait. It goes on from form_steps_, so pieces
// the timer has already built are kept and not made twice.
void ConnectionFormView::ensure_form() {
  // The pieces being built reach their inputs through field() too.
  if (form_built() || building_) return;
  while (!form_built()) build_form_step();
}

// Builds the next piece and adds it below the earlier ones, so the order of the cases is also the
// order on screen. Step 0 must come first: it creates form_, its layout and the inputs that later
// steps place in their rows. There `col` is still null and is not used.
void ConnectionFormView::build_form_step() {
  auto* col = form_ ? static_cast<QVBoxLayout*>(form_->layout()) : nullptr;
  building_ = true;
  switch (form_steps_++) {
    case 0: build_form_head(); break;
    case 1:
      server_fields_ = build_server_fields();
      sqlite_fields_ = build_sqlite_fields();
      col->addWidget(server_fields_);
      col->addWidget(sqlite_fields_);
      break;
    case 2:
      ssh_card_ = build_ssh_card();
      col->addWidget(ssh_card_);
      break;
    default:
      build_form_tail();
      // Tab order and sync() reach into widgets of all four pieces, so they wait for the last one.
      // sync() then fills the new widgets from whatever the form holds by now.
      order_tabs();
      building_ = false;
      sync();
      break;
  }
  building_ = false;
}

// Creates all the inputs at once, then the hidden form with its header. The inputs get their place
// and their parent later, when the other steps add them to rows through labeled() and path_row().
void ConnectionFormView::build_form_head() {
  for (std::size_t i = 0; i < kFormFieldCount; ++i) {
    auto* f = new TextField(false);
    f->setObjectName(QStringLiteral("form-field-%1").arg(i));
    f->set_placeholder(std::string(kFieldSpecs[i].placeholder));
    if (kFieldSpecs[i].masked) {
      // The flags are set directly on the input's model, so the view is told to refresh
      // afterwards.
      f->view()->model().masked = true;
      f->view()->model().revealable = true;
      f->view()->refresh();
    }
    f->setFixedHeight(kControlHeight + 2);
    // Taken as a constant for the lambda to copy; each handler then keeps its own field whatever
    // the loop does next.
    const auto field = static_cast<FormField>(i);
    connect(f, &TextField::input_event, this, [this, field](const TextInputEvent& e) {
      on_field_event(field, static_cast<int>(e.kind));
    });
    fields_[i] = f;
  }
  auto* w = new QWidget;
  // Hidden until the model asks for it, as it comes in while the cards show.
  w->hide();
  form_ = w;
  // Index 1 lies between the chooser at 0 and the stretch added by the constructor, which moves on
  // to 2 and keeps the form at the top.
  static_cast<QVBoxLayout*>(layout())->insertWidget(1, w);
  w->setObjectName(QStringLiteral("connection-form"));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(22);

  // Header, with the back button in the margin at its left.
  auto* header = new QWidget;
  auto* hrow = row_layout(header, 10);
  // The parent is the view and not the header, so the button can stand in the left margin. The
  // price is that hiding form_ does not hide it: it starts hidden, and sync() switches it
  // separately.
  auto* back = new Button(QStringLiteral("back-to-kinds"), ButtonVariant::Ghost, this);
  back_ = back;
  back->hide();
  back->set_icon(Icon::ArrowLeft)
      .set_large(true)
      .set_tooltip(QStringLiteral("Escolher outro tipo de banco"));
  back->setFixedSize(back->sizeHint());  // outside every layout
  back->on_click([this] {
    // Only the page changes here; the click itself clears none of the inputs.
    model_.form.choosing_kind = true;
    model_.form_changed();
    emit back_to_kinds();
  });
  title_ = new ThemedLabel(QString(), ThemeRole::Text, 22, QFont::DemiBold);
  title_->setObjectName(QStringLiteral("form-title"));
  badge_ = new EngineBadge;
  auto* title_row = new QWidget;
  auto* trow = row_layout(title_row, 10);
  trow->addWidget(title_);
  trow->addWidget(badge_, 0, Qt::AlignVCenter);
  trow->addStretch(1);
  subtitle_ = new ThemedLabel(QString(), ThemeRole::SecondaryText, 13);
  subtitle_->setObjectName(QStringLiteral("form-subtitle"));
  hrow->addWidget(column(6, {title_row, subtitle_}), 1);
  col->addWidget(header);
}

// Adds what both kinds of database share, below the engine's own fields. sync() later hides the
// password option for SQLite.
void ConnectionFormView::build_form_tail() {
  auto* col = static_cast<QVBoxLayout*>(form_->layout());
  read_only_row_ = new ToggleRow(QStringLiteral("read-only"), ToggleRow::Look::Checkbox,
                                 QStringLiteral("Somente leitura"));
  // The click flips the value in the form and not the look of the row; the tick follows when
  // sync() calls set_on(). The other toggle rows work the same way.
  read_only_row_->on_click([this] {
    model_.form.read_only = !model_.form.read_only;
    model_.form_changed();
  });
  col->addWidget(read_only_row_);
  col->addWidget(build_organisation_card());
  save_passwords_row_ = new ToggleRow(QStringLiteral("save-passwords"), ToggleRow::Look::Checkbox,
                                      QStringLiteral("Salvar senhas"));
  save_passwords_row_->on_click([this] {
    model_.form.save_passwords = !model_.form.save_passwords;
    model_.form_changed();
  });
  col->addWidget(save_passwords_row_);
  col->addWidget(build_button_bar());
}

// Builds one set of rows for all server engines. The user and database captions and the Redis hint
// are kept in members because sync() adapts them to the engine.
QWidget* ConnectionFormView::build_server_fields() {
  auto* r1 = new QWidget;
  auto* l1 = row_layout(r1, 12);
  l1->addWidget(labeled(QStringLiteral("Servidor"), field(FormField::Host)), 1);
  QWidget* port = labeled(QStringLiteral("Porta"), field(FormField::Port));
  port->setFixedWidth(110);
  l1->addWidget(port);
  auto* r2 = new QWidget;
  auto* l2 = row_layout(r2, 12);
  l2->addWidget(labeled(QStringLiteral("Usuário"), field(FormField::User), &user_label_), 1);
  l2->addWidget(labeled(QStringLiteral("Senha"), field(FormField::Password)), 1);
  QWidget* db =
      labeled(QStringLiteral("Banco de dados"), field(FormField::Database), &database_label_);
  redis_hint_ = wrapped_hint(QStringLiteral(
      "O Redis tem bancos numerados (0 a 15, por padrão). Dá para trocar depois de conectar."));
  // Added to the database column after the fact, so the hint sits under that input.
  db->layout()->addWidget(redis_hint_);
  // The index ties the line to its port: 0 is the server, 1 the SSH server and 2 the bastion. The
  // `ports` table in sync() must keep the same order.
  port_errors_[0] = port_error_line(QStringLiteral("port-error"));
  QWidget* w = column(14, {column(6, {r1, port_errors_[0]}), r2, db, build_tls_block()});
  w->setObjectName(QStringLiteral("server-fields"));
  return w;
}

// Built even when a server engine is chosen, next to the server fields; sync() shows one of the
// two, so switching engines needs no rebuilding.
QWidget* ConnectionFormView::build_sqlite_fields() {
  QWidget* w =
      column(8, {field_label(QStringLiteral("Arquivo do banco")),
                 path_row(FormField::Path, QStringLiteral("browse"), QStringLiteral("Abrir banco")),
                 wrapped_hint(QStringLiteral(
                     "Dica: arraste um arquivo .db, .sqlite ou .sqlite3 para esta janela."))});
  w->setObjectName(QStringLiteral("sqlite-fields"));
  // The SQLite "Procurar…" puts the file in and moves on to the name.
  auto* browse = w->findChild<Button*>(QStringLiteral("browse"));
  browse->on_click([this] {
    if (!hooks_.pick_file) return;
    QPointer<ConnectionFormView> self(this);
    hooks_.pick_file(QStringLiteral("Abrir banco"), [self](std::string path) {
      if (!self) return;
      self->field(FormField::Path)->set_text(path);
      self->model_.form.path_input = std::move(path);
      self->model_.form_changed();
      self->focus_name();
    });
  });
  return w;
}

// Makes one pill for each TLS mode and the three certificate rows. Which pill is lit and whether
// the rows show is left to sync().
QWidget* ConnectionFormView::build_tls_block() {
  auto* pills = new QWidget;
  auto* flow = new FlowLayout(pills, 6);
  for (std::size_t i = 0; i < kSslLabels.size(); ++i) {
    auto* pill = new Pill(QStringLiteral("ssl-mode%1").arg(i), qs(kSslLabels[i]));
    pill->on_click([this, i] {
      // The pill's position is taken as the enum value, so the labels must follow db::SslMode.
      model_.form.ssl_mode = static_cast<db::SslMode>(i);
      model_.form_changed();
    });
    flow->addWidget(pill);
    ssl_pills_.push_back(pill);
  }
  auto cert = [this](FormField f, const QString& id, const QString& label) {
    return column(6, {field_label(label), path_row(f, id, QStringLiteral("Usar certificado"))});
  };
  // The three rows share one container so that sync() can hide them together when TLS is off, the
  // same case in which validation ignores their paths.
  cert_rows_ = column(
      8,
      {cert(FormField::CaFile, QStringLiteral("ssl-ca"), QStringLiteral("CA do servidor")),
       cert(FormField::ClientCert, QStringLiteral("ssl-cert"),
            QStringLiteral("Certificado do cliente")),
       cert(FormField::ClientKey, QStringLiteral("ssl-key"), QStringLiteral("Chave do cliente"))});
  return column(8, {field_label(QStringLiteral("SSL")), pills, cert_rows_});
}

// The switch stays outside ssh_fields_, since hiding the fields along with it would leave no way
// to turn the tunnel on again. The inputs for all three kinds of login are built here; sync()
// shows those of the chosen one.
QWidget* ConnectionFormView::build_ssh_card() {
  auto* card = new FormCard(QStringLiteral("ssh-card"));
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(14);
  ssh_switch_ = new ToggleRow(QStringLiteral("ssh-enabled"), ToggleRow::Look::Switch,
                              QStringLiteral("Conectar por um túnel SSH"));
  ssh_switch_->on_click([this] {
    model_.form.ssh_enabled = !model_.form.ssh_enabled;
    model_.form_changed();
  });
  col->addWidget(ssh_switch_);

  auto* r1 = new QWidget;
  auto* l1 = row_layout(r1, 12);
  l1->addWidget(labeled(QStringLiteral("Servidor SSH"), field(FormField::SshHost)), 1);
  QWidget* port = labeled(QStringLiteral("Porta"), field(FormField::SshPort));
  port->setFixedWidth(110);
  l1->addWidget(port);

  auto* pills = new QWidget;
  auto* prow = row_layout(pills, 6);
  // Listed in the order of SshAuthChoice, as the index of the clicked pill is cast to that enum
  // and sync() compares by the same number.
  const std::array<std::pair<QString, QString>, 3> auths = {{
      {QStringLiteral("ssh-auth-key"), QStringLiteral("Arquivo de chave")},
      {QStringLiteral("ssh-auth-agent"), QStringLiteral("Agente SSH")},
      {QStringLiteral("ssh-auth-password"), QStringLiteral("Usuário e senha")},
  }};
  for (std::size_t i = 0; i < auths.size(); ++i) {
    auto* pill = new Pill(auths[i].first, auths[i].second);
    pill->on_click([this, i] {
      model_.form.ssh_auth = static_cast<SshAuthChoice>(i);
      model_.form_changed();
    });
    prow->addWidget(pill);
    auth_pills_.push_back(pill);
  }
  prow->addStretch(1);
  QWidget* auth = column(8, {field_label(QStringLiteral("Autenticação")), pills});

  // The user field always comes first; the password shares its row, the key file and its
  // passphrase or the agent's hint follow below.
  auto* user_row = new QWidget;
  auto* urow = row_layout(user_row, 12);
  ssh_user_field_ = labeled(QStringLiteral("Usuário do SSH"), field(FormField::SshUser));
  urow->addWidget(ssh_user_field_, 1);
  // The whole labelled column is kept, not just the input, so hiding it takes the caption along.
  // Both columns stretch equally: they share the row half and half, and the user takes all of it
  // when the password is hidden.
  auth_password_ = labeled(QStringLiteral("Senha do SSH"), field(FormField::SshPassword));
  urow->addWidget(auth_password_, 1);
  // Key file and passphrase are one widget because they appear together, only for the key file
  // login.
  auth_key_ =
      column(14, {column(8, {field_label(QStringLiteral("Arquivo da chave privada")),
                             path_row(FormField::SshKeyFile, QStringLiteral("browse-key"),
                                      QStringLiteral("Usar chave"))}),
                  labeled(QStringLiteral("Senha da chave"), field(FormField::SshPassphrase))});
  auth_agent_ = wrapped_hint(QStringLiteral(
      "Usa as chaves carregadas no agente do OpenSSH (ssh-agent, pelo SSH_AUTH_SOCK). A chave "
      "privada não passa pelo Tavoln."));

  auto* keep = new QWidget;
  auto* krow = row_layout(keep, 12);
  QWidget* keep_field =
      labeled(QStringLiteral("Keepalive (segundos)"), field(FormField::Keepalive));
  keep_field->setFixedWidth(170);
  krow->addWidget(keep_field, 0, Qt::AlignBottom);
  QLabel* keep_hint = wrapped_hint(QStringLiteral(
      "De quanto em quanto tempo avisar o servidor que a conexão está viva (0 = nunca)."));
  // The bottom margin lifts the last line of the hint, which is aligned with the bottom of the
  // input beside it.
  keep_hint->setContentsMargins(0, 0, 0, 6);
  krow->addWidget(keep_hint, 1, Qt::AlignBottom);

  bastion_row_ = new ToggleRow(
      QStringLiteral("bastion-enabled"), ToggleRow::Look::Checkbox,
      QStringLiteral("Passar por um bastion (jump host)"),
      wrapped_hint(QStringLiteral("Uma máquina intermediária: o Tavoln entra nela primeiro e, de "
                                  "lá, no servidor SSH. Usa a mesma autenticação.")));
  bastion_row_->on_click([this] {
    model_.form.bastion_enabled = !model_.form.bastion_enabled;
    model_.form_changed();
  });
  bastion_fields_ = new QWidget;
  auto* brow = row_layout(bastion_fields_, 12);
  brow->addWidget(labeled(QStringLiteral("Bastion"), field(FormField::BastionHost)), 1);
  QWidget* bport = labeled(QStringLiteral("Porta"), field(FormField::BastionPort));
  bport->setFixedWidth(110);
  brow->addWidget(bport);
  brow->addWidget(labeled(QStringLiteral("Usuário"), field(FormField::BastionUser)), 1);

  port_errors_[1] = port_error_line(QStringLiteral("ssh-port-error"));
  port_errors_[2] = port_error_line(QStringLiteral("bastion-port-error"));
  // The bastion message sits next to bastion_fields_ and not inside, so sync() sets its visibility
  // itself. With the bastion off port_input_errors() leaves that message empty, and the line hides
  // with the fields.
  ssh_fields_ =
      column(14, {column(6, {r1, port_errors_[1]}), auth, user_row, auth_key_, auth_agent_, keep,
                  bastion_row_, column(6, {bastion_fields_, port_errors_[2]})});
  ssh_fields_->setObjectName(QStringLiteral("ssh-fields"));
  col->addWidget(ssh_fields_);
  return card;
}

// Holds the name, category and colour. The strip of category chips starts empty and is filled by
// rebuild_chips() on the first full sync().
QWidget* ConnectionFormView::build_organisation_card() {
  auto* card = new FormCard(QStringLiteral("organisation-card"));
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(14);
  org_hint_ = wrapped_hint(QStringLiteral(
      "Opcional. Com nome, cor ou categoria, a conexão fica salva na barra lateral."));
  col->addWidget(column(
      2, {new ThemedLabel(QStringLiteral("Organização"), ThemeRole::Text, 13, QFont::DemiBold),
          org_hint_}));
  auto* names = new QWidget;
  auto* nrow = row_layout(names, 12);
  nrow->addWidget(labeled(QStringLiteral("Nome"), field(FormField::Name)), 1);
  nrow->addWidget(labeled(QStringLiteral("Categoria"), field(FormField::Category)), 1);
  col->addWidget(names);
  chips_ = new QWidget;
  chips_->setObjectName(QStringLiteral("category-chips"));
  chips_layout_ = new FlowLayout(chips_, 6);
  col->addWidget(chips_);
  auto* swatches = new QWidget;
  auto* srow = row_layout(swatches, 6);
  // The number is cast to ConnectionColor, so swatches 0 to 8 stand for the first nine values of
  // that enum, in order.
  for (int i = 0; i < 9; ++i) {
    auto* s = new ColorSwatch(static_cast<ConnectionColor>(i));
    s->on_click([this, i] {
      model_.form.color = static_cast<ConnectionColor>(i);
      model_.form_changed();
    });
    srow->addWidget(s);
    swatches_.push_back(s);
  }
  srow->addStretch(1);
  col->addWidget(column(8, {field_label(QStringLiteral("Cor")), swatches}));
  return card;
}

namespace {

// A row with a 1 px rule along its top.
class RuledRow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), color(ThemeRole::Border));
  }
};

}  // namespace

// Puts the actions on the connection itself at the left and those that reach the server, or save,
// at the right, with a stretch between. All the buttons are made once; sync() decides which show
// and what they say.
QWidget* ConnectionFormView::build_button_bar() {
  auto* bar = new RuledRow;
  bar->setObjectName(QStringLiteral("form-buttons"));
  auto* row = row_layout(bar, 4);
  // Replaces the zero margins of row_layout(): 18 px at the top keep the buttons clear of the rule
  // painted along the upper edge.
  row->setContentsMargins(0, 18, 0, 0);
  remove_ = new Button(QStringLiteral("remove-connection"), ButtonVariant::Ghost);
  remove_->set_label(QStringLiteral("Remover…"))
      .set_icon(Icon::Trash)
      .set_large(true)
      .set_text_role(ThemeRole::Danger)
      .set_tooltip(QStringLiteral("Tira da barra lateral (o banco em si não é apagado)"));
  remove_->on_click([this] {
    // The button shows only while a saved connection is edited, but the id is an optional, so it
    // is tested before it is read.
    if (model_.form.editing_id && hooks_.remove) hooks_.remove(*model_.form.editing_id);
  });
  duplicate_ = new Button(QStringLiteral("duplicate-connection"), ButtonVariant::Ghost);
  duplicate_->set_label(QStringLiteral("Duplicar"))
      .set_icon(Icon::Copy)
      .set_large(true)
      .set_tooltip(QStringLiteral("Cria uma cópia desta conexão para editar"));
  duplicate_->on_click([this] {
    if (model_.form.editing_id) model_.duplicate_click(*model_.form.editing_id);
  });
  create_db_ = new Button(QStringLiteral("create-db"), ButtonVariant::Ghost);
  create_db_->set_label(QStringLiteral("Criar novo banco…"))
      .set_icon(Icon::FilePlus)
      .set_large(true);
  create_db_->on_click([this] {
    if (hooks_.new_database) hooks_.new_database();
  });
  row->addWidget(remove_);
  row->addWidget(duplicate_);
  row->addWidget(create_db_);
  row->addStretch(1);
  busy_ = new LoadingDots(QStringLiteral("connecting"));
  row->addWidget(busy_);
  row->addSpacing(6);
  cancel_ = new Button(QStringLiteral("cancel-connect"), ButtonVariant::Ghost);
  cancel_->set_label(QStringLiteral("Cancelar"))
      .set_large(true)
      .set_tooltip(QStringLiteral("Para de esperar pelo servidor e libera o formulário"));
  cancel_->on_click([this] { model_.cancel_click(); });
  row->addWidget(cancel_);
  row->addSpacing(6);
  test_ = new Button(QStringLiteral("test-connection"), ButtonVariant::Bordered);
  // No label is given here, nor for the connect button: both change while a command runs, so
  // sync() sets them.
  test_->set_icon(Icon::Check).set_large(true);
  test_->on_click([this] { model_.test_connection_click(); });
  save_ = new Button(QStringLiteral("save-connection"), ButtonVariant::Bordered);
  save_->set_label(QStringLiteral("Salvar")).set_icon(Icon::Save).set_large(true);
  save_->on_click([this] { model_.save_connection_click(); });
  connect_ = new Button(QStringLiteral("connect"), ButtonVariant::Accent);
  connect_->set_large(true).set_tooltip(QStringLiteral("Conectar (Enter)"));
  connect_->on_click([this] { model_.connect_click(); });
  row->addWidget(test_);
  row->addSpacing(6);
  row->addWidget(save_);
  row->addSpacing(6);
  row->addWidget(connect_);
  keep_toasts_above(bar);
  return bar;
}

// Brings the category chips in line with the categories hook; without a hook there are none. The
// pills are replaced only when the list has changed, so an ordinary sync() just updates which one
// is lit. It must run on a finished form, since a new list also leads to order_tabs().
void ConnectionFormView::rebuild_chips() {
  std::vector<std::string> categories =
      hooks_.categories ? hooks_.categories() : std::vector<std::string>{};
  if (categories != chip_categories_) {
    // Deletion waits for the event loop, so a pill is not destroyed while its own click handler
    // may still be running.
    for (Pill* p : chip_pills_) p->deleteLater();
    chip_pills_.clear();
    chip_categories_ = categories;
    for (std::size_t i = 0; i < categories.size(); ++i) {
      auto* pill = new Pill(QStringLiteral("category-chip%1").arg(i), qs(categories[i]));
      pill->on_click([this, i] {
        // A replaced pill can outlive the list it was made for: index 4 means nothing once the
        // list has shrunk to three categories.
        if (i >= chip_categories_.size()) return;
        // A click on the lit chip clears the category, and a click on any other fills it in, so
        // the chips work as toggles.
        const bool selected = chip_pills_[i]->selected();
        std::string text = selected ? std::string() : chip_categories_[i];
        field(FormField::Category)->set_text(text);
        model_.form.category_input = std::move(text);
        model_.form_changed();
      });
      chips_layout_->addWidget(pill);
      chip_pills_.push_back(pill);
    }
    order_tabs();
  }
  // Case is ignored on both sides: typing "trabalho" lights the chip "Trabalho". The text must
  // otherwise match in full, so "trab" lights nothing.
  const std::string current = db::unicode_lower(model_.form.category_input);
  for (std::size_t i = 0; i < chip_pills_.size(); ++i)
    chip_pills_[i]->set_selected(db::unicode_lower(chip_categories_[i]) == current);
  chips_->setVisible(!chip_pills_.empty());
}

// Copies the state of the model into the widgets and writes nothing back to the form. Click
// handlers change the form and leave the display to this method, so anything new that depends on
// the form should be set here. Until the form is built only the chooser is updated.
void ConnectionFormView::sync() {
  const ConnectionForm& form = model_.form;
  if (!form_built()) {
    chooser_->setVisible(form.choosing_kind);
    // The rest is brought in line once the form is built.
    if (form.choosing_kind) return;
    // The form was asked for before the timed build had finished. The last build step runs a
    // sync() of its own; this call then goes through the same state once more.
    ensure_form();
  }
  const FormKind kind = form.kind;
  const bool server = is_server(kind);
  chooser_->setVisible(form.choosing_kind);
  back_->setVisible(!form.choosing_kind);
  // The button is in no layout, so its place in the left margin is set here, and raise() keeps it
  // above the form beside it.
  back_->move(0, 1);
  back_->raise();
  form_->setVisible(!form.choosing_kind);

  for (std::size_t i = 0; i < kFormFieldCount; ++i) {
    const std::string& text = form_text(model_.form, static_cast<FormField>(i));
    // Compared first so that the input being typed in, whose text is already in the form, is left
    // alone. Only text changed from elsewhere, such as a loaded connection, is put in.
    if (fields_[i]->text() != text) fields_[i]->set_text(text);
  }
  field(FormField::Port)->set_placeholder(std::string(form.placeholders.port));
  field(FormField::User)->set_placeholder(std::string(form.placeholders.user));
  field(FormField::Database)->set_placeholder(std::string(form.placeholders.database));
  field(FormField::Name)->set_placeholder(form.name_placeholder);

  const bool editing = form.editing_id.has_value();
  title_->setText(editing ? QStringLiteral("Editar conexão") : QStringLiteral("Nova conexão"));
  subtitle_->setText(editing  ? QStringLiteral("Altere o que quiser e salve, ou conecte direto.")
                     : server ? QStringLiteral("Informe onde está o servidor.")
                              : QStringLiteral("Informe onde está o arquivo do banco."));
  badge_->set_kind(kind);

  server_fields_->setVisible(server);
  sqlite_fields_->setVisible(!server);
  const bool redis = kind == FormKind::Redis;
  user_label_->setText(redis ? QStringLiteral("Usuário (ACL, opcional)")
                             : QStringLiteral("Usuário"));
  database_label_->setText(redis ? QStringLiteral("Banco (número)")
                                 : QStringLiteral("Banco de dados"));
  redis_hint_->setVisible(redis);
  for (std::size_t i = 0; i < ssl_pills_.size(); ++i) {
    // The labels change with the engine but the positions do not, so the pill at index i stands
    // for the same mode in both lists.
    ssl_pills_[i]->set_label(qs(redis ? kRedisSslLabels[i] : kSslLabels[i]));
    ssl_pills_[i]->set_selected(static_cast<std::size_t>(form.ssl_mode) == i);
  }
  cert_rows_->setVisible(form.ssl_mode != db::SslMode::Disable);

  ssh_card_->setVisible(server);
  ssh_switch_->set_on(form.ssh_enabled);
  ssh_fields_->setVisible(form.ssh_enabled);
  for (std::size_t i = 0; i < auth_pills_.size(); ++i)
    auth_pills_[i]->set_selected(static_cast<std::size_t>(form.ssh_auth) == i);
  auth_password_->setVisible(form.ssh_auth == SshAuthChoice::Password);
  auth_key_->setVisible(form.ssh_auth == SshAuthChoice::KeyFile);
  auth_agent_->setVisible(form.ssh_auth == SshAuthChoice::Agent);
  bastion_row_->set_on(form.bastion_enabled);
  bastion_fields_->setVisible(form.bastion_enabled);
  // Ports not in use come back with an empty message: all three for SQLite, the SSH and bastion
  // ones with the tunnel off. The loop below therefore also clears marks left from an earlier
  // state.
  const PortInputErrors port_errors = port_input_errors(form);
  const std::array<std::pair<FormField, const std::string*>, 3> ports = {{
      {FormField::Port, &port_errors.server},
      {FormField::SshPort, &port_errors.ssh},
      {FormField::BastionPort, &port_errors.bastion},
  }};
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const std::string& error = *ports[i].second;
    field(ports[i].first)->set_invalid(!error.empty());
    port_errors_[i]->setText(qs(error));
    port_errors_[i]->setVisible(!error.empty());
  }

  read_only_row_->set_on(form.read_only);
  org_hint_->setVisible(!editing);
  rebuild_chips();
  for (ColorSwatch* s : swatches_) s->set_state(s->color_index() == form.color, kind);
  // SQLite has no password to save, so the row is shown for server engines only.
  save_passwords_row_->setVisible(server);
  save_passwords_row_->set_on(form.save_passwords);

  remove_->setVisible(editing);
  duplicate_->setVisible(editing);
  // While a Test or connect runs, Cancelar and the longer labels need the row: Remover and
  // Duplicar keep their icons and tooltips, not their labels, so no label is cut.
  const bool busy = model_.connecting || model_.testing;
  remove_->set_label(busy ? QString() : QStringLiteral("Remover…"));
  duplicate_->set_label(busy ? QString() : QStringLiteral("Duplicar"));
  // Offered only for a new SQLite connection, where there may be no file to open yet.
  create_db_->setVisible(!editing && !server);
  // A button that goes grey while its command runs keeps the focus (a disabled one would hand
  // it on, scrolling the form to wherever it lands), and a late end moves nothing.
  create_db_->set_busy(model_.connecting);
  busy_->setVisible(model_.connecting || model_.testing);
  cancel_->setVisible(model_.connecting || model_.testing);
  test_->set_label(model_.testing ? QStringLiteral("Testando…") : QStringLiteral("Testar"));
  // A running test or connect blocks another test, whereas Salvar and Conectar below are greyed
  // only by a connect. Both stay available while a test runs.
  test_->set_busy(model_.connecting || model_.testing);
  test_->set_tooltip(
      qs(shortcut_tooltip(server ? "Confere se o servidor aceita a conexão, sem abrir o banco"
                                 : "Confere se o arquivo abre como banco SQLite, sem conectar",
                          "test-connection")));
  save_->set_busy(model_.connecting);
  save_->set_tooltip(qs(shortcut_tooltip("Salvar conexão", "save-connection")));
  connect_->set_label(model_.connecting ? QStringLiteral("Conectando…")
                                        : QStringLiteral("Conectar"));
  connect_->set_busy(model_.connecting);
}

// The form must exist before it can take the focus, and a card may be clicked before the timed
// build is done, so any steps left are run first. SQLite starts at the path, the server engines at
// the host.
void ConnectionFormView::focus_first_field() {
  ensure_form();
  field(model_.form.kind == FormKind::Sqlite ? FormField::Path : FormField::Host)->focus();
}

void ConnectionFormView::focus_name() { field(FormField::Name)->focus(); }

// Returns the focus to the card of the current engine. It relies on build_chooser() having made
// the cards in the order of FormKind, and works before the form is built because the cards are
// made in the constructor.
void ConnectionFormView::focus_kind_card() {
  cards_[static_cast<std::size_t>(model_.form.kind)]->setFocus(Qt::OtherFocusReason);
}

void ConnectionFormView::focus_password() { field(FormField::Password)->focus(); }

}  // namespace tavoln::ui
