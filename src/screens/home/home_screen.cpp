// The home screen: layout, commands, row menu, removal confirmation and the Docker loop.
#include "screens/home/home_screen.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "components/menu/menu.h"
#include "components/ui/actions.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/jobs.h"
#include "components/ui/modal.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "host/host.h"
#include "platform/reveal_file.h"
#include "screens/home/form_validation.h"
#include "screens/home/form_view.h"
#include "screens/home/home_rows.h"
#include "store/identity.h"
#include "store/settings_values.h"
#include "tabs/file_choosers.h"

namespace tavoln::ui {
// Ties the sidebar, the connection form and the shared store together. Input reaches model_, the
// model answers with signals, and the sidebar is redrawn through schedule_sidebar instead of being
// patched in place; a store change goes round by way of the host. The row menu, the removal
// question and the Docker jobs end later than the call that starts them, so their handlers hold
// copies and either a QPointer to the screen or the screen as the job's context. Members such as
// menu_target_, confirm_remove_id_ and docker_scanning_ say what is under way in between.
QScrollArea* home_scroll_area(const QString& id, QWidget* content) {
  auto* area = new QScrollArea;
  area->setObjectName(id);
  area->setFrameShape(QFrame::NoFrame);
  // The content takes the viewport's width, which is why the horizontal scroll bar can stay off.
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidget(content);
  // The screen paints the backgrounds; setWidget turned the content's own fill on.
  area->setAutoFillBackground(false);
  area->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  // A Tab stop (arrows and Page keys scroll it): it shows the focus as every control does.
  ring_when_focused(area);
  return area;
}

namespace {

// The danger-tinted round badge of the removal question.
class DangerBadge : public QWidget {
 public:
  DangerBadge() { setFixedSize(36, 36); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color(ThemeRole::DangerSoft));
    p.drawEllipse(QRectF(rect()));
    // The icon is centred: (36 - 17) / 2 = 9.5 on each side.
    paint_icon(p, QRectF(9.5, 9.5, 17, 17), Icon::Trash, 17, color(ThemeRole::Danger));
  }
};

}  // namespace

// The order matters towards the end: the model's signals are connected before move_old_secrets and
// the first Docker tick run, so whatever those report already has a listener.
HomeScreen::HomeScreen(ConnectionStore& store, QWidget* parent)
    : RootScreen(parent), store_(store), model_(store, this) {
  setObjectName(QStringLiteral("home-screen"));
  setFocusPolicy(Qt::StrongFocus);
  set_key_context(this, "Home");
  ring_when_focused(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* sidebar = new QWidget;
  sidebar->setObjectName(QStringLiteral("home-sidebar"));
  sidebar->setFixedWidth(kSidebarWidth);
  build_sidebar_frame(sidebar);
  row->addWidget(sidebar);

  FormViewHooks hooks;
  // The hooks and the file choosers' callbacks may run after the screen is gone. They hold a
  // QPointer and test it at each entry, the inner callback again, because time passes while the
  // chooser is open.
  QPointer<HomeScreen> self(this);
  hooks.pick_file = [self](const QString& label, std::function<void(std::string)> chosen) {
    if (self) pick_one_file(self, label, std::move(chosen));
  };
  hooks.new_database = [self] {
    if (!self) return;
    pick_new_file(self, documents_folder(), QStringLiteral("novo-banco.db"),
                  [self](const std::string& path) {
                    if (!self) return;
                    // The form is brought in line with the new file before connecting, so that it
                    // shows the path being opened, and as writable: a new database opened
                    // read-only could not be filled.
                    ConnectionForm& form = self->model_.form;
                    form.path_input = path;
                    form.read_only = false;
                    self->model_.form_changed();
                    db::SqliteTarget target{path, false};
                    self->model_.connect_target(target, true);
                  });
  };
  hooks.remove = [self](std::uint64_t id) {
    if (self) self->ask_remove_connection(id);
  };
  hooks.categories = [self] {
    return self ? sidebar_categories(self->store_) : std::vector<std::string>{};
  };
  form_view_ = new ConnectionFormView(model_, std::move(hooks));
  auto* content = new QWidget;
  auto* pad = new QHBoxLayout(content);
  // The form view keeps kBackRoom free on either side of its content. The margins shrink by that
  // much and the maximum width grows by twice as much, so the visible part still starts 48 from
  // the edge and is at most 600 wide. Were kBackRoom 20, the margin would be 28 and the maximum
  // 640.
  pad->setContentsMargins(48 - ConnectionFormView::kBackRoom, 56,
                          48 - ConnectionFormView::kBackRoom, 48);
  pad->addStretch(1);
  form_view_->setMaximumWidth(600 + 2 * ConnectionFormView::kBackRoom);
  form_view_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The stretch of 100 against 1 and 1 gives the form nearly the whole width until it reaches its
  // maximum; what is left over is then split evenly and centres it.
  pad->addWidget(form_view_, 100);
  pad->addStretch(1);
  main_ = home_scroll_area(QStringLiteral("home-main"), content);
  row->addWidget(main_, 1);
  // The card of the engine just left takes the focus from the button that hides.
  connect(form_view_, &ConnectionFormView::back_to_kinds, this,
          [this] { form_view_->focus_kind_card(); });

  // With `this` as the context object, Qt drops these connections when the screen is destroyed, so
  // the lambdas may capture it plainly.
  connect(&model_, &ConnectionFormModel::changed, this, [this] { sync_form(); });
  connect(&model_, &ConnectionFormModel::store_changed, this, [this] { store_changed(); });
  connect(&model_, &ConnectionFormModel::toast, this,
          [](ToastKind kind, const std::string& text) { host().show_toast(kind, text); });
  connect(&model_, &ConnectionFormModel::connection_opened, this,
          [this](std::shared_ptr<db::OpenedConnection> c, std::optional<std::uint64_t> saved_id) {
            emit connection_opened(std::move(c), saved_id);
          });
  connect(&model_, &ConnectionFormModel::form_loaded, this, [this] { form_view_->focus_name(); });
  connect(&model_, &ConnectionFormModel::password_wanted, this,
          [this] { form_view_->focus_password(); });
  connect(form_view_, &ConnectionFormView::submitted, this, [this] { model_.connect_click(); });
  connect(&host(), &Host::connections_changed, this, [this] { schedule_sidebar(); });
  register_actions();
  // Keyring entries of older versions move before this run's commands touch the keyring.
  model_.move_old_secrets();

  docker_timer_ = new QTimer(this);
  // The tick only sets how often docker_tick looks at the setting and the clock; kDockerRescan
  // decides when a scan is due.
  docker_timer_->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kDockerTick));
  connect(docker_timer_, &QTimer::timeout, this, [this] { docker_tick(); });
  docker_timer_->start();
  // The first scan starts before the first build, which then shows it under way: a scan
  // started after would build the whole sidebar again before the window's first paint.
  docker_tick();
  rebuild_sidebar();
}

HomeScreen::~HomeScreen() {
  // Cleared first, so that the menu's closing callback does not try to focus a row of a screen
  // being destroyed. The menu and the modal are built on window() and not on this screen, so they
  // would otherwise stay behind.
  menu_return_id_.clear();
  if (menu_) menu_->close_menu();
  if (modal_) delete modal_.data();
}

void HomeScreen::register_actions() {
  ActionRegistry& actions = host().action_registry();
  // Only the form answers them; over the engine cards they do nothing.
  auto when_form = [this](void (ConnectionFormModel::*command)()) {
    return [this, command] {
      if (!model_.form.choosing_kind) (model_.*command)();
    };
  };
  actions.register_on(this, "home::SaveConnection",
                      when_form(&ConnectionFormModel::save_connection_click));
  actions.register_on(this, "home::TestConnection",
                      when_form(&ConnectionFormModel::test_connection_click));
  actions.register_on(this, "home::ConnectConnection", [this] {
    // Enter on a focused sidebar control presses it, as Space does; elsewhere it connects.
    if (press_focused_control(this)) return;
    if (!model_.form.choosing_kind) model_.connect_click();
  });
}

void HomeScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The backgrounds are painted from back to front: the whole area, the sidebar over it, then a
  // one pixel border in the sidebar's last column. The scroll areas do not fill themselves, so
  // these colours show through.
  p.fillRect(rect(), color(ThemeRole::SunkenSurface));
  p.fillRect(QRect(0, 0, kSidebarWidth, height()), color(ThemeRole::Surface));
  p.fillRect(QRect(kSidebarWidth - 1, 0, 1, height()), color(ThemeRole::Border));
}

void HomeScreen::showEvent(QShowEvent* event) {
  RootScreen::showEvent(event);
  check_files();
  // The native window is looked up here and not in the constructor, because it may not exist
  // before the screen is shown. Another window replaces the watched one; the earlier connection
  // stays but does nothing while watched_window_ points elsewhere.
  QWindow* shown_in = window()->windowHandle();
  if (shown_in && shown_in != watched_window_) {
    watched_window_ = shown_in;
    connect(shown_in, &QWindow::activeChanged, this, [this, shown_in] {
      // Coming back to the window checks the files again, as they may have changed while another
      // program was in front.
      if (shown_in == watched_window_ && shown_in->isActive()) check_files();
    });
  }
}

void HomeScreen::sync_form() {
  form_view_->sync();
  schedule_sidebar();
}

void HomeScreen::store_changed() {
  // Every window's sidebar (this one's included) redraws from the store.
  emit host().connections_changed();
}

void HomeScreen::start_connect(const ConnectRequest& request) {
  close_home_menu();
  model_.start_connect(request);
}

// --- the row menu -------------------------------------------------------------------------

void HomeScreen::open_home_menu(QPoint window_pos, HomeMenuTarget target) {
  // One menu at a time: the old one goes, with its target, before the new one is worked out.
  // `target` was passed by value, so resetting menu_target_ cannot pull it away.
  close_home_menu();
  const SavedConnection* resolved = nullptr;
  const DbTarget* menu_db = nullptr;
  if (const auto* saved = std::get_if<SavedConnection>(&target)) {
    resolved = saved;
    menu_db = &saved->target;
  } else {
    // The saved connection the entry was opened as, not another one of the same server.
    const auto& entry = std::get<RecentConnection>(target);
    menu_db = &entry.target;
    // May be null, for an entry that matches no saved connection. The menu then offers to save it
    // instead of editing or duplicating it, and connects without a saved id.
    resolved = recent_twin(store_, entry);
  }
  QPointer<HomeScreen> self(this);
  // Wraps a handler so that it gets the screen by reference and does nothing once the screen is
  // gone.
  auto act = [self](auto fn) {
    return [self, fn] {
      if (self) fn(*self);
    };
  };
  // The entries run after this method has returned, when `target` has been moved away and the
  // store may have changed. They capture copies of the target and the id, not `resolved` or
  // `menu_db`, which point into either.
  const DbTarget db_target = *menu_db;
  const std::optional<std::uint64_t> saved_id =
      resolved ? std::optional<std::uint64_t>(resolved->id) : std::nullopt;
  std::vector<MenuItem> items;
  items.push_back(MenuItem::action("Conectar", act([db_target, saved_id](HomeScreen& h) {
                                     h.start_connect({db_target, false, {}, saved_id});
                                   }),
                                   Icon::Database));
  if (resolved) {
    const SavedConnection saved = *resolved;
    items.push_back(MenuItem::action("Editar conexão…",
                                     act([saved](HomeScreen& h) { h.model_.load_saved(saved); }),
                                     Icon::Pencil));
    items.push_back(MenuItem::action(
        "Duplicar conexão", act([id = saved.id](HomeScreen& h) { h.model_.duplicate_click(id); }),
        Icon::Copy));
  } else {
    items.push_back(MenuItem::action(
        "Salvar como conexão…",
        act([db_target](HomeScreen& h) { h.model_.load_recent(db_target); }), Icon::Save));
  }
  items.push_back(MenuItem::separator());
  if (auto path = sqlite_path(db_target)) {
    items.push_back(MenuItem::action(
        "Mostrar na pasta",
        [self, path = *path] {
          if (!self) return;
          // D-Bus and a process start: off the UI thread.
          run_job(
              self.data(), [path] { return platform::reveal_in_file_manager(path); },
              [path](platform::RevealedBy by) {
                // Success needs no message, as the file manager itself appears; a toast is shown
                // just when nothing could open the folder.
                if (by == platform::RevealedBy::Nothing)
                  host().show_toast(
                      ToastKind::Error,
                      platform::folder_not_opened_text(std::filesystem::path(path).parent_path()));
              });
        },
        Icon::Folder));
    items.push_back(MenuItem::action(
        "Copiar caminho", [path = *path] { QApplication::clipboard()->setText(qs(path)); },
        Icon::Copy));
  } else {
    items.push_back(MenuItem::action(
        "Copiar endereço",
        [key = connection_key(db_target)] { QApplication::clipboard()->setText(qs(key)); },
        Icon::Copy));
  }
  items.push_back(MenuItem::separator());
  // The kind of row decides here, not `resolved`: a recent entry that has a saved connection still
  // offers just its removal from the history. That one runs at once, while removing a saved
  // connection asks first.
  if (const auto* saved = std::get_if<SavedConnection>(&target)) {
    MenuItem remove = MenuItem::action(
        "Remover conexão…", act([id = saved->id](HomeScreen& h) { h.ask_remove_connection(id); }),
        Icon::Trash);
    std::get<MenuItem::Action>(remove.v).destructive = true;
    items.push_back(std::move(remove));
  } else {
    MenuItem remove = MenuItem::action(
        "Remover do histórico", act([entry = std::get<RecentConnection>(target)](HomeScreen& h) {
          h.model_.remove_recent(entry);
        }),
        Icon::Close);
    std::get<MenuItem::Action>(remove.v).destructive = true;
    items.push_back(std::move(remove));
  }
  // Moved last, since the entries above still read `target`.
  menu_target_ = std::move(target);
  QWidget* focus = QApplication::focusWidget();
  // The name is kept and not the pointer, because the sidebar may be built anew while the menu is
  // open and the row replaced by another of the same name. It stays empty when the focus was
  // outside the list, and then nothing is focused on closing.
  menu_return_id_ = focus && list_->isAncestorOf(focus) ? focus->objectName() : QString();
  auto* menu = new ContextMenu(window(), window_pos, std::move(items), 210, [self] {
    if (!self) return;
    self->menu_ = nullptr;
    self->menu_target_.reset();
    // Back on the row (or its "…") before the chosen entry runs, which may move it on.
    if (!self->menu_return_id_.isEmpty())
      self->focus_sidebar_control(std::exchange(self->menu_return_id_, QString()));
    self->schedule_sidebar();
  });
  menu->setObjectName(QStringLiteral("context-menu"));
  menu_ = menu;
  schedule_sidebar();
}

void HomeScreen::close_home_menu() {
  if (menu_) menu_->close_menu();
  menu_ = nullptr;
  // If closing has already run the menu's callback, the target is gone and the redraw scheduled;
  // this covers the case where it has not.
  if (menu_target_) {
    menu_target_.reset();
    schedule_sidebar();
  }
}

// --- removal ------------------------------------------------------------------------------

void HomeScreen::ask_remove_connection(std::uint64_t id) {
  // The menu closes before the focus is read, so that remove_return_ does not remember a widget of
  // the menu.
  close_home_menu();
  confirm_remove_id_ = id;
  remove_return_ = QApplication::focusWidget();
  const SavedConnection* saved = nullptr;
  // The pointer leads into the store's own list, so it serves just to build the texts below. The
  // buttons go by confirm_remove_id_ and stay valid if the list changes while the question is
  // open.
  for (const SavedConnection& s : store_.saved) {
    if (s.id == id) saved = &s;
  }
  if (!saved) return;  // removed elsewhere meanwhile: no question
  if (modal_) delete modal_.data();

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("modal"));
  set_key_context(content, "ConfirmModal");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(14);
  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  head->addWidget(new DangerBadge, 0, Qt::AlignTop);
  auto* title = new ThemedLabel(qs("Remover a conexão \"" + saved->name + "\"?"), ThemeRole::Text,
                                15, QFont::DemiBold);
  // The name is free text: as plain text, a name such as "<b>x</b>" is shown as written and not
  // taken for markup.
  title->setTextFormat(Qt::PlainText);
  title->setWordWrap(true);
  head->addWidget(title, 1);
  col->addLayout(head);
  const bool sqlite = std::holds_alternative<db::SqliteTarget>(saved->target);
  auto* text = new ThemedLabel(
      sqlite ? QStringLiteral("Ela só sai da barra lateral: o arquivo do banco não é apagado.")
             : QStringLiteral("Ela só sai da barra lateral: o banco em si não é apagado. As "
                              "senhas salvas dela saem do chaveiro do sistema."),
      ThemeRole::SecondaryText, 13);
  text->setWordWrap(true);
  col->addWidget(text);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  QPointer<HomeScreen> self(this);
  auto* cancel = new Button(QStringLiteral("cancel-remove"), ButtonVariant::Ghost);
  cancel->set_label(QStringLiteral("Cancelar")).set_large(true);
  cancel->on_click([self] {
    if (self) self->cancel_remove_connection();
  });
  auto* confirm = new Button(QStringLiteral("confirm-remove"), ButtonVariant::Danger);
  confirm->set_label(QStringLiteral("Remover")).set_icon(Icon::Trash).set_large(true);
  confirm->on_click([self] {
    if (self) self->remove_saved_connection();
  });
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  col->addLayout(buttons);
  // The keyboard actions and the buttons end in the same two methods, and so does the frame's own
  // dismissal, so the question closes the same way by each route.
  host().action_registry().register_on(content, "workspace::ConfirmModal", [self] {
    if (self) self->remove_saved_connection();
  });
  host().action_registry().register_on(content, "workspace::CancelModal", [self] {
    if (self) self->cancel_remove_connection();
  });
  modal_ = new ModalFrame(window(), 440, content, [self] {
    if (self) self->cancel_remove_connection();
  });
  modal_->open();
  confirm->setFocus(Qt::OtherFocusReason);
}

void HomeScreen::cancel_remove_connection() {
  // Forgetting the id first means that a late confirmation finds nothing to remove.
  confirm_remove_id_.reset();
  close_modal_frame(modal_);
  // Back where the question was asked from (the row, or the form's "Remover…").
  QWidget* back = remove_return_;
  // When that widget is null, hidden or disabled, the screen takes the focus, so that its key
  // commands go on working.
  if (back && back->isVisible() && back->isEnabled()) back->setFocus(Qt::OtherFocusReason);
  else setFocus(Qt::OtherFocusReason);
}

void HomeScreen::remove_saved_connection() {
  // Taking the id out makes the removal happen once: a second confirmation finds it empty and just
  // closes the frame.
  std::optional<std::uint64_t> id = std::exchange(confirm_remove_id_, std::nullopt);
  close_modal_frame(modal_);
  if (id) {
    // A form that is editing this connection is reset before the removal, or it would go on
    // holding the id of a connection that no longer exists.
    if (model_.form.editing_id == id) model_.new_connection();
    model_.remove_saved(*id);
  }
  // Unlike a cancel, this does not go back to the widget that asked, as its row is about to
  // disappear.
  setFocus(Qt::OtherFocusReason);
}

// --- Docker -------------------------------------------------------------------------------

void HomeScreen::docker_tick() {
  if (settings_values().docker()) {
    const auto now = std::chrono::steady_clock::now();
    // The time is taken when a scan ends, so the pause runs from there. With a rescan of 10 s and
    // a scan of 3 s, the next one would start at the first tick 13 s or more after the last start.
    // Until the first scan has ended there is no time, and refresh_docker turns the extra calls
    // away.
    if (!docker_last_scan_ ||
        (now >= *docker_last_scan_ && now - *docker_last_scan_ >= kDockerRescan))
      refresh_docker();
    return;
  }
  // Testing for a result lets the clean-up and its redraw run once after the setting goes off, not
  // at every tick. With the last scan time cleared, a later tick with the setting on scans without
  // waiting.
  if (docker_result_) {
    docker_result_.reset();
    docker_starting_.reset();
    docker_last_scan_.reset();
    docker_scanning_ = false;
    schedule_sidebar();
  }
}

void HomeScreen::refresh_docker() {
  // One scan at a time; ticks, and a start that has just finished, may ask while one is running.
  if (docker_scanning_) return;
  docker_scanning_ = true;
  schedule_sidebar();
  run_job(
      this, [] { return list_docker_containers(); },
      [this](DockerScanResult result) {
        docker_scanning_ = false;
        docker_last_scan_ = std::chrono::steady_clock::now();
        // The setting is read again because it may have been switched off during the scan; the
        // late result is then dropped and does not bring the section back.
        if (settings_values().docker()) docker_result_ = std::move(result);
        schedule_sidebar();
      });
}

void HomeScreen::start_docker_container(const DockerContainer& container) {
  // One start at a time, whichever container it is: while docker_starting_ holds an id, further
  // requests are ignored. It is released on success and on failure alike.
  if (docker_starting_) return;
  docker_starting_ = container.id;
  schedule_sidebar();
  run_job(
      this,
      [id = container.id]() -> std::optional<std::string> {
        auto ran = platform::run_docker({"start", id});
        if (ran) return std::nullopt;
        if (ran.error().kind == platform::DockerError::Kind::NotInstalled)
          return std::string("O Docker não está instalado");
        return ran.error().message;
      },
      [this, name = container.name](std::optional<std::string> error) {
        docker_starting_.reset();
        if (error) {
          host().show_toast(ToastKind::Error,
                            "Não foi possível iniciar \"" + name + "\": " + *error);
        } else {
          host().show_toast(
              ToastKind::Success,
              "Container \"" + name +
                  "\" iniciado (o banco pode levar alguns segundos para aceitar conexões)");
        }
        // Asks for a scan right away, after a failure too, so that the rows show the container's
        // real state without waiting for the next rescan.
        refresh_docker();
      });
}

void HomeScreen::docker_row_click(const DockerContainer& container, int count) {
  if (count >= 2) {
    // The running state is tested before the target, so a double click on a stopped container
    // starts it even if it has no target yet. It does not connect afterwards; that takes another
    // double click.
    if (!container.running) {
      start_docker_container(container);
      return;
    }
    auto target = docker_target(container);
    if (!target) {
      host().show_toast(ToastKind::Error, docker_unpublished_text(container));
      return;
    }
    // The container's password goes along as the first secret, and no saved id is given, as the
    // target comes from the scan and not from the store.
    start_connect({*target, false, db::ConnectionSecrets{container.password, ""}});
    return;
  }
  auto target = docker_target(container);
  if (!target) {
    host().show_toast(ToastKind::Error, docker_unpublished_text(container));
    return;
  }
  close_home_menu();
  // A single click fills the form without connecting. A double click sends a single one first, so
  // the form already holds the container when the count of 2 arrives.
  model_.load_recent(*target, container.password);
}

}  // namespace tavoln::ui
