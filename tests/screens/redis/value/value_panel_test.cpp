// The value panel offscreen over a model on the harness's Redis 7: a picture per type and of
// a binary value in hex, in both themes, each checked for what it shows (body, header facts,
// buttons, rows, no cut labels); the editor follows the model and the user's typing; item
// rows are built for the rows on screen only; the validity badge is a keyboard stop.
#include "screens/redis/value/value_panel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QTest>

#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "db/open.h"
#include "db/redis/resp.h"
#include "db/redis/value_io.h"
#include "host/host.h"
#include "platform/background.h"
#include "screens/redis/value/value_items.h"
#include "screens/redis/value/value_model.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/redis_connect.h"
#include "support/servers.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using namespace std::string_literals;

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

class ValuePanelRedis : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_REDIS();
    admin = tavoln::test::redis_test_client();
    ASSERT_TRUE(admin);
    prefix = "tvp" + std::to_string(::getpid()) + ":";
    test::drop_redis_keys(*admin, prefix + "*");
    model = std::make_unique<ValueModel>(tavoln::test::redis_test_client());
    panel = std::make_unique<ValuePanel>(*model);
    panel->resize(900, 560);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
  }
  void TearDown() override {
    panel.reset();
    model.reset();
    platform::wait_for_background();
    if (admin) test::drop_redis_keys(*admin, prefix + "*");
    host().set_theme_mode(ThemeMode::System);
  }
  void run(db::RedisCommand command) {
    auto r = db::redis_run_command(*admin, std::move(command));
    ASSERT_TRUE(r) << r.error();
    ASSERT_FALSE(std::holds_alternative<db::RespError>(r->v));
  }
  void open(const std::string& name) {
    model->open_key(std::make_shared<const std::string>(prefix + name));
    TAVOLN_WAIT_UNTIL(!model->busy());
    settle();
  }
  template <class W = QWidget>
  W* find(const char* id) {
    for (W* w : panel->findChildren<W*>(QLatin1String(id)))
      if (w->isVisibleTo(panel.get())) return w;
    return nullptr;
  }
  QString label(const char* id) {
    auto* l = find<QLabel>(id);
    return l ? l->text() : QStringLiteral("(hidden)");
  }
  void expect_no_cut_labels(const std::string& where) {
    for (QLabel* l : panel->findChildren<QLabel*>()) {
      if (!l->isVisibleTo(panel.get()) || l->text().isEmpty() || l->objectName() == "key-name")
        continue;
      if (l->wordWrap())
        EXPECT_GE(l->height(), l->heightForWidth(l->width()))
            << where << " " << l->text().toStdString();
      else EXPECT_GE(l->width(), l->sizeHint().width()) << where << " " << l->text().toStdString();
    }
  }
  QImage picture(const std::string& name) {
    settle();
    QImage image = panel->grab().toImage();
    EXPECT_TRUE(image.save(QString::fromStdString((test::output_dir() / name).string())));
    return image;
  }

  std::shared_ptr<db::RedisClient> admin;
  std::string prefix;
  std::unique_ptr<ValueModel> model;
  std::unique_ptr<ValuePanel> panel;
};

// Not in the ThreadSanitizer run: going back to the system theme asks the desktop portal over
// Qt's uninstrumented D-Bus thread. ValueModelRedis covers the model's jobs there.
TAVOLN_TEST_LABELS(ValuePanelRedis, redis);

TEST_F(ValuePanelRedis, PicturesOfEachTypeInBothThemes) {
  run({"SET", prefix + "str", "{\"nome\":\"Ana\",\"idade\":31}", "PX", "90000"});
  run({"HSET", prefix + "hash", "nome", "Ana", "linha", "a\nb"});
  {
    db::RedisCommand push{"RPUSH", prefix + "list"};
    for (int i = 0; i < 250; ++i) push.push_back("item " + std::to_string(i));
    run(push);
  }
  run({"SADD", prefix + "set", "vermelho", "verde"});
  run({"ZADD", prefix + "zset", "1.5", "ana", "inf", "bia"});
  run({"XADD", prefix + "stream", "1-1", "a", "1", "b", "2"});
  run({"SET", prefix + "bin", "\x00\x01\x02PNG\r\n\x1a\n\xff\xfe"s + std::string(30, 'x')});
  struct Case {
    const char* key;
    const char* page;
    const char* count;  // collections
    int rows;
    QStringList columns;
  } cases[] = {
      {"str", "editor", "", 0, {}},
      {"hash", "collection", "2 no total", 2, {"CAMPO", "VALOR"}},
      {"list", "collection", "200 carregados", 200, {"POSIÇÃO", "VALOR"}},
      {"set", "collection", "2 no total", 2, {"MEMBRO"}},
      {"zset", "collection", "2 no total", 2, {"MEMBRO", "PONTUAÇÃO"}},
      {"stream", "collection", "1 no total", 1, {"ID", "CAMPOS"}},
      {"bin", "editor", "", 0, {}},
      {"missing", "empty", "", 0, {}},
  };
  for (ThemeMode theme : {ThemeMode::Dark, ThemeMode::Light}) {
    host().set_theme_mode(theme);
    const std::string tname = theme == ThemeMode::Dark ? "dark" : "light";
    for (const Case& c : cases) {
      const std::string where = std::string(c.key) + " " + tname;
      SCOPED_TRACE(where);
      open(c.key);
      EXPECT_EQ(panel->body_page().toStdString(), c.page);
      EXPECT_TRUE(find("key-back") && find("key-copy-name") && find("key-reload") &&
                  find("key-rename") && find("key-delete"));
      QWidget* ttl = find("key-ttl");
      ASSERT_TRUE(ttl);
      if (std::string(c.page) == "empty") {
        EXPECT_EQ(label("empty-title"), "A chave não existe mais");
        EXPECT_FALSE(find("key-type"));
        EXPECT_TRUE(ttl->toolTip().isEmpty());
      } else {
        EXPECT_TRUE(find("key-type"));
        EXPECT_EQ(ttl->toolTip(), "Mudar a validade");
        EXPECT_EQ(ttl->focusPolicy(), Qt::StrongFocus);
        EXPECT_TRUE(find("key-size") && find("key-memory") && find("key-encoding"));
      }
      if (std::string(c.page) == "collection") {
        EXPECT_EQ(label("items-count"), c.count);
        EXPECT_EQ(find("items-more") != nullptr, c.rows == 200);
        EXPECT_EQ(panel->item_list()->model()->rowCount(), c.rows);
        EXPECT_TRUE(find("item-add"));
      }
      if (std::string(c.key) == "str") {
        EXPECT_EQ(model->string_value()->format, ValueFormat::Json);
        EXPECT_TRUE(find<Button>("format-json")->selected());
        EXPECT_EQ(panel->editor()->text(), "{\n  \"nome\": \"Ana\",\n  \"idade\": 31\n}");
        auto* save = find<Button>("text-save");
        ASSERT_TRUE(save);
        EXPECT_FALSE(save->isEnabled());
        EXPECT_FALSE(find("text-discard"));
      }
      if (std::string(c.key) == "bin") {
        EXPECT_EQ(label("value-note"),
                  "O valor tem bytes que não são texto: eles aparecem como \\xNN (e \\\\ é uma "
                  "barra). Salvar converte de volta.");
        picture("redis-value-bin-text-" + tname + ".png");
        find<Button>("format-hex")->click();
        settle();
        EXPECT_TRUE(find<Button>("format-hex")->selected());
        EXPECT_FALSE(find("text-save")) << "no save in hex";
        EXPECT_FALSE(find("value-note"));
        EXPECT_TRUE(panel->editor()->read_only());
        EXPECT_EQ(panel->editor()->text().substr(0, 60),
                  "00000000  00 01 02 50 4e 47 0d 0a  1a 0a ff fe 78 78 78 78  ");
        picture("redis-value-bin-hex-" + tname + ".png");
      }
      expect_no_cut_labels(where);
      const QImage img = picture("redis-value-" + std::string(c.key) + "-" + tname + ".png");
      EXPECT_EQ(img.size(), panel->size() * panel->devicePixelRatio());
    }
  }
}

TEST_F(ValuePanelRedis, TheEditorFollowsTheModelAndTheUser) {
  run({"SET", prefix + "s", "um"});
  open("s");
  ASSERT_EQ(panel->body_page(), "editor");
  EXPECT_EQ(panel->editor()->text(), "um");
  EXPECT_FALSE(find("text-changed"));
  // Typing reaches the model: "alterado", "Descartar" and an enabled "Salvar".
  panel->editor()->view()->setFocus();
  QTest::keyClicks(panel->editor()->view(), "x");
  settle();
  EXPECT_EQ(model->editor_text(), "umx");
  EXPECT_TRUE(find("text-changed"));
  EXPECT_TRUE(find<Button>("text-save")->isEnabled());
  find<Button>("text-discard")->click();
  settle();
  EXPECT_EQ(panel->editor()->text(), "um");
  EXPECT_FALSE(find("text-changed"));
  // A value over the read limit: read-only, no save, and the note says why.
  run({"SET", prefix + "big", std::string(4194305, 'a')});
  open("big");
  EXPECT_FALSE(find("text-save"));
  // Megabytes of text open as rows, never laid out whole; the editor waits for "Mostrar tudo".
  EXPECT_TRUE(panel->hex_list()->isVisibleTo(panel.get()));
  EXPECT_FALSE(panel->editor()->isVisibleTo(panel.get()));
  EXPECT_EQ(label("value-note"),
            "Valor grande (4.0 MB): mostrando só os primeiros 4.0 MB. Para editar, use o console.");
  // Its hex form is a list of rows, each built when drawn.
  find<Button>("format-hex")->click();
  settle();
  QListView* hex = panel->hex_list();
  ASSERT_TRUE(hex->isVisibleTo(panel.get()));
  EXPECT_EQ(hex->model()->rowCount(), 262144);
  EXPECT_EQ(hex->model()->index(262143, 0).data().toString().left(10), "003ffff0  ");
  picture("redis-value-big-hex.png");
  // Back in the text form (built off the UI thread): its rows again, and "Mostrar tudo" puts
  // the value in the editor.
  find<Button>("format-text")->click();
  TAVOLN_WAIT_UNTIL(!model->busy());
  settle();
  EXPECT_EQ(hex->model()->rowCount(), 16384);
  ASSERT_TRUE(find<Button>("text-show-all"));
  find<Button>("text-show-all")->click();
  settle();
  ASSERT_TRUE(panel->editor()->isVisibleTo(panel.get()));
  EXPECT_FALSE(hex->isVisibleTo(panel.get()));
  EXPECT_EQ(panel->editor()->text(), model->editor_text());
  EXPECT_EQ(panel->editor()->text().size(), 4194304u);
  EXPECT_TRUE(panel->editor()->read_only());
}

TEST_F(ValuePanelRedis, ItemRowsArmAndCopyAndTheTtlBadgeAsks) {
  run({"RPUSH", prefix + "l", "a", "b", "c"});
  run({"EXPIRE", prefix + "l", "3600"});
  open("l");
  ItemListView* items = panel->item_list();
  ASSERT_EQ(items->model()->rowCount(), 3);
  // The first click on a remove button arms the row, the second one removes it.
  const QRect remove = items->remove_button_rect(1);
  QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, remove.center());
  EXPECT_EQ(model->value()->pending_remove, 1u);
  {
    // The armed row carries the danger tint; the others do not.
    const QImage img = picture("redis-value-list-armed.png").scaled(panel->size());
    auto at_row = [&](int r) {
      const QRect vr = items->visualRect(items->model()->index(r, 0));
      return img.pixelColor(items->viewport()->mapTo(panel.get(), QPoint(4, vr.center().y())));
    };
    EXPECT_NE(at_row(1), at_row(0));
    EXPECT_EQ(at_row(0), at_row(2));
  }
  QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, remove.center());
  TAVOLN_WAIT_UNTIL(!model->busy());
  settle();
  EXPECT_EQ(items->model()->rowCount(), 2);
  // A double click on a row asks the screen for the edit dialog with a copy of its item.
  std::optional<db::CollectionItem> edited;
  QObject::connect(model.get(), &ValueModel::edit_item_requested,
                   [&](const std::string&, const db::RedisKeyType&, const db::CollectionItem& i) {
                     edited = i;
                   });
  const QRect row = items->visualRect(items->model()->index(1, 0));
  QTest::mouseDClick(items->viewport(), Qt::LeftButton, {}, QPoint(40, row.center().y()));
  ASSERT_TRUE(edited);
  EXPECT_EQ(std::get<db::CollectionIndexed>(*edited), (db::CollectionIndexed{1, "c"}));
  // The validity badge by keyboard: Enter asks for the TTL dialog with the known TTL.
  std::optional<std::int64_t> asked;
  QObject::connect(
      model.get(), &ValueModel::ttl_requested,
      [&](const std::string&, std::optional<std::int64_t> ttl) { asked = ttl.value_or(-1); });
  QWidget* ttl = find("key-ttl");
  ttl->setFocus();
  QTest::keyClick(ttl, Qt::Key_Return);
  ASSERT_TRUE(asked);
  EXPECT_GT(*asked, 3000000);
}

TEST_F(ValuePanelRedis, AModuleTypeAndARedisJsonDocument) {
  // No module on the test server: the fetch results are handed to the model as it would get
  // them, under the current load.
  open("mod");
  db::RedisValueMeta meta;
  meta.key_type = db::parse_key_type("MBbloom--");
  model->apply_key_value(model->value_generation(), model->current_key(),
                         db::redis_fetched::Loaded{meta, db::redis_fetched::Other{"MBbloom--"}});
  settle();
  EXPECT_EQ(panel->body_page(), "empty");
  EXPECT_EQ(label("empty-title"), "Tipo sem visualização");
  EXPECT_EQ(label("empty-type"), "Tipo: MBbloom--");
  expect_no_cut_labels("module");
  picture("redis-value-module.png");

  meta.key_type = db::parse_key_type("ReJSON-RL");
  model->apply_key_value(
      model->value_generation(), model->current_key(),
      db::redis_fetched::Loaded{meta, db::redis_fetched::Json{R"({"a":[1,2.50]})"}});
  settle();
  EXPECT_EQ(panel->body_page(), "editor");
  EXPECT_FALSE(find("format-text") || find("text-save"));
  EXPECT_EQ(label("value-note"),
            "Documento do RedisJSON (só leitura aqui: edite pelo console com JSON.SET).");
  EXPECT_EQ(panel->editor()->text(), "{\n  \"a\": [\n    1,\n    2.50\n  ]\n}");
  EXPECT_TRUE(panel->editor()->read_only());
  EXPECT_TRUE(find("key-type"));
  picture("redis-value-json-document.png");
}

TEST_F(ValuePanelRedis, AReadOnlyConnectionLeavesTheWritingControlsOut) {
  run({"RPUSH", prefix + "l", "a"});
  run({"SET", prefix + "s", "texto", "EX", "600"});
  panel.reset();
  model = std::make_unique<ValueModel>(tavoln::test::redis_test_client(0, true));
  panel = std::make_unique<ValuePanel>(*model);
  panel->resize(900, 560);
  panel->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
  for (const char* key : {"l", "s"}) {
    SCOPED_TRACE(key);
    open(key);
    EXPECT_TRUE(find("key-back") && find("key-copy-name") && find("key-reload"));
    EXPECT_FALSE(find("key-rename") || find("key-delete") || find("item-add") || find("text-save"));
    QWidget* ttl = find("key-ttl");
    ASSERT_TRUE(ttl);
    EXPECT_TRUE(ttl->toolTip().isEmpty());
    EXPECT_EQ(ttl->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_TRUE(panel->editor()->read_only());
  picture("redis-value-read-only.png");
}

// A 2 MB value opens on rows drawn when in view, its start and its end exactly as stored; the
// editor holds nothing meanwhile, and whatever it held of a large text goes when the key is
// left.
TEST_F(ValuePanelRedis, ALargeValueOpensOnRowsAndIsReleasedWhenLeft) {
  std::string line = "INICIO:";
  while (line.size() < 2 * 1024 * 1024 - 4) line += "abcdefghij\xc3\xa9";
  line += ":FIM";
  std::string json = "[";
  for (int i = 0; json.size() < 2 * 1024 * 1024; ++i) json += std::to_string(i) + ",";
  json += "\"fim\"]";
  run({"SET", prefix + "line", line});
  run({"SET", prefix + "json", json});
  for (const std::string key : {"line", "json"}) {
    SCOPED_TRACE(key);
    open(key);
    QListView* rows = panel->hex_list();
    ASSERT_TRUE(rows->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->editor()->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->editor()->text().empty());
    ASSERT_TRUE(model->text_rows());
    const int n = rows->model()->rowCount();
    ASSERT_GT(n, 1);
    const std::string first = rows->model()->index(0, 0).data().toString().toStdString();
    const std::string last = rows->model()->index(n - 1, 0).data().toString().toStdString();
    EXPECT_EQ(first, key == "line" ? line.substr(0, kTextRowBytes) : "[");
    if (key == "line") {
      EXPECT_TRUE(line.ends_with(last)) << last;
      EXPECT_FALSE(last.empty());
      // Every row together is the value, byte for byte.
      std::string all;
      for (int r = 0; r < n; ++r) all += rows->model()->index(r, 0).data().toString().toStdString();
      EXPECT_EQ(all, line);
    } else {
      EXPECT_EQ(last, "]");
      EXPECT_EQ(rows->model()->index(n - 2, 0).data().toString().toStdString(), "  \"fim\"");
    }
  }
  // The JSON value's text form, built off the UI thread: the value as stored, in rows.
  find<Button>("format-text")->click();
  TAVOLN_WAIT_UNTIL(!model->busy());
  settle();
  ASSERT_TRUE(model->text_rows());
  EXPECT_EQ(panel->hex_list()->model()->index(0, 0).data().toString().toStdString(),
            json.substr(0, kTextRowBytes));
  // In the editor on request (laid out as JSON lines), released once the key is left.
  find<Button>("format-json")->click();
  TAVOLN_WAIT_UNTIL(!model->busy());
  settle();
  find<Button>("text-show-all")->click();
  settle();
  ASSERT_TRUE(panel->editor()->isVisibleTo(panel.get()));
  EXPECT_EQ(panel->editor()->text().size(), model->editor_text().size());
  model->close();
  settle();
  EXPECT_TRUE(panel->editor()->text().empty());
  EXPECT_TRUE(model->editor_text().empty());
  // A small value after it goes to the editor as before.
  run({"SET", prefix + "small", "pequeno"});
  open("small");
  EXPECT_EQ(panel->editor()->text(), "pequeno");
  EXPECT_FALSE(panel->hex_list()->isVisibleTo(panel.get()));
  // A form still being built when its key is left is dropped, not put on the next key.
  open("json");
  find<Button>("format-text")->click();
  open("small");
  EXPECT_EQ(model->editor_text(), "pequeno");
  EXPECT_EQ(model->string_value()->format, ValueFormat::Text);
  EXPECT_FALSE(model->text_rows());
  EXPECT_EQ(panel->editor()->text(), "pequeno");
}

}  // namespace
}  // namespace tavoln::ui
