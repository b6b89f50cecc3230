// The connection form by keyboard, offscreen: Tab visits every control in reading order,
// Space and Enter press the focused one with a focus mark drawn; and what the form says at
// its inputs (port ranges, the TLS default per engine).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "components/ui/button.h"
#include "screens/home/connection_form_model.h"
#include "screens/home/form_widgets.h"
#include "screens/home/home_fixture.h"

namespace tavoln::ui::test {
namespace {

// Runs the connection form in a live window and presses real keys on whatever widget holds the
// focus. The fixture sends those keys through the action registry's application filter, then lets
// queued rebuilds finish before a test reads the focus, the model or a picture of a widget.
// Controls are found by object name, and fields by an id built from the enum's number. Most checks
// compare the id of the focused widget or the state in the model's form, so one step's result is
// often the next step's start.
std::string field_id(FormField f) { return "form-field-" + std::to_string(static_cast<int>(f)); }

class FormKeys : public HomeTest {
 protected:
  // Keys go through the action registry first, as in the running program.
  void SetUp() override {
    // The base set-up comes first because the filter belongs to globals_, which the window fixture
    // provides.
    HomeTest::SetUp();
    globals_->actions.install_on_application();
  }
  void TearDown() override {
    // Undone in reverse order: the filter comes off the application while globals_ can still be
    // reached.
    qApp->removeEventFilter(&globals_->actions);
    HomeTest::TearDown();
  }
  // The id of the focused control; a field's editor answers with its field's id.
  static std::string focus_id() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return "(none)";
    if (auto* field = qobject_cast<TextField*>(w->parentWidget())) w = field;
    return w->objectName().toStdString();
  }
  // The target is looked up at each press, since the key before may have moved the focus. A failed
  // ASSERT here leaves only this helper, so the calling test runs on; loops around it need their
  // own bound.
  static void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, k, mods);
    settle();
  }
  // find() returns only a visible widget, so a control the form isn't showing fails here. The last
  // check catches a widget that is there but refuses the focus or passes it on.
  void focus(const std::string& id) {
    QWidget* w = find(id);
    ASSERT_NE(w, nullptr) << id;
    w->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_EQ(focus_id(), id);
  }
  ConnectionFormModel& model() { return home()->model(); }
  // One saved connection with a category gives the form a category to suggest, the
  // "category-chip0" that the tests below reach. The signal announces the new list, and settle()
  // lets the rebuild finish.
  void with_category() {
    SavedConnection work;
    work.id = 1;
    work.name = "Loja";
    work.category = "Trabalho";
    db::PgConfig c;
    c.host = "srv";
    c.database = "loja";
    work.target = c;
    globals_->connections.saved = {work};
    emit globals_->connections_changed();
    settle();
  }
};

TEST_F(FormKeys, TabVisitsEveryControlInReadingOrder) {
  with_category();
  // The engine cards are Tab stops; Enter on one picks it.
  focus("kind-sqlite");
  std::vector<std::string> cards;
  for (int i = 0; i < 3; ++i) {
    key(Qt::Key_Tab);
    cards.push_back(focus_id());
  }
  EXPECT_EQ(cards, (std::vector<std::string>{"kind-postgres", "kind-mysql", "kind-redis"}));
  // Three Tabs from SQLite ended on Redis, so two steps back land on Postgres.
  key(Qt::Key_Tab, Qt::ShiftModifier);
  key(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(focus_id(), "kind-postgres");
  key(Qt::Key_Return);
  ASSERT_FALSE(model().form.choosing_kind);
  ASSERT_EQ(model().form.kind, FormKind::Postgres);
  EXPECT_EQ(focus_id(), field_id(FormField::Host));
  // Picking an engine puts the focus in the host field, which is not the first stop. One step back
  // starts the walk at the form's top.
  key(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(focus_id(), "back-to-kinds");

  std::vector<std::string> walk = {focus_id()};
  // The limit of 80 ends the walk if "connect" is never reached; the expected path has 46 stops.
  while (walk.size() < 80 && walk.back() != "connect") {
    // Space on the switch turns the tunnel on, and its fields join the walk.
    if (walk.back() == "ssh-enabled") key(Qt::Key_Space);
    key(Qt::Key_Tab);
    walk.push_back(focus_id());
  }
  EXPECT_TRUE(model().form.ssh_enabled);
  // The stops of a Postgres form with the tunnel on and the bastion switch left off. A control
  // added to the form or moved in it changes this list.
  const std::vector<std::string> expected = {
      "back-to-kinds",
      field_id(FormField::Host),
      field_id(FormField::Port),
      field_id(FormField::User),
      field_id(FormField::Password),
      field_id(FormField::Database),
      "ssl-mode0",
      "ssl-mode1",
      "ssl-mode2",
      "ssl-mode3",
      "ssl-mode4",
      field_id(FormField::CaFile),
      "ssl-ca",
      field_id(FormField::ClientCert),
      "ssl-cert",
      field_id(FormField::ClientKey),
      "ssl-key",
      "ssh-enabled",
      field_id(FormField::SshHost),
      field_id(FormField::SshPort),
      "ssh-auth-key",
      "ssh-auth-agent",
      "ssh-auth-password",
      field_id(FormField::SshUser),
      field_id(FormField::SshKeyFile),
      "browse-key",
      field_id(FormField::SshPassphrase),
      field_id(FormField::Keepalive),
      "bastion-enabled",
      "read-only",
      field_id(FormField::Name),
      field_id(FormField::Category),
      "category-chip0",
      "connection-color0",
      "connection-color1",
      "connection-color2",
      "connection-color3",
      "connection-color4",
      "connection-color5",
      "connection-color6",
      "connection-color7",
      "connection-color8",
      "save-passwords",
      "test-connection",
      "save-connection",
      "connect",
  };
  EXPECT_EQ(walk, expected);
  // Shift+Tab walks the same way back.
  std::vector<std::string> back = {focus_id()};
  // Counts stops instead of looking for the first id, so a wrong turn still ends and shows up in
  // the comparison.
  while (back.size() < expected.size()) {
    key(Qt::Key_Tab, Qt::ShiftModifier);
    back.push_back(focus_id());
  }
  EXPECT_EQ(back, std::vector<std::string>(expected.rbegin(), expected.rend()));
}

TEST_F(FormKeys, SpaceAndEnterPressTheFocusedControl) {
  with_category();
  click("kind-postgres");
  struct Case {
    std::string id;
    Qt::Key key;
    std::function<bool(const ConnectionForm&)> done;
  };
  // The cases share one form and run in this order. "read-only" is switched on by Space and off
  // again by Return; the tunnel goes on before its "ssh-auth-agent" is focused; "back-to-kinds"
  // brings up the cards that "kind-mysql" needs. Key_Return is the main key, Key_Enter the
  // keypad's.
  const std::vector<Case> cases = {
      {"ssl-mode2", Qt::Key_Space,
       [](const auto& f) { return f.ssl_mode == db::SslMode::Require; }},
      {"ssl-mode3", Qt::Key_Return,
       [](const auto& f) { return f.ssl_mode == db::SslMode::VerifyCa; }},
      {"read-only", Qt::Key_Space, [](const auto& f) { return f.read_only; }},
      {"read-only", Qt::Key_Return, [](const auto& f) { return !f.read_only; }},
      {"save-passwords", Qt::Key_Space, [](const auto& f) { return !f.save_passwords; }},
      {"connection-color3", Qt::Key_Space,
       [](const auto& f) { return f.color == ConnectionColor(3); }},
      {"connection-color5", Qt::Key_Enter,
       [](const auto& f) { return f.color == ConnectionColor(5); }},
      {"category-chip0", Qt::Key_Return,
       [](const auto& f) { return f.category_input == "Trabalho"; }},
      {"ssh-enabled", Qt::Key_Return, [](const auto& f) { return f.ssh_enabled; }},
      {"ssh-auth-agent", Qt::Key_Space,
       [](const auto& f) { return f.ssh_auth == SshAuthChoice::Agent; }},
      {"bastion-enabled", Qt::Key_Space, [](const auto& f) { return f.bastion_enabled; }},
      {"back-to-kinds", Qt::Key_Return, [](const auto& f) { return f.choosing_kind; }},
      {"kind-mysql", Qt::Key_Space,
       [](const auto& f) { return !f.choosing_kind && f.kind == FormKind::Mysql; }},
  };
  for (const Case& c : cases) {
    focus(c.id);
    key(c.key);
    EXPECT_TRUE(c.done(model().form)) << c.id << " " << c.key;
    // Enter in the host input connects, so this makes sure that Enter on another control stays
    // with that control.
    EXPECT_FALSE(model().connecting) << c.id;
  }
}

TEST_F(FormKeys, EnterOnTestarTestsAndOnConnectarConnects) {
  click("kind-postgres");
  type_into(FormField::Port, "1");  // nothing listens there: both end quickly
  std::vector<std::string> started;
  QObject::connect(&model(), &ConnectionFormModel::changed, window_, [&] {
    // The model may signal several times during one run. Idle signals give null and are skipped,
    // and repeats are folded, so "test", "test" is kept as one "test".
    const char* now = model().testing ? "test" : model().connecting ? "connect" : nullptr;
    if (now && (started.empty() || started.back() != now)) started.emplace_back(now);
  });
  struct Case {
    std::string focused;  // "" for the host input
    Qt::Key key;
    std::string runs;
  };
  for (const Case& c : std::vector<Case>{{"test-connection", Qt::Key_Return, "test"},
                                         {"test-connection", Qt::Key_Space, "test"},
                                         {"connect", Qt::Key_Return, "connect"},
                                         {"connect", Qt::Key_Space, "connect"},
                                         {"", Qt::Key_Return, "connect"}}) {
    started.clear();
    if (c.focused.empty()) home()->form_view()->field(FormField::Host)->focus();
    else focus(c.focused);
    key(c.key);
    // Waits for idle so that the next case starts from a form at rest. If the key started nothing
    // this returns at once, and the empty list fails the check below.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model().testing && !model().connecting; }, 60000));
    EXPECT_EQ(started, std::vector<std::string>{c.runs}) << c.focused << " " << c.key;
    // The button went grey while it ran and has the focus again.
    if (!c.focused.empty()) {
      EXPECT_EQ(focus_id(), c.focused);
    }
  }
}

TEST_F(FormKeys, FocusedControlsDrawAFocusMark) {
  click("kind-postgres");
  click("ssh-enabled");
  for (const char* id : {"ssl-mode2", "read-only", "ssh-enabled", "connection-color4",
                         "ssh-auth-agent", "test-connection"}) {
    QWidget* w = find(id);
    ASSERT_NE(w, nullptr) << id;
    // Parks the focus on the title, so the first picture shows the control without it. The two
    // pictures then differ by the focus alone.
    find("form-title")->setFocus();
    settle();
    const QImage plain = w->grab().toImage();
    w->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_NE(w->grab().toImage(), plain) << id;
  }
  // The engine cards show only while an engine is being chosen, so the form has to go back to
  // them.
  click("back-to-kinds");
  QWidget* card = find("kind-redis");
  ASSERT_NE(card, nullptr);
  const QImage plain = card->grab().toImage();
  card->setFocus(Qt::TabFocusReason);
  settle();
  EXPECT_NE(card->grab().toImage(), plain);
}

TEST_F(FormKeys, PortOutOfRangeIsMarkedAtItsInput) {
  click("kind-postgres");
  click("ssh-enabled");
  struct Case {
    FormField field;
    std::string text;
    std::string label_id;
    std::string message;  // "" when the port is fine
  };
  // The values sit at and beyond the edges: 0 is one below the range, 65536 one above. A good port
  // after bad ones shows that the error goes away again, and an empty input counts as fine.
  const std::vector<Case> cases = {
      {FormField::Port, "99999", "port-error", "A porta do banco vai de 1 a 65535 (ex.: 5432)."},
      {FormField::Port, "0", "port-error", "A porta do banco vai de 1 a 65535 (ex.: 5432)."},
      {FormField::Port, "abc", "port-error", "A porta do banco precisa ser um número (ex.: 5432)."},
      {FormField::Port, "5433", "port-error", ""},
      {FormField::Port, "", "port-error", ""},
      {FormField::SshPort, "65536", "ssh-port-error", "A porta do SSH vai de 1 a 65535 (ex.: 22)."},
      {FormField::SshPort, "2222", "ssh-port-error", ""},
  };
  for (const Case& c : cases) {
    TextField* field = home()->form_view()->field(c.field);
    field->focus();
    // Clears what the last case left; otherwise "0" typed after "99999" would read "999990".
    QTest::keyClick(field->view(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field->view(), Qt::Key_Backspace);
    if (!c.text.empty()) QTest::keyClicks(field->view(), QString::fromStdString(c.text));
    settle();
    EXPECT_EQ(field->invalid(), !c.message.empty()) << c.text;
    // find() gives null when no such label is visible, and the cast passes null on, so null here
    // means that no error is shown.
    auto* label = qobject_cast<QLabel*>(find(c.label_id));
    if (c.message.empty()) {
      EXPECT_EQ(label, nullptr) << c.text;
    } else {
      ASSERT_NE(label, nullptr) << c.text;
      EXPECT_EQ(label->text().toStdString(), c.message);
    }
  }
}

TEST_F(FormKeys, TheTlsDefaultIsTheSelectedModeOfEachEngine) {
  // Redis comes after Postgres and again after MySQL, so the selected mode has to follow the
  // engine in both directions: Preferir, Desativado, Preferir, Desativado.
  for (const char* kind : {"kind-postgres", "kind-redis", "kind-mysql", "kind-redis"}) {
    click(kind);
    std::vector<std::string> defaults;
    std::string selected;
    for (int i = 0; i < 5; ++i) {
      auto* pill = find<Pill>("ssl-mode" + std::to_string(i));
      ASSERT_NE(pill, nullptr);
      const std::string label = pill->label().toStdString();
      if (label.ends_with(" (padrão)")) defaults.push_back(label);
      if (pill->selected()) selected = label;
    }
    // Exactly one pill may carry the suffix; stopping here also keeps defaults[0] below from
    // reading an empty list. With no pill selected, `selected` stays empty and the next check
    // fails.
    ASSERT_EQ(defaults.size(), 1u) << kind;
    EXPECT_EQ(selected, defaults[0]) << kind;
    EXPECT_EQ(selected,
              std::string(kind) == "kind-redis" ? "Desativado (padrão)" : "Preferir (padrão)");
    // Returns to the cards, where the next round's click finds its engine.
    click("back-to-kinds");
  }
}

}  // namespace
}  // namespace tavoln::ui::test
