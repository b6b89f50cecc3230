// The Redis console and value panel against redis-cli, in one run, over keys of the bench's own
// database on the plain port: `LRANGE big 0 -1` of a 1 000 000-item list typed in the
// ConsoleView until its entry is painted vs redis-cli writing the same reply to a file, with
// the longest UI-thread stall meanwhile (a 1 ms timer's largest gap); a 1 000 000-field hash
// paged 200 at a time through ValueModel ("Carregar mais" once a page is in; also with the
// ValuePanel painting each page) vs redis-cli running the same HSCAN … COUNT 200 steps on one
// connection (each side connects once); and a 4 MiB binary string opened until the panel's hex
// rows are painted, beside a bare QListView painting a list of the same length; a 2 MiB text
// string (many lines, one line, a JSON array) opened until painted, with the stall and the memory
// kept while shown and after leaving it, beside redis-cli GET to a file; and the same text through
// the whole RedisScreen (a click on its row in the key list, then "Mostrar tudo", then another
// key). Offscreen; three runs
// each, the sides' order swapping; min and median of both sides and the ratio of the medians. Needs
// the test servers' environment (tests/servers/start); skips without it.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QApplication>
#include <QEventLoop>
#include <QListView>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include "app/shell/globals.h"
#include "bench_support.h"
#include "components/menu/menu.h"
#include "components/text_field/text_field.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "db/redis/collections.h"
#include "platform/background.h"
#include "redis_bench.h"
#include "screens/redis/console/console_model.h"
#include "screens/redis/console/console_output.h"
#include "screens/redis/console/console_view.h"
#include "screens/redis/key_views.h"
#include "screens/redis/redis_screen.h"
#include "screens/redis/value/value_items.h"
#include "screens/redis/value/value_model.h"
#include "screens/redis/value/value_panel.h"

namespace {

namespace fs = std::filesystem;
using namespace tavoln;
using namespace tavoln::bench::redis;
using tavoln::bench::Clock;
using tavoln::bench::env;
using tavoln::bench::seconds_since;
using tavoln::bench::time_command;

constexpr int kRuns = 3;
constexpr std::uint32_t kValuesDatabase = 51;  // no test uses it; the listing benches use 50
constexpr int kListItems = 1000000;
constexpr int kHashFields = 1000000;
constexpr int kPages = 200;
constexpr std::size_t kBinaryBytes = 4194304;
const std::string kText = "text2m";
constexpr std::size_t kTextBytes = 2 * 1024 * 1024;
const std::string kList = "big";
const std::string kHash = "bighash";
const std::string kBinary = "bin4m";
const std::string kSmall = "curto";
constexpr auto kGiveUp = std::chrono::seconds(300);

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// redis-cli on the plain port and the bench's database, with `tail` after it.
std::string redis_cli(const std::string& tail) {
  return fmt::format("redis-cli --no-auth-warning -h {} -p {} -a '{}' -n {} {}",
                     env("TAVOLN_TEST_REDIS_HOST"), port(false), env("TAVOLN_TEST_REDIS_PASSWORD"),
                     kValuesDatabase, tail);
}

// The largest gap between the ticks of a 1 ms timer on the UI thread.
class StallProbe {
 public:
  StallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    worst_ = 0;
    last_ = Clock::now();
    timer_.start();
  }
  double stop() {
    tick();
    timer_.stop();
    return worst_;
  }

 private:
  void tick() {
    const auto now = Clock::now();
    worst_ = std::max(worst_, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }
  QTimer timer_;
  Clock::time_point last_;
  double worst_ = 0;
};

// Spins the event loop until `target` or a widget inside it has been painted while `ready`
// holds (the paint itself included: the loop ends at the next turn), at most kGiveUp. False
// when it gave up.
bool wait_painted(QWidget* target, const std::function<bool()>& ready) {
  struct Watch : QObject {
    QWidget* target = nullptr;
    const std::function<bool()>* ready = nullptr;
    QEventLoop* loop = nullptr;
    bool painted = false;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (!painted && e->type() == QEvent::Paint && o->isWidgetType() &&
          (o == target || target->isAncestorOf(static_cast<QWidget*>(o))) && (*ready)()) {
        painted = true;
        QTimer::singleShot(0, loop, &QEventLoop::quit);
      }
      return false;
    }
  };
  QEventLoop loop;
  Watch watch;
  watch.target = target;
  watch.ready = &ready;
  watch.loop = &loop;
  qApp->installEventFilter(&watch);
  QTimer give_up;
  give_up.setSingleShot(true);
  QObject::connect(&give_up, &QTimer::timeout, &loop, &QEventLoop::quit);
  give_up.start(kGiveUp);
  loop.exec();
  qApp->removeEventFilter(&watch);
  return watch.painted;
}

void spin_until(const std::function<bool()>& done) {
  const auto t = Clock::now();
  while (!done() && Clock::now() - t < kGiveUp)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

bool show_exposed(QWidget& w) {
  w.resize(1200, 800);
  w.show();
  spin_until([&] { return w.windowHandle() && w.windowHandle()->isExposed(); });
  QCoreApplication::processEvents();
  return w.windowHandle() && w.windowHandle()->isExposed();
}

void settle() {
  platform::wait_for_background();
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

struct Stats {
  double min = 0, median = 0, max = 0;
};
Stats stats(const std::vector<double>& v) {
  return {minimum(v), v.empty() ? 0 : bench::median(v), maximum(v)};
}

// --- the keys -----------------------------------------------------------------------

bool run_batches(db::RedisClient& c, const std::vector<db::RedisCommand>& batch) {
  auto r = c.exchange(batch);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return false;
  }
  for (const db::RespValue& v : *r)
    if (const auto* e = std::get_if<db::RespError>(&v.v)) {
      std::fprintf(stderr, "%s\n", e->text.c_str());
      return false;
    }
  return true;
}

// The list, the hash and the binary string, made afresh.
bool fill_keys(db::RedisClient& c) {
  if (!run_batches(c, {{"UNLINK", kList, kHash, kBinary, kText}})) return false;
  constexpr int kBatch = 10000;
  for (int first = 0; first < kListItems; first += kBatch) {
    db::RedisCommand push{"RPUSH", kList};
    for (int i = first; i < first + kBatch; ++i) push.push_back(fmt::format("elemento:{:07}", i));
    if (!run_batches(c, {push})) return false;
  }
  for (int first = 0; first < kHashFields; first += kBatch) {
    db::RedisCommand set{"HSET", kHash};
    for (int i = first; i < first + kBatch; ++i) {
      set.push_back(fmt::format("campo:{:07}", i));
      set.push_back(fmt::format("valor:{:07}", i));
    }
    if (!run_batches(c, {set})) return false;
  }
  std::string bytes(kBinaryBytes, '\0');
  std::mt19937 random(7);
  for (char& b : bytes) b = static_cast<char>(random() & 0xff);
  return run_batches(c, {{"SET", kBinary, bytes}});
}

// The forms a 2 MiB text takes: many short lines, one line, a JSON array.
enum class TextKind { Lines, OneLine, Json };
const char* text_kind_name(TextKind k) {
  return k == TextKind::Lines ? "many lines" : k == TextKind::OneLine ? "one line" : "JSON array";
}

bool set_text_key(db::RedisClient& c, TextKind kind) {
  std::string text;
  if (kind == TextKind::Json) {
    text = "[";
    for (int i = 0; text.size() < kTextBytes - 64; ++i)
      text += fmt::format("{}{{\"id\":{},\"nome\":\"ação {}\"}}", i ? "," : "", i, i);
    text += "]";
  } else {
    for (int i = 0; text.size() < kTextBytes; ++i)
      text += fmt::format("linha {:07} de um texto longo, com acentos: ação, pão, céu{}", i,
                          kind == TextKind::OneLine ? " " : "\n");
    text.resize(kTextBytes);
  }
  return run_batches(c, {{"SET", kText, text}});
}

// --- 1. the console -----------------------------------------------------------------

struct ConsoleRun {
  bool ok = false;
  double seconds = 0;
  double stall_ms = 0;
  std::size_t kept = 0;
  bool cut = false;
};

ConsoleRun console_once(const std::shared_ptr<db::RedisClient>& screen_client) {
  ConsoleRun run;
  ui::ConsoleView view(screen_client);
  if (!show_exposed(view)) return run;
  // The pane was shown before the user typed: its connection is open.
  view.model().open_connection();
  spin_until([&] { return view.model().connected() || !view.model().connecting(); });
  if (!view.model().connected()) return run;
  settle();
  StallProbe probe;
  const auto t = Clock::now();
  probe.start();
  view.model().set_input_text("LRANGE " + kList + " 0 -1");
  view.model().submit();
  run.ok =
      wait_painted(view.output()->viewport(), [&] { return view.output()->block_count() == 1; });
  run.seconds = seconds_since(t);
  run.stall_ms = probe.stop();
  if (!view.model().entries().empty()) {
    const ui::ConsoleEntry& e = view.model().entries().front();
    run.ok = run.ok && !e.is_error;
    if (e.is_error) std::fprintf(stderr, "%s\n", e.output.c_str());
    run.kept = e.output.size();
    run.cut = e.output_cut;
  }
  settle();
  return run;
}

void compare_console(const std::shared_ptr<db::RedisClient>& client) {
  const fs::path out = fs::temp_directory_path() / fmt::format("tavoln-lrange-{}.txt", getpid());
  const std::string cli = redis_cli("LRANGE " + kList + " 0 -1 > '" + out.string() + "'");
  std::vector<double> ours, ref, stall;
  ConsoleRun last;
  for (int i = 0; i < kRuns; ++i) {
    const bool peer_first = i % 2 == 1;
    if (peer_first) ref.push_back(time_command(cli));
    last = console_once(client);
    if (!last.ok) {
      std::printf("Redis console run failed\n");
      return;
    }
    ours.push_back(last.seconds);
    stall.push_back(last.stall_ms);
    if (!peer_first) ref.push_back(time_command(cli));
  }
  const auto file_bytes = fs::file_size(out);
  fs::remove(out);
  const Stats o = stats(ours), p = stats(ref), s = stats(stall);
  std::printf(
      "Redis console, LRANGE %s 0 -1 of %d items (%d runs): ConsoleView until the entry is "
      "painted min %.3f s median %.3f s; redis-cli to a file (%ju bytes) min %.3f s median "
      "%.3f s; time ratio ours/redis-cli %.2fx (goal <= 1.5x); longest UI-thread stall min "
      "%.1f ms median %.1f ms max %.1f ms (goal <= 50 ms); the entry keeps %zu bytes%s\n",
      kList.c_str(), kListItems, kRuns, o.min, o.median, static_cast<std::uintmax_t>(file_bytes),
      p.min, p.median, p.median > 0 ? o.median / p.median : 0.0, s.min, s.median, s.max, last.kept,
      last.cut ? " (cut)" : "");
  std::fflush(stdout);
}

// --- 2. paging a hash ---------------------------------------------------------------

// The cursors HSCAN … COUNT 200 walks from 0 over kPages steps (the key does not change
// between the runs, so both sides walk the same steps).
std::vector<std::uint64_t> hash_cursors(db::RedisClient& c) {
  std::vector<std::uint64_t> cursors{0};
  db::PageMarker from = db::PageStart{};
  const db::RedisKeyType type{db::RedisKeyType::Kind::Hash, {}};
  while (static_cast<int>(cursors.size()) < kPages) {
    auto page = db::load_collection_page(c, kHash, type, from);
    if (!page || !page->next) break;
    from = *page->next;
    cursors.push_back(std::get<db::PageCursor>(from).cursor);
  }
  return cursors;
}

struct PageRun {
  bool ok = false;
  double seconds = 0;  // the connect and every page painted
  double stall_ms = 0;
  std::size_t pages = 0;
  std::size_t items = 0;
  std::vector<std::uint64_t> cursors;
};

// Pages the hash as the panel does: the key opened, then "Carregar mais" once each page is
// in. With the panel, each page waits for its rows' repaint; without, for the model's
// changed() (what the panel redraws from).
PageRun pages_once(bool with_panel) {
  PageRun run;
  // Each side connects once: ours opens the client the panel's model is given.
  const auto connect_t = Clock::now();
  auto client = open_client(false, kValuesDatabase);
  const double connect_s = seconds_since(connect_t);
  if (!client) return run;
  ui::ValueModel model(client);
  std::unique_ptr<ui::ValuePanel> panel;
  if (with_panel) {
    panel = std::make_unique<ui::ValuePanel>(model);
    if (!show_exposed(*panel)) return run;
  }
  settle();
  std::size_t shown = 0;
  const auto page_in = [&] {
    const ui::CollectionValue* c = model.collection();
    return c && !c->loading_more && c->items.size() > shown;
  };
  QEventLoop loop;
  if (!with_panel)
    QObject::connect(&model, &ui::ValueModel::changed, &loop, [&] {
      if (page_in()) loop.quit();
    });
  StallProbe probe;
  const auto t = Clock::now();
  probe.start();
  run.cursors.push_back(0);
  model.open_key(std::make_shared<const std::string>(kHash));
  for (;;) {
    if (with_panel) {
      if (!wait_painted(panel->item_list()->viewport(), page_in)) break;
    } else {
      if (!page_in()) loop.exec();
      if (!page_in()) break;
    }
    const ui::CollectionValue* c = model.collection();
    shown = c->items.size();
    ++run.pages;
    if (with_panel && !env("TAVOLN_VALUES_BENCH_TRACE").empty() && run.pages % 40 == 0)
      std::fprintf(stderr, "  page %zu painted at %.1f ms\n", run.pages, ms_since(t));
    if (run.pages == kPages || !c->next_page) break;
    run.cursors.push_back(std::get<db::PageCursor>(*c->next_page).cursor);
    model.load_more();  // "Carregar mais"
  }
  run.seconds = connect_s + seconds_since(t);
  run.stall_ms = probe.stop();
  run.items = shown;
  run.ok = run.pages == kPages;
  settle();
  return run;
}

void compare_pages(db::RedisClient& admin) {
  const std::vector<std::uint64_t> cursors = hash_cursors(admin);
  if (static_cast<int>(cursors.size()) != kPages) {
    std::printf("Redis hash paging: the hash has fewer than %d pages\n", kPages);
    return;
  }
  const fs::path script = fs::temp_directory_path() / fmt::format("tavoln-hscan-{}.txt", getpid());
  {
    std::ofstream f(script);
    for (std::uint64_t c : cursors) f << "HSCAN " << kHash << ' ' << c << " COUNT 200\n";
  }
  const std::string cli = redis_cli("< '" + script.string() + "' > /dev/null");
  std::vector<double> model_ms, panel_ms, ref, model_stall, panel_stall;
  PageRun last;
  for (int i = 0; i < kRuns; ++i) {
    const bool peer_first = i % 2 == 1;
    if (peer_first) ref.push_back(time_command(cli) / kPages * 1000);
    for (const bool with_panel : {false, true}) {
      last = pages_once(with_panel);
      if (!last.ok || last.cursors != cursors) {
        std::printf("Redis hash paging run failed: %zu pages%s\n", last.pages,
                    last.ok ? ", other cursors than HSCAN's" : "");
        fs::remove(script);
        return;
      }
      (with_panel ? panel_ms : model_ms).push_back(last.seconds / kPages * 1000);
      (with_panel ? panel_stall : model_stall).push_back(last.stall_ms);
    }
    if (!peer_first) ref.push_back(time_command(cli) / kPages * 1000);
  }
  fs::remove(script);
  const Stats o = stats(model_ms), w = stats(panel_ms), p = stats(ref), s = stats(model_stall),
              ws = stats(panel_stall);
  std::printf(
      "Redis hash paging, %d fields, %d pages of 200 (%zu items shown, %d runs), one connect "
      "each: ValueModel load_more per page min %.3f ms median %.3f ms; redis-cli HSCAN … "
      "COUNT 200 per page min %.3f ms median %.3f ms; time ratio ours/redis-cli %.2fx (goal "
      "<= 1.2x); longest UI-thread stall median %.1f ms max %.1f ms; with the ValuePanel "
      "painting every page min %.3f ms median %.3f ms per page (%.2fx), longest stall median "
      "%.1f ms max %.1f ms\n",
      kHashFields, kPages, last.items, kRuns, o.min, o.median, p.min, p.median,
      p.median > 0 ? o.median / p.median : 0.0, s.median, s.max, w.min, w.median,
      p.median > 0 ? w.median / p.median : 0.0, ws.median, ws.max);
  std::fflush(stdout);
}

// --- 3. a binary string in Hex ------------------------------------------------------

// The peer: a bare QListView over a list of as many hex lines, made on demand.
class BareHexModel : public QAbstractListModel {
 public:
  explicit BareHexModel(const std::string& bytes) : bytes_(bytes) {}
  void set_rows(int rows) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
  }
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    const std::size_t at = static_cast<std::size_t>(index.row()) * 16;
    QString line = QString::asprintf("%08zx ", at);
    for (std::size_t i = at; i < std::min(at + 16, bytes_.size()); ++i)
      line += QString::asprintf(" %02x", static_cast<unsigned char>(bytes_[i]));
    return line;
  }

 private:
  const std::string& bytes_;
  int rows_ = 0;
};

struct HexRun {
  bool ok = false;
  double hex_ms = 0;  // open_key to its hex rows painted
  double stall_ms = 0;  // the longest UI-thread stall meanwhile
  double switch_ms = 0;  // "Hex" from the text form to its rows painted
};

HexRun hex_once(const std::shared_ptr<db::RedisClient>& client) {
  HexRun run;
  ui::ValueModel model(client);
  ui::ValuePanel panel(model);
  if (!show_exposed(panel)) return run;
  settle();
  // A binary value this large opens on its hex rows: the key opened until they are painted.
  StallProbe probe;
  auto t = Clock::now();
  probe.start();
  model.open_key(std::make_shared<const std::string>(kBinary));
  run.ok = wait_painted(panel.hex_list()->viewport(), [&] { return model.hex_rows(); });
  run.hex_ms = ms_since(t);
  run.stall_ms = probe.stop();
  run.ok = run.ok && model.hex_line_count() == kBinaryBytes / 16;
  settle();
  // Then "Texto" and back to "Hex", as a user looking at both forms.
  model.switch_format(ui::ValueFormat::Text);
  settle();
  t = Clock::now();
  model.switch_format(ui::ValueFormat::Hex);  // "format-hex"
  run.ok = run.ok && wait_painted(panel.hex_list()->viewport(), [&] { return model.hex_rows(); });
  run.switch_ms = ms_since(t);
  settle();
  return run;
}

double bare_hex_once(const std::string& bytes) {
  QListView view;
  BareHexModel model(bytes);
  view.setModel(&model);
  view.setUniformItemSizes(true);
  view.setFont(ui::mono_font(12));
  if (!show_exposed(view)) return -1;
  settle();
  const auto t = Clock::now();
  model.set_rows(static_cast<int>(bytes.size() / 16));
  if (!wait_painted(view.viewport(), [&] { return model.rowCount({}) > 0; })) return -1;
  return ms_since(t);
}

void compare_hex(const std::shared_ptr<db::RedisClient>& client) {
  std::string bytes(kBinaryBytes, '\0');
  std::vector<double> open, ours, ref, stall;
  for (int i = 0; i < kRuns; ++i) {
    const bool peer_first = i % 2 == 1;
    if (peer_first) ref.push_back(bare_hex_once(bytes));
    const HexRun run = hex_once(client);
    if (!run.ok) {
      std::printf("Redis hex run failed\n");
      return;
    }
    open.push_back(run.switch_ms);
    ours.push_back(run.hex_ms);
    stall.push_back(run.stall_ms);
    if (!peer_first) ref.push_back(bare_hex_once(bytes));
  }
  const Stats o = stats(ours), p = stats(ref), s = stats(stall), op = stats(open);
  std::printf(
      "Redis value in Hex, %zu-byte binary string (%zu rows, %d runs): ValuePanel opening the "
      "key to its hex rows painted min %.1f ms median %.1f ms (goal <= 100 ms); bare QListView "
      "of as many rows min %.1f ms median %.1f ms; time ratio %.2fx; longest UI-thread stall "
      "meanwhile median %.1f ms max %.1f ms; \"Hex\" from the text form to its rows painted "
      "min %.1f ms median %.1f ms\n",
      kBinaryBytes, kBinaryBytes / 16, kRuns, o.min, o.median, p.min, p.median,
      p.median > 0 ? o.median / p.median : 0.0, s.median, s.max, op.min, op.median);
  std::fflush(stdout);
}

// --- 4. a 2 MiB text string ---------------------------------------------------------

long rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return 0;
}

struct TextRun {
  bool ok = false;
  double open_ms = 0;  // open_key to the value painted
  double stall_ms = 0;  // the longest UI-thread stall meanwhile
  long kept_kb = 0;  // resident growth while it is shown
  long left_kb = 0;  // resident growth once the key was left
};

TextRun text_once(const std::shared_ptr<db::RedisClient>& client) {
  TextRun run;
  ui::ValueModel model(client);
  ui::ValuePanel panel(model);
  if (!show_exposed(panel)) return run;
  settle();
  malloc_trim(0);
  const long before = rss_kb();
  StallProbe probe;
  const auto t = Clock::now();
  probe.start();
  model.open_key(std::make_shared<const std::string>(kText));
  run.ok = wait_painted(&panel, [&] {
    const ui::StringValue* v = model.string_value();
    return v != nullptr && v->total_len > 0;
  });
  run.open_ms = ms_since(t);
  settle();
  run.stall_ms = probe.stop();
  run.kept_kb = rss_kb() - before;
  model.close();
  settle();
  malloc_trim(0);
  run.left_kb = rss_kb() - before;
  return run;
}

void compare_text(const std::shared_ptr<db::RedisClient>& client, TextKind kind) {
  if (!set_text_key(*client, kind)) return;
  const fs::path out = fs::temp_directory_path() / fmt::format("tavoln-text-{}.txt", getpid());
  const std::string cli = redis_cli("GET " + kText + " > '" + out.string() + "'");
  std::vector<double> ours, ref, stall, kept, left;
  for (int i = 0; i < kRuns; ++i) {
    const bool peer_first = i % 2 == 1;
    if (peer_first) ref.push_back(time_command(cli) * 1000);
    const TextRun run = text_once(client);
    if (!run.ok) {
      std::printf("Redis text run failed\n");
      return;
    }
    ours.push_back(run.open_ms);
    stall.push_back(run.stall_ms);
    kept.push_back(static_cast<double>(run.kept_kb) / 1024.0);
    left.push_back(static_cast<double>(run.left_kb) / 1024.0);
    if (!peer_first) ref.push_back(time_command(cli) * 1000);
  }
  fs::remove(out);
  const Stats o = stats(ours), p = stats(ref), s = stats(stall);
  std::printf(
      "Redis value, %zu-byte text string, %s (%d runs): ValuePanel opening the key until painted "
      "min %.1f ms median %.1f ms (goal <= 100 ms); redis-cli GET to a file min %.1f ms median "
      "%.1f ms; time ratio %.2fx; longest UI-thread stall meanwhile median %.1f ms max %.1f ms "
      "(goal <= 50 ms); resident growth while shown median %.1f MB, after leaving the key "
      "median %.1f MB\n",
      kTextBytes, text_kind_name(kind), kRuns, o.min, o.median, p.min, p.median,
      p.median > 0 ? o.median / p.median : 0.0, s.median, s.max, bench::median(kept),
      bench::median(left));
  std::fflush(stdout);
}

// --- 5. the same text through the whole screen ---------------------------------------

// A left click on `target` at `at`, as a user gives it.
void click(QWidget* target, QPoint at) {
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
  }
}

// The key list's row that holds `name` (the database's keys have no separator: all at the top).
int key_row(ui::RedisScreen& screen, const std::string& name) {
  const ui::KeyList& list = screen.model().browser().key_list();
  for (std::size_t i = 0; i < list.row_count(); ++i) {
    const ui::KeyRow row = list.row(i);
    if (row.kind == ui::KeyRow::Kind::Key && *list.keys()[row.key_index].name == name)
      return static_cast<int>(i);
  }
  return -1;
}

struct ScreenRun {
  bool ok = false;
  double open_ms = 0;  // the click on the key's row to its value painted
  double whole_ms = 0;  // the click on "Mostrar tudo" to the whole text painted
  double stall_ms = 0;  // the longest UI-thread stall over both
  long kept_kb = 0;  // resident growth while the whole text is shown
  long left_kb = 0;  // resident growth once another key is open
};

ScreenRun screen_once(const std::shared_ptr<db::RedisClient>& client) {
  ScreenRun run;
  ui::RedisScreen screen(client, std::nullopt);
  if (!show_exposed(screen)) return run;
  ui::KeyBrowserModel& browser = screen.model().browser();
  spin_until([&] { return browser.scan_started() && !browser.keys_loading(); });
  settle();
  const int text_row = key_row(screen, kText), other_row = key_row(screen, kSmall);
  if (text_row < 0 || other_row < 0) return run;
  ui::KeyListView* list = screen.key_list();
  malloc_trim(0);
  const long before = rss_kb();
  StallProbe probe;
  probe.start();
  const auto t = Clock::now();
  click(list->viewport(), list->row_rect(text_row).center());
  ui::ValueModel& value = screen.value();
  if (!wait_painted(screen.value_panel(), [&] { return value.text_rows(); })) return run;
  run.open_ms = ms_since(t);
  settle();
  auto* show_all = screen.value_panel()->findChild<ui::Button*>(QStringLiteral("text-show-all"));
  if (!show_all || !show_all->isVisible()) return run;
  const auto w = Clock::now();
  click(show_all, show_all->rect().center());
  auto* editor = screen.value_panel()->findChild<ui::TextField*>(QStringLiteral("value-editor"));
  if (!editor || !wait_painted(editor, [&] { return !value.text_rows() && editor->isVisible(); }))
    return run;
  run.whole_ms = ms_since(w);
  settle();
  run.stall_ms = probe.stop();
  run.kept_kb = rss_kb() - before;
  click(list->viewport(), list->row_rect(other_row).center());
  spin_until([&] {
    const ui::StringValue* v = value.string_value();
    return v != nullptr && v->total_len > 0 && v->total_len < 1024;
  });
  settle();
  malloc_trim(0);
  run.left_kb = rss_kb() - before;
  run.ok = true;
  return run;
}

void compare_screen(const std::shared_ptr<db::RedisClient>& client) {
  if (!set_text_key(*client, TextKind::Lines) ||
      !run_batches(*client, {{"SET", kSmall, "um texto curto"}}))
    return;
  const fs::path out = fs::temp_directory_path() / fmt::format("tavoln-screen-{}.txt", getpid());
  const std::string cli = redis_cli("GET " + kText + " > '" + out.string() + "'");
  std::vector<double> open, whole, ref, stall, kept, left;
  for (int i = 0; i < kRuns; ++i) {
    const bool peer_first = i % 2 == 1;
    if (peer_first) ref.push_back(time_command(cli) * 1000);
    const ScreenRun run = screen_once(client);
    if (!run.ok) {
      std::printf("Redis screen text run failed\n");
      return;
    }
    open.push_back(run.open_ms);
    whole.push_back(run.whole_ms);
    stall.push_back(run.stall_ms);
    kept.push_back(static_cast<double>(run.kept_kb) / 1024.0);
    left.push_back(static_cast<double>(run.left_kb) / 1024.0);
    if (!peer_first) ref.push_back(time_command(cli) * 1000);
  }
  fs::remove(out);
  const Stats o = stats(open), a = stats(whole), p = stats(ref), s = stats(stall);
  std::printf(
      "Redis screen, %zu-byte text string, many lines (%d runs): a click on its row in the key "
      "list until painted min %.1f ms median %.1f ms, then \"Mostrar tudo\" until the editor "
      "is painted min %.1f ms median %.1f ms (goal <= 100 ms each); redis-cli GET to a file min "
      "%.1f ms median %.1f ms; ratio of the click's median %.2fx; longest UI-thread stall over "
      "both median %.1f ms max %.1f ms (goal <= 50 ms); resident growth with the whole text shown "
      "median %.1f MB, after another key is open median %.1f MB; load average %s\n",
      kTextBytes, kRuns, o.min, o.median, a.min, a.median, p.min, p.median,
      p.median > 0 ? o.median / p.median : 0.0, s.median, s.max, bench::median(kept),
      bench::median(left), load_average().c_str());
  std::fflush(stdout);
}

}  // namespace

// `redis_values_bench console|pages|hex|text|screen` runs one comparison only.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const fs::path data = fs::temp_directory_path() / fmt::format("tavoln-values-bench-{}", getpid());
  fs::create_directories(data);
  qputenv("TAVOLN_DATA_DIR", QByteArray::fromStdString(data.string()));
  QApplication app(argc, argv);
  if (!have_servers()) {
    std::printf("Redis values: TAVOLN_TEST_REDIS_HOST unset, start tests/servers/start\n");
    return 0;
  }
  int rc = 0;
  {
    auto globals = std::make_unique<ui::AppGlobals>();
    const std::string only = argc > 1 ? argv[1] : "";
    auto client = open_client(false, kValuesDatabase);
    if (!client || !fill_keys(*client)) {
      rc = 1;
    } else {
      if (only.empty() || only == "console") compare_console(client);
      if (only.empty() || only == "pages") compare_pages(*client);
      if (only.empty() || only == "hex") compare_hex(client);
      if (only.empty() || only == "text")
        for (const TextKind k : {TextKind::Lines, TextKind::OneLine, TextKind::Json})
          compare_text(client, k);
      if (only.empty() || only == "screen") compare_screen(client);
      (void)client->exchange({{"UNLINK", kList, kHash, kBinary, kText, kSmall}});
    }
    settle();
  }
  fs::remove_all(data);
  return rc;
}
