// The onboarding screen: the page slot with its slide, the welcome page with its entrance, the
// four pages and the footer.
#include "screens/onboarding/onboarding_screen.h"

#include <algorithm>
#include <array>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "host/host.h"
#include "screens/onboarding/onboarding_motion.h"
#include "screens/onboarding/onboarding_widgets.h"

namespace tavoln::ui {
namespace {

// Fades `w` by an opacity effect while it is below 1; none at 1, so a still page paints as usual.
void set_opacity(QWidget* w, double opacity) {
  // Opacities of 0.999 and up count as 1, so rounding in a curve's last step cannot leave an
  // effect behind.
  if (opacity >= 0.999) {
    if (w->graphicsEffect()) w->setGraphicsEffect(nullptr);
    return;
  }
  // A later frame of the same fade reuses the effect. The cast gives null when there is none or it
  // is of another kind, and a new one is installed then.
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(w);
    w->setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}

// The welcome page: the stage, the title, the subtitle and "Começar", entering one after the
// other; laid out by hand so the entrance moves them without moving the layout.
class WelcomePage : public AnimatedWidget {
 public:
  // Width the subtitle wraps at; sizeHint and frame have to measure it with the same value, or the
  // button lands at another height than the page reserves.
  static constexpr int kTextWidth = 460;
  static constexpr int kGap = 14;
  // Spare height below the button: it enters 18 px low, and the fixed page size would cut it off
  // there.
  static constexpr int kDrop = 18;

  explicit WelcomePage(QWidget* parent = nullptr) : AnimatedWidget(parent) {
    setObjectName(QStringLiteral("onboarding-welcome"));
    stage_ = new WelcomeStage(this);
    title_ = new ThemedLabel(QStringLiteral("Bem-vindo ao Tavoln"), ThemeRole::Text, 30,
                             QFont::Bold, this);
    title_->setObjectName(QStringLiteral("welcome-title"));
    title_->setAlignment(Qt::AlignCenter);
    subtitle_ = new ThemedLabel(
        QStringLiteral("SQLite, PostgreSQL e MySQL num cliente nativo, rápido e leve. Vamos "
                       "deixar tudo do seu jeito em menos de um minuto."),
        ThemeRole::SecondaryText, 15, QFont::Normal, this);
    subtitle_->setObjectName(QStringLiteral("welcome-subtitle"));
    subtitle_->setWordWrap(true);
    subtitle_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    start_ = new Button(QStringLiteral("onboarding-start"), ButtonVariant::Accent, this);
    start_->setProperty("reveal-id", QStringLiteral("welcome-start"));
    start_->set_label(QStringLiteral("Começar")).set_icon(Icon::ChevronRight).set_large(true);
    setFixedSize(sizeHint());
    // A key pressed during the entrance ends it: what the keys reach is shown at once.
    qApp->installEventFilter(this);
    // Places the children for the first paint; at nearly 0 s elapsed the texts and the button are
    // still invisible.
    frame();
  }
  // The filter may be gone already, after a key or the end of the entrance; removing it again does
  // nothing.
  ~WelcomePage() override { qApp->removeEventFilter(this); }

  Button* start() const { return start_; }

  // Adds up the same steps frame() walks through: stage, gap, title, gap, subtitle, two gaps,
  // button, then the drop. A change to the spacing in one has to be made in the other.
  QSize sizeHint() const override {
    const int w = std::max(kTextWidth, stage_->sizeHint().width());
    return {w, stage_->sizeHint().height() + kGap + title_->sizeHint().height() + kGap +
                   subtitle_->heightForWidth(kTextWidth) + 2 * kGap + start_->sizeHint().height() +
                   kDrop};
  }

 protected:
  // Turning false does not lose the last step: the tick calls frame() before it asks, so the frame
  // past 1.4 s still puts everything in place.
  bool wants_frames() const override { return !skipped_ && elapsed() < motion::kRevealSeconds; }

  // Sees the key presses of the whole application, so it checks that the focus is in this page's
  // window. The event is passed on: the key that ends the entrance still reaches its target.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && !skipped_ && isVisible()) {
      const QWidget* focus = QApplication::focusWidget();
      if (focus && focus->window() == window()) {
        skipped_ = true;
        qApp->removeEventFilter(this);
        frame();
      }
    }
    return AnimatedWidget::eventFilter(watched, event);
  }

  void frame() override {
    if (!skipped_ && elapsed() >= motion::kRevealSeconds) qApp->removeEventFilter(this);
    const double t = skipped_ ? 1.0 : motion::progress(elapsed(), motion::kRevealSeconds, false);
    const int w = width();
    stage_->move((w - stage_->width()) / 2, 0);
    int y = stage_->height() + kGap;
    // Sets an item at its place plus the shift for its delay. `y` moves on by the unshifted
    // height, so an item still 18 px low does not push the ones after it. With delays of 0.25,
    // 0.40 and 0.55 of 1.4 s, the three start to enter at 0.35, 0.56 and 0.77 s.
    auto place = [&](QWidget* item, int item_w, int item_h, double delay) {
      const motion::Shift s = motion::reveal_shift(delay, t);
      item->setGeometry((w - item_w) / 2, y + int(std::lround(s.dy)), item_w, item_h);
      set_opacity(item, s.opacity);
      y += item_h + kGap;
    };
    place(title_, w, title_->sizeHint().height(), motion::kRevealDelays[0]);
    place(subtitle_, kTextWidth, subtitle_->heightForWidth(kTextWidth), motion::kRevealDelays[1]);
    // The second gap above the button, the 2 * kGap of sizeHint.
    y += kGap;
    place(start_, start_->sizeHint().width(), start_->sizeHint().height(),
          motion::kRevealDelays[2]);
  }

 private:
  WelcomeStage* stage_;
  ThemedLabel* title_;
  ThemedLabel* subtitle_;
  Button* start_;
  // Stays true once set: from then on frame() works at t = 1 whatever the clock says.
  bool skipped_ = false;
};

// The 1 px top border of the footer.
class Footer : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), color(ThemeRole::Border));
  }
};

}  // namespace

// Holds the page on show, centred, and slides a new page in from the right.
class PageSlot : public AnimatedWidget {
 public:
  explicit PageSlot(QWidget* parent) : AnimatedWidget(parent) {
    setObjectName(QStringLiteral("onboarding-step"));
  }
  QWidget* page() const { return page_; }
  // Places the page again after its content changed size.
  void relayout() { frame(); }
  void set_page(QWidget* page, bool welcome) {
    // The old page may be the one whose button asked for the move.
    if (page_) {
      // Hidden at once because deleteLater waits for the event loop; until then the old page is
      // still a child and would show along with the new one.
      page_->hide();
      page_->deleteLater();
    }
    page_ = page;
    welcome_ = welcome;
    // Takes ownership of the page. A change of parent hides a widget, so show() has to come after
    // it.
    page->setParent(this);
    page->show();
    // Sets the slide back to 0 s and places the page at once, also when the slot itself is not
    // visible yet.
    restart();
  }

 protected:
  bool wants_frames() const override { return !welcome_ && elapsed() < motion::kPageSeconds; }
  void frame() override {
    if (!page_) return;
    const motion::Shift s =
        motion::page_shift(welcome_, motion::progress(elapsed(), motion::kPageSeconds, false));
    // The hint, cut to the slot but not below the page's minimum: in a slot too small for it the
    // page sticks out rather than being squeezed.
    const QSize size = page_->sizeHint()
                           .boundedTo(QSize(width(), std::max(height(), 1)))
                           .expandedTo(page_->minimumSizeHint());
    // A page taller than the slot starts at the top edge and loses its lower end. In a slot 600 px
    // high, a 400 px page starts at 100 and a 700 px one at 0.
    const int top = std::max(0, (height() - size.height()) / 2);
    page_->setGeometry((width() - size.width()) / 2 + int(std::lround(s.dx)), top, size.width(),
                       size.height());
    set_opacity(page_, s.opacity);
  }
  void resizeEvent(QResizeEvent* event) override {
    AnimatedWidget::resizeEvent(event);
    frame();
  }

 private:
  QWidget* page_ = nullptr;
  bool welcome_ = true;
};

// Builds the parts that stay, the slot and the footer, and connects the model; pages come and go
// in show_page. The footer's buttons just call the model, and its `changed` signal brings the
// result back through sync().
OnboardingScreen::OnboardingScreen(OnboardingModel::DockerProbe probe,
                                   std::function<void()> open_installer, QWidget* parent)
    : RootScreen(parent),
      model_(new OnboardingModel(std::move(probe), this)),
      open_installer_(std::move(open_installer)) {
  setObjectName(QStringLiteral("onboarding"));
  // Focus given to the screen goes on to its button; Tab passes it by.
  setFocusPolicy(Qt::ClickFocus);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  slot_ = new PageSlot(this);
  // The stretch gives the slot all the height the footer leaves, which is the whole screen while
  // the footer is hidden.
  col->addWidget(slot_, 1);

  footer_ = new Footer(this);
  footer_->setObjectName(QStringLiteral("onboarding-footer"));
  auto* row = new QHBoxLayout(footer_);
  row->setContentsMargins(24, 16, 24, 16);
  back_ = new Button(QStringLiteral("onboarding-back"), ButtonVariant::Ghost);
  back_->set_label(QStringLiteral("Voltar")).set_icon(Icon::ChevronLeft).set_large(true);
  back_->on_click([this] { model_->back(); });
  next_ = new Button(QStringLiteral("onboarding-next"), ButtonVariant::Accent);
  next_->set_label(QStringLiteral("Continuar")).set_large(true);
  next_->on_click([this] { model_->next(); });
  dots_ = new ProgressDots(static_cast<int>(model_->steps().size()));
  row->addWidget(back_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(dots_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(next_, 0, Qt::AlignVCenter);
  col->addWidget(footer_);

  connect(model_, &OnboardingModel::changed, this, [this] { sync(); });
  connect(model_, &OnboardingModel::finished, this, [this] { emit finished(); });
  // The theme may change elsewhere too (the application menu): the cards follow it.
  connect(&host(), &Host::connections_changed, this, [this] { sync_page(); });
  // shown_step_ is still empty and differs from any index, so this builds the first page.
  sync();
}

QWidget* OnboardingScreen::page() const { return slot_->page(); }

void OnboardingScreen::freeze_animations(std::optional<double> seconds) {
  frozen_ = seconds;
  for (AnimatedWidget* w : findChildren<AnimatedWidget*>()) w->freeze_at(seconds);
}

void OnboardingScreen::focusInEvent(QFocusEvent* event) {
  RootScreen::focusInEvent(event);
  focus_page();
}

void OnboardingScreen::focus_page() {
  // The footer is hidden on the welcome page, so `next_` could not take the focus there.
  if (model_->step() != OnboardingStep::Welcome) {
    next_->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (QWidget* page = slot_->page()) {
    if (auto* start = page->findChild<Button*>(QStringLiteral("onboarding-start")))
      start->setFocus(Qt::OtherFocusReason);
  }
}

void OnboardingScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Background));
}

// Builds a page anew when the step changed, or when the portable part of the file page has to
// appear or go. For other changes, such as a switch, it refreshes the page in place: a rebuild
// would run the slide again and replace the card in use.
void OnboardingScreen::sync() {
  const bool portable_changed = model_->portable() != shown_portable_;
  if (shown_step_ != model_->step_index() ||
      (portable_changed && model_->step() == OnboardingStep::Files)) {
    show_page();
  }
  sync_page();
}

void OnboardingScreen::show_page() {
  // Compared before shown_step_ is overwritten. It is false when the file page is rebuilt for the
  // portable state, and the focus is then not moved.
  const bool moved = shown_step_ != model_->step_index();
  shown_step_ = model_->step_index();
  shown_portable_ = model_->portable();
  QWidget* page = nullptr;
  switch (model_->step()) {
    case OnboardingStep::Welcome: page = build_welcome(); break;
    case OnboardingStep::Look: page = build_look(); break;
    case OnboardingStep::Files: page = build_files(); break;
    case OnboardingStep::Docker: page = build_docker(); break;
  }
  const bool welcome = model_->step() == OnboardingStep::Welcome;
  slot_->set_page(page, welcome);
  footer_->setVisible(!welcome);
  dots_->set_current(static_cast<int>(model_->step_index()));
  // The new page's animations start out running, so the hold is applied again to the whole screen.
  if (frozen_) freeze_animations(frozen_);
  // The focus went with the old page: it comes back to the button that moves on.
  if (moved && isVisible()) focus_page();
}

QWidget* OnboardingScreen::build_welcome() {
  auto* page = new WelcomePage;
  page->start()->on_click([this] { model_->next(); });
  return page;
}

QWidget* OnboardingScreen::build_look() {
  auto* cards = new QWidget;
  auto* row = new QHBoxLayout(cards);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  for (ThemeMode mode : {ThemeMode::System, ThemeMode::Dark, ThemeMode::Light}) {
    auto* card = new ThemeCard(mode);
    // The card does not mark itself: the model takes the choice, and sync_page sets the mark from
    // it.
    connect(card, &ThemeCard::chosen, this, [this, mode] { model_->choose_theme(mode); });
    row->addWidget(card);
  }
  return page_header(QStringLiteral("Escolha o visual"),
                     QStringLiteral("Dá para mudar quando quiser em Configurações (Ctrl+,)."),
                     cards);
}

// The switch cards are built without their state; sync_page, which sync runs right after
// show_page, finds them by these ids and sets them from the model. An id changed here has to
// change there too.
QWidget* OnboardingScreen::build_files() {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  auto* db = new SwitchCard(QStringLiteral("assoc-db"), Icon::Database,
                            QStringLiteral("Bancos de dados SQLite"),
                            QString::fromStdString(association_subtitle(true)));
  connect(db, &SwitchCard::toggled, this, [this] { model_->toggle_assoc_db(); });
  col->addWidget(db);
  auto* sql = new SwitchCard(QStringLiteral("assoc-sql"), Icon::Code, QStringLiteral("Scripts SQL"),
                             QString::fromStdString(association_subtitle(false)));
  connect(sql, &SwitchCard::toggled, this, [this] { model_->toggle_assoc_sql(); });
  col->addWidget(sql);
  // Read at build time, which is why sync() rebuilds this page when the portable state changes.
  if (model_->portable()) {
    auto* menu = new SwitchCard(QStringLiteral("assoc-start-menu"), Icon::Search,
                                QStringLiteral("Aparecer no menu de aplicativos"),
                                QStringLiteral("Cria um atalho \"Tavoln (portátil)\" para este "
                                               "executável"));
    connect(menu, &SwitchCard::toggled, this, [this] { model_->toggle_portable_shortcut(); });
    col->addWidget(menu);
    auto* notice = new TintedBox(ThemeRole::WarningSoft, 8);
    notice->setObjectName(QStringLiteral("assoc-portable-notice"));
    notice->setFixedWidth(SwitchCard::kWidth);
    auto* nl = new QVBoxLayout(notice);
    nl->setContentsMargins(12, 12, 12, 12);
    auto* text = new ThemedLabel(
        QStringLiteral("Pode dar problema: o atalho aponta para o lugar onde este executável "
                       "está agora. Se você mover, renomear ou apagar o arquivo, ele para de "
                       "funcionar até o Tavoln ser aberto de novo (ao abrir, ele se corrige "
                       "sozinho). O pacote instalado não tem essas limitações."),
        ThemeRole::SecondaryText, 12);
    text->setWordWrap(true);
    nl->addWidget(text);
    // Without a callback there is no link, so a click cannot call an empty function.
    if (open_installer_) {
      auto* link = new Button(QStringLiteral("installer-link"), ButtonVariant::Bordered);
      link->set_icon(Icon::ExternalLink)
          .set_label(QStringLiteral("Baixar o pacote"))
          .on_click([this] { open_installer_(); });
      nl->addSpacing(4);
      nl->addWidget(link, 0, Qt::AlignLeft);
    }
    col->addWidget(notice);
  }
  col->addSpacing(4);
  auto* note = new ThemedLabel(
      QStringLiteral("Se outro programa já abre esses arquivos, ele continua em \"Abrir com\" "
                     "no gerenciador de arquivos."),
      ThemeRole::MutedText, 12);
  note->setObjectName(QStringLiteral("assoc-note"));
  note->setWordWrap(true);
  note->setFixedWidth(SwitchCard::kWidth);
  col->addWidget(note);
  return page_header(QStringLiteral("Abrir arquivos com o Tavoln"),
                     QStringLiteral("Um clique duplo no arquivo, no gerenciador de arquivos, abre "
                                    "direto no Tavoln."),
                     body);
}

// Holds both the scan placeholder and the status text from the start; sync_page hides the
// placeholder once the probe has a result, and fills in the text.
QWidget* OnboardingScreen::build_docker() {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  auto* card = new SwitchCard(
      QStringLiteral("onboarding-docker"), Icon::Container,
      QStringLiteral("Integração com o Docker"),
      QStringLiteral("Postgres, MySQL, MariaDB e Redis: endereço, porta, usuário e senha vêm do "
                     "próprio container"));
  connect(card, &SwitchCard::toggled, this, [this] { model_->toggle_docker(); });
  col->addWidget(card);
  col->addWidget(new SkeletonRows(QStringLiteral("onboarding-docker-scan")));
  auto* status = new ThemedLabel(QString(), ThemeRole::MutedText, 13);
  status->setObjectName(QStringLiteral("onboarding-docker-status"));
  status->setWordWrap(true);
  status->setFixedWidth(SwitchCard::kWidth);
  col->addWidget(status);
  return page_header(QStringLiteral("Bancos no Docker"),
                     QStringLiteral("Os containers de banco deste PC aparecem na tela inicial, "
                                    "prontos para conectar."),
                     body);
}

// Brings the model's state into whichever page is on show. Each lookup skips a name the page does
// not have, so one function serves the four pages.
void OnboardingScreen::sync_page() {
  QWidget* page = slot_->page();
  if (!page) return;
  auto set_card = [page](const char* id, bool on) {
    if (auto* card = page->findChild<SwitchCard*>(QLatin1String(id))) card->set_on(on);
  };
  set_card("assoc-db", model_->assoc_db());
  set_card("assoc-sql", model_->assoc_sql());
  set_card("assoc-start-menu", model_->portable_shortcut());
  set_card("onboarding-docker", model_->docker());
  for (ThemeCard* card : page->findChildren<ThemeCard*>())
    card->set_selected(card->mode() == model_->theme_mode());
  if (auto* status = page->findChild<ThemedLabel*>(QStringLiteral("onboarding-docker-status"))) {
    const bool probing = !model_->docker_probe().has_value();
    // The order matters: while probing there is no outcome, and `||` stops before reading its
    // kind.
    const bool muted =
        probing || model_->docker_probe()->kind == DockerProbeOutcome::Kind::NotInstalled;
    status->setText(QString::fromStdString(model_->docker_status()));
    status->set_role(muted ? ThemeRole::MutedText : ThemeRole::SecondaryText);
    if (auto* scan = page->findChild<SkeletonRows*>(QStringLiteral("onboarding-docker-scan")))
      scan->setVisible(probing);
  }
  // New text or a hidden placeholder changes the size. The layout is brought up to date first,
  // then the page, then its place in the slot, as each step uses the size from the one before.
  if (QLayout* layout = page->layout()) layout->activate();
  page->adjustSize();
  slot_->relayout();
  update();
}

}  // namespace tavoln::ui
