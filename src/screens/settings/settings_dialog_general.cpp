// The General tab of the settings dialog: appearance, queries and tables, integrations.
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "components/menu/dropdown.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "components/ui/switch.h"
#include "host/host.h"
#include "screens/settings/settings_dialog.h"
#include "screens/settings/settings_widgets.h"
#include "store/settings_values.h"

namespace tavoln::ui {
namespace {

// A row whose control column holds `controls` aligned to its right end.
QWidget* control_cluster(std::initializer_list<QWidget*> controls) {
  // Created without a parent: the layout that later receives it takes ownership, and the controls
  // become its children through the row.
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  // The stretch comes first, so it takes the spare width and pushes the controls to the right.
  row->addStretch(1);
  for (QWidget* c : controls) {
    // A null entry is skipped, so a caller may pass an optional control.
    if (c) row->addWidget(c, 0, Qt::AlignVCenter);
  }
  return w;
}

}  // namespace

// Builds the whole tab in one go, for a dialog on show; a hidden one gets the same sections
// through continue_general_slices. Margins and spacing here match those in start_general_slices,
// so both ways give the same layout.
QWidget* SettingsDialog::build_general() {
  auto* tab = new QWidget;
  auto* col = new QVBoxLayout(tab);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // A new section needs both a branch in build_general_section and a higher kGeneralSections,
  // which also bounds the sliced build.
  for (int section = 0; section < kGeneralSections; ++section) build_general_section(section, col);
  return tab;
}

// Appends one section to `col`, reading the model, the zoom and the key bindings as they are at
// the call. Whatever is read here must also be part of general_state: rebuild_body compares that
// string and keeps the old body when it is equal, so a value missing there would leave its control
// stale.
void SettingsDialog::build_general_section(int section, QVBoxLayout* col) {
  auto dropdown = [this](SettingsChoice which, const char* id) {
    // The selection may be empty, which general_state records as "-".
    auto* d = new SettingsDropdown(QString::fromLatin1(id), choice_list(which).labels,
                                   model_.selection(which));
    // The handler belongs to the dialog, which outlives any one body, so the dropdown is held by a
    // QPointer that turns null once it is destroyed.
    QPointer<Dropdown> guard(d);
    connect(d, &Dropdown::changed, this, [this, guard, which] {
      // The model receives the position in the list, not the value behind it.
      if (guard && guard->selected()) model_.choose(which, *guard->selected());
    });
    return d;
  };

  if (section == 0) {  // Aparência
    const KeybindingOverrides overrides = current_keybindings();
    const int step = host().font_zoom();
    auto* zoom_out = new Button(QStringLiteral("zoom-out"), ButtonVariant::Bordered);
    zoom_out->set_icon(Icon::Minimize)
        .set_tooltip(qs(zoom_button_tooltip("Diminuir", "font-smaller", overrides)))
        .on_click([this] { model_.zoom(-1); });
    auto* percent = new ThemedLabel(qs(zoom_percent_text(step)), ThemeRole::Text, 13);
    percent->setObjectName(QStringLiteral("zoom-percent"));
    percent->setAlignment(Qt::AlignCenter);
    // A fixed width keeps the buttons on both sides still when the text grows, as from "90%" to
    // "100%".
    percent->setFixedWidth(48);
    auto* zoom_in = new Button(QStringLiteral("zoom-in"), ButtonVariant::Bordered);
    zoom_in->set_icon(Icon::Plus)
        .set_tooltip(qs(zoom_button_tooltip("Aumentar", "font-bigger", overrides)))
        .on_click([this] { model_.zoom(1); });
  // Always in the row and keeping its room while hidden, so that its coming and going never
  // moves the "+" the pointer is on.
    auto* reset = new Button(QStringLiteral("zoom-reset"), ButtonVariant::Ghost);
    reset->set_label(QStringLiteral("Padrão")).on_click([this] { model_.zoom(0); });
    // sizePolicy returns a copy, so the changed policy has to be set back on the button.
    QSizePolicy kept = reset->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    reset->setSizePolicy(kept);
    // Offered only away from 100%, when there is something to go back to.
    reset->setVisible(zoom_percent(step) != 100);
    col->addWidget(settings_section(
        QStringLiteral("Aparência"),
        {settings_row(QStringLiteral("Tema"), QStringLiteral("Claro, escuro ou o mesmo do sistema"),
                      dropdown(SettingsChoice::Theme, "settings-theme")),
         settings_row(QStringLiteral("Fonte do editor e da grade"),
                      qs(font_row_description(overrides)),
                      control_cluster({zoom_out, percent, zoom_in, reset}))}));
    return;
  }

  if (section == 1) {  // Consultas e tabelas
    col->addWidget(settings_section(
        QStringLiteral("Consultas e tabelas"),
        {settings_row(QStringLiteral("Linhas por resultado de consulta"),
                      QStringLiteral("Quantas linhas cada SELECT traz de uma vez (o resto vem com "
                                     "\"Carregar mais\")"),
                      dropdown(SettingsChoice::ResultRows, "settings-result-rows")),
         settings_row(QStringLiteral("Linhas por página da tabela"),
                      QStringLiteral("Quantas linhas a grade de uma tabela busca a cada rolagem"),
                      dropdown(SettingsChoice::TableRows, "settings-table-rows")),
         settings_row(QStringLiteral("Tempo limite de cada consulta"),
                      QStringLiteral("Comandos do editor que passarem disso são cancelados pelo "
                                     "servidor (no MySQL, só SELECT)"),
                      dropdown(SettingsChoice::Timeout, "settings-timeout")),
         settings_row(QStringLiteral("Fechar conexões de abas paradas"),
                      QStringLiteral("Abas de consulta sem uso devolvem a conexão ao servidor "
                                     "(nunca com transação aberta)"),
                      dropdown(SettingsChoice::Idle, "settings-idle"))}));
    return;
  }

  if (section == 2) {  // Integrações
    auto* docker_switch = new Switch(QStringLiteral("docker-integration"), model_.docker());
    // The click only tells the model. The Docker flag is part of general_state, so once it has
    // changed the next redraw builds the tab again, with or without the block below.
    connect(docker_switch, &ClickableWidget::clicked, this, [this] { model_.toggle_docker(); });
    auto* docker_row = new QWidget;
    auto* docker_col = new QVBoxLayout(docker_row);
    docker_col->setContentsMargins(0, 0, 0, 0);
    docker_col->setSpacing(0);
    docker_col->addWidget(settings_row(
        QStringLiteral("Integração com o Docker"),
        QStringLiteral("A tela inicial lista os containers de Postgres, MySQL, MariaDB e Redis "
                       "deste PC, prontos para conectar"),
        docker_switch));
    if (model_.docker()) {
      // A 2 px bar down the left edge marks the row as depending on the switch above. The 14 px
      // left margin set below keeps the row 12 px clear of the bar.
      class Indent : public QWidget {
       protected:
        void paintEvent(QPaintEvent*) override {
          QPainter p(this);
          p.fillRect(QRect(0, 0, 2, height()), color(ThemeRole::Border));
        }
      };
      auto* indent = new Indent;
      indent->setObjectName(QStringLiteral("docker-stopped-block"));
      auto* inner = new QVBoxLayout(indent);
      inner->setContentsMargins(14, 0, 0, 0);
      auto* stopped = new Switch(QStringLiteral("docker-stopped"), model_.docker_stopped());
      connect(stopped, &ClickableWidget::clicked, this, [this] { model_.toggle_docker_stopped(); });
      QWidget* stopped_row = settings_row(
          QStringLiteral("Mostrar também os containers parados"),
          QStringLiteral("Lista todos os containers de banco, com o botão \"Iniciar\" nos parados. "
                         "Desligado: só os que estão rodando"),
          stopped);
      // Replaces the margins settings_row gave the row; it relies on that row having a layout.
      stopped_row->layout()->setContentsMargins(0, 4, 0, 4);
      inner->addWidget(stopped_row);
      auto* holder = new QHBoxLayout;
      holder->setContentsMargins(4, 0, 0, 10);
      holder->addWidget(indent);
      // Adding the nested layout also makes the indent block a child of docker_row, so it is
      // deleted with the row.
      docker_col->addLayout(holder);
    }
    // The Docker switch and its dependent block count as a single entry, so the section treats
    // them as one row.
    std::vector<QWidget*> integrations = {docker_row};
    if (model_.portable()) {
      auto* start_menu = new Switch(QStringLiteral("start-menu"), model_.portable_shortcut());
      connect(start_menu, &ClickableWidget::clicked, this, [this] { model_.toggle_start_menu(); });
      integrations.push_back(settings_row(
          QStringLiteral("Aparecer no menu de aplicativos"),
          QStringLiteral(
              "Versão portátil: cria o atalho \"Tavoln (portátil)\" para este executável"),
          start_menu));
    }
    col->addWidget(settings_section(QStringLiteral("Integrações"), integrations));
    return;
  }

  // 3: the portable copy's note.
  if (model_.portable()) {
    auto* note = new TintedBox(ThemeRole::WarningSoft, 8);
    note->setObjectName(QStringLiteral("portable-note"));
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* text = new ThemedLabel(
        QStringLiteral("Pode dar problema: o atalho aponta para o lugar onde este executável está "
                       "agora. Se você mover, renomear ou apagar o arquivo, ele para de funcionar "
                       "até o Tavoln ser aberto de novo (ao abrir, ele se corrige sozinho). O menu "
                       "de aplicativos também pode demorar para mostrá-lo. O Tavoln instalado "
                       "pelo pacote não tem essas limitações."),
        ThemeRole::SecondaryText, 12);
    // With wrapping on, the height depends on the width. That is why the sliced build asks
    // heightForWidth at the body's text width in advance. The stretch of 1 gives the text all the
    // room the button leaves.
    text->setWordWrap(true);
    row->addWidget(text, 1);
    // This flag is in general_state too, so the button appears or goes with the next rebuild after
    // it changes.
    if (model_.can_open_installer()) {
      auto* link = new Button(QStringLiteral("installer-link"), ButtonVariant::Bordered);
      link->set_icon(Icon::ExternalLink)
          .set_label(QStringLiteral("Baixar o pacote"))
          .on_click([this] { model_.open_installer(); });
      row->addWidget(link, 0, Qt::AlignVCenter);
    }
    // The gap is a layout item without a widget, one reason the measuring loop checks each item's
    // widget before using it.
    col->addSpacing(10);
    col->addWidget(note);
  }
}

}  // namespace tavoln::ui
