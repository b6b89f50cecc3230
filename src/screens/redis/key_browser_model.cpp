// The key browser's state and its background steps.
#include "screens/redis/key_browser_model.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "components/ui/jobs.h"
#include "db/redis/key_meta.h"
#include "db/redis/key_scan.h"
#include "db/redis/server_info.h"
#include "db/redis_client.h"

namespace tavoln::ui {

namespace {

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// Automatic opening of folders stops here, so a broad filter does not open thousands.
constexpr std::size_t kExpandLimit = 200;
// A listing of all keys makes room for at most this many up front.
constexpr std::uint64_t kReserveLimit = 16'000'000;
// A step started ahead is listed only this soon after the server answered it; an older one
// is asked again, so a late "Carregar mais" shows the keys as they are now.
constexpr std::chrono::seconds kNextStepFresh{2};

}  // namespace

std::vector<std::string> database_labels(
    std::uint32_t databases, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& counts) {
  std::vector<std::string> out;
  const std::uint32_t n = std::min<std::uint32_t>(databases, 256);
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto it =
        std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == i; });
    if (it == counts.end()) out.push_back(fmt::format("db{}", i));
    else out.push_back(fmt::format("db{} · {} chave{}", i, it->second, it->second == 1 ? "" : "s"));
  }
  return out;
}

KeyBrowserModel::KeyBrowserModel(std::shared_ptr<db::RedisClient> client, QObject* parent)
    : QObject(parent), client_(std::move(client)) {
  db_selector_.options = database_labels(client_->server().databases, {});
  if (client_->database() < db_selector_.options.size())
    db_selector_.selected = client_->database();
}

const db::RedisKeyMeta* KeyBrowserModel::key_meta(std::string_view name) const {
  const auto it = key_meta_.find(name);
  return it == key_meta_.end() ? nullptr : &it->second;
}

KeyTableRow KeyBrowserModel::key_table_row(std::size_t row) const {
  const std::uint32_t index = list_.key_order().at(row);
  const KeyEntry& key = list_.keys()[index];
  return ui::key_table_row(index, key, key_meta(*key.name));
}

void KeyBrowserModel::set_type_filter(std::optional<db::RedisKeyType> type) {
  if (type == type_filter_) return;
  type_filter_ = std::move(type);
  reload_keys();
}

void KeyBrowserModel::build_key_tree() { list_.build_rows(); }

void KeyBrowserModel::reload_keys() {
  ++keys_generation_;
  key_meta_.clear();  // before the names its keys point into
  meta_requested_.clear();
  list_.clear();
  scan_cursor_ = 0;
  scan_ahead_.reset();  // another database or filter: names of the old listing
  next_.reset();
  scan_started_ = false;
  keys_loading_ = false;
  keys_error_.reset();
  build_key_tree();
  load_keys();
}

void KeyBrowserModel::load_keys() {
  if (keys_loading_ || (scan_started_ && !more_keys())) return;
  keys_loading_ = true;
  emit changed();
  if (next_) {
    if (!next_->page) {
      next_->wanted = true;
      return;
    }
    if (limits_.now() - next_->done_at <= kNextStepFresh) {
      auto page = std::move(*next_->page);
      next_.reset();
      post_key_page(std::move(page));
      return;
    }
    next_.reset();
  }
  // A copy of the names sent ahead: a failed step leaves them to the next one.
  db::RedisScanRequest request{filter_input_, type_filter_, scan_cursor_, !scan_started_,
                               scan_ahead_};
  const std::uint64_t generation = keys_generation_;
  run_db_job(
      this,
      [client = client_, request = std::move(request), limits = limits_] {
        return db::scan_keys(*client, request, limits);
      },
      [this, generation](std::expected<db::RedisKeyPage, std::string> page) {
        apply_key_page(generation, std::move(page));
      });
}

void KeyBrowserModel::apply_key_page(std::uint64_t generation,
                                     std::expected<db::RedisKeyPage, std::string> page) {
  if (generation != keys_generation_) return;  // a newer listing owns keys_loading
  keys_loading_ = false;
  if (!page) {
    keys_error_ = page.error();
    emit changed();
    return;
  }
  scan_started_ = true;
  scan_cursor_ = page->next_cursor;
  // The next step goes to the server before this one is merged here.
  next_.reset();
  if (page->next_cursor != 0 || page->ahead) start_next_step(page->next_cursor, page->ahead);
  scan_ahead_ = std::move(page->ahead);
  // Without a filter the database's key count is the listing's: room for all of it now
  // rather than growing the list, each time a pause, as the steps arrive.
  if (page->has_counts && page->total_keys && blank(filter_input_) && !type_filter_)
    list_.reserve(static_cast<std::size_t>(std::min(*page->total_keys, kReserveLimit)));
  list_.add_entries(std::move(page->keys));
  if (page->has_counts) {
    total_keys_ = page->total_keys;
    keyspace_ = std::move(page->keyspace);
    db_selector_.options = database_labels(client_->server().databases, keyspace_);
    if (db_selector_.selected && *db_selector_.selected >= db_selector_.options.size())
      db_selector_.selected.reset();
  }
  if (!blank(filter_input_) && list_.keys().size() <= kExpandLimit)
    for (const KeyEntry& k : list_.keys()) list_.expand_folders_of(*k.name);
  build_key_tree();
  load_shown_key_meta();
  emit changed();
}

void KeyBrowserModel::start_next_step(std::uint64_t cursor,
                                      std::optional<std::vector<std::string>> ahead) {
  const std::uint64_t id = ++next_step_ids_;
  next_ = NextStep{id, false, std::nullopt, {}};
  db::RedisScanRequest request{filter_input_, type_filter_, cursor, false, std::move(ahead)};
  run_db_job(
      this,
      [client = client_, request = std::move(request), limits = limits_] {
        return db::scan_keys(*client, request, limits);
      },
      [this, id](std::expected<db::RedisKeyPage, std::string> page) {
        next_step_done(id, std::move(page));
      });
}

void KeyBrowserModel::next_step_done(std::uint64_t id,
                                     std::expected<db::RedisKeyPage, std::string> page) {
  if (!next_ || next_->id != id) return;  // dropped meanwhile
  if (next_->wanted) {
    next_.reset();
    apply_key_page(keys_generation_, std::move(page));
    return;
  }
  // A failure nobody asked for yet: load_keys tries that step afresh.
  if (!page) {
    next_.reset();
    return;
  }
  next_->page = std::move(page);
  next_->done_at = limits_.now();
}

void KeyBrowserModel::post_key_page(std::expected<db::RedisKeyPage, std::string> page) {
  auto held = std::make_shared<std::expected<db::RedisKeyPage, std::string>>(std::move(page));
  const std::uint64_t generation = keys_generation_;
  post_to_ui(this, [this, generation, held] { apply_key_page(generation, std::move(*held)); });
}

void KeyBrowserModel::drop_next_step() {
  if (!next_) return;
  // load_keys waits for it: the step it stands for runs now instead.
  const bool wanted = next_->wanted;
  next_.reset();
  if (wanted) {
    keys_loading_ = false;
    load_keys();
  }
}

void KeyBrowserModel::show_key_table_rows(std::size_t first, std::size_t count) {
  shown_first_ = first;
  shown_count_ = count;
  load_shown_key_meta();
}

// A listing of a million keys would otherwise fetch three commands per key for rows nobody
// looks at, behind the listing's own steps on the same connection.
void KeyBrowserModel::load_shown_key_meta() { load_key_table_meta(shown_keys_wanting_meta(false)); }

void KeyBrowserModel::reload_shown_key_meta() {
  drop_next_step();  // something changed keys: the step ahead may be older
  load_key_table_meta(shown_keys_wanting_meta(true));
}

std::vector<KeyEntry> KeyBrowserModel::shown_keys_wanting_meta(bool again) const {
  const auto& order = list_.key_order();
  std::vector<KeyEntry> wanted;
  for (std::size_t row = shown_first_; row < order.size() && row - shown_first_ < shown_count_;
       ++row) {
    const KeyEntry& key = list_.keys()[order[row]];
    if (meta_requested_.contains(*key.name)) continue;
    if (again || !key_meta_.contains(*key.name)) wanted.push_back(key);
  }
  return wanted;
}

void KeyBrowserModel::load_key_table_meta(std::vector<KeyEntry> entries) {
  if (entries.empty()) return;
  for (const KeyEntry& k : entries) meta_requested_.insert(*k.name);
  const std::uint64_t generation = keys_generation_;
  run_db_job(
      this,
      [client = client_, entries = std::move(entries)]() -> KeyMetaResult {
        auto metas = db::load_key_meta(*client, entries);
        if (!metas) return std::unexpected(metas.error());
        std::vector<std::pair<std::shared_ptr<const std::string>, db::RedisKeyMeta>> out;
        out.reserve(metas->size());
        for (std::size_t i = 0; i < metas->size(); ++i)
          out.emplace_back(entries[i].name, std::move((*metas)[i]));
        return out;
      },
      [this, generation](KeyMetaResult result) {
        apply_key_table_meta(generation, std::move(result));
      });
}

void KeyBrowserModel::apply_key_table_meta(std::uint64_t generation, KeyMetaResult result) {
  if (generation != keys_generation_) return;
  // A failed fetch stays silent; its rows are asked for again when they are shown again.
  if (!result) {
    meta_requested_.clear();
    return;
  }
  for (auto& [name, meta] : *result) {
    meta_requested_.erase(*name);
    // Keys deleted or renamed meanwhile get no record.
    const KeyEntry* listed = list_.find(*name);
    if (listed) key_meta_.insert_or_assign(std::string_view(*listed->name), std::move(meta));
  }
  emit changed();
}

void KeyBrowserModel::remove_keys_from_list(const std::vector<std::string>& names) {
  drop_next_step();  // it may list what is gone
  for (const std::string& n : names) key_meta_.erase(n);
  const std::size_t removed = list_.remove_keys(names);
  // Only keys that were listed leave the count: a name given twice or never listed does not.
  if (total_keys_) *total_keys_ -= std::min<std::uint64_t>(*total_keys_, removed);
  shift_database_count(-static_cast<std::int64_t>(removed));
  build_key_tree();
  load_shown_key_meta();  // rows below moved up into view
  emit changed();
}

void KeyBrowserModel::key_read_as(const std::string& name, const db::RedisKeyType& type) {
  if (!list_.set_key_type(name, type)) return;
  drop_next_step();  // its types may be older
  key_meta_.erase(name);
  emit changed();
}

void KeyBrowserModel::add_key(db::RedisKeyType type, const std::string& name) {
  drop_next_step();  // it may hold that key as it was
  std::vector<KeyEntry> added = list_.add_entries({make_key_entry(std::move(type), name)});
  if (!added.empty() && total_keys_) ++*total_keys_;
  if (!added.empty()) shift_database_count(1);
  const KeyEntry* listed = list_.find(name);
  if (listed) load_key_table_meta({*listed});
  list_.expand_folders_of(name);
  build_key_tree();
  emit changed();
}

void KeyBrowserModel::shift_database_count(std::int64_t delta) {
  if (delta == 0 || keyspace_.empty()) return;
  const std::uint32_t db = client_->database();
  auto it = std::ranges::find(keyspace_, db, &std::pair<std::uint32_t, std::uint64_t>::first);
  if (it == keyspace_.end()) {
    if (delta < 0) return;
    keyspace_.emplace_back(db, 0);
    it = std::prev(keyspace_.end());
  }
  it->second = delta < 0 ? it->second - std::min<std::uint64_t>(it->second, -delta)
                         : it->second + static_cast<std::uint64_t>(delta);
  if (it->second == 0) keyspace_.erase(it);  // as INFO keyspace leaves an empty database out
  db_selector_.options = database_labels(client_->server().databases, keyspace_);
}

void KeyBrowserModel::toggle_folder(const std::string& path) {
  list_.toggle_folder(path);
  build_key_tree();
  emit changed();
}

void KeyBrowserModel::set_grouped(bool grouped) {
  list_.set_grouped(grouped);
  build_key_tree();
  emit changed();
}

void KeyBrowserModel::clear_expanded_folders() {
  list_.clear_expanded();
  build_key_tree();
  emit changed();
}

void KeyBrowserModel::set_selected_database(std::uint32_t database) {
  db_selector_.selected =
      database < db_selector_.options.size() ? std::optional<std::size_t>(database) : std::nullopt;
  emit changed();
}

void KeyBrowserModel::check_server() {
  run_db_job(
      this, [client = client_] { return db::server_answers_ping(*client); },
      [this](bool reachable) {
        if (reachable == server_reachable_) return;
        server_reachable_ = reachable;
        emit changed();
      });
}

}  // namespace tavoln::ui
