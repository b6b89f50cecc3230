// The key list's byte order merged page by page, its folder tree flattened over the open
// folders only, and its upkeep after deletes, renames and new keys.
#include "screens/redis/key_list.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

using namespace std::string_literals;

std::vector<KeyEntry> entries(const std::vector<std::string>& names) {
  std::vector<KeyEntry> out;
  for (const std::string& n : names) out.push_back(make_key_entry(db::parse_key_type("string"), n));
  return out;
}

std::vector<std::string> ordered_names(const KeyList& list) {
  std::vector<std::string> out;
  for (std::uint32_t i : list.key_order()) out.push_back(*list.keys()[i].name);
  return out;
}

// One text per row: "+path (count)" for an open folder, "-path (count)" for a closed one,
// "label" for a key, each indented two blanks per depth.
std::vector<std::string> row_texts(const KeyList& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.row_count(); ++i) {
    const KeyRow r = list.row(i);
    std::string t(2 * r.depth, ' ');
    if (r.kind == KeyRow::Kind::Folder)
      t += (r.expanded ? "+" : "-") + r.path + " (" + std::to_string(r.count) + ")";
    else t += r.label;
    out.push_back(t);
  }
  return out;
}

TEST(KeyOrder, PagesMergeIntoByteOrder) {
  struct Case {
    std::vector<std::vector<std::string>> pages;
    std::vector<std::string> order;
  } cases[] = {
      {{{"b", "a:2"}, {"a", "a:10"}}, {"a", "a:10", "a:2", "b"}},
      {{{"alpha", "Zeta"}, {"a0", "a"}}, {"Zeta", "a", "a0", "alpha"}},
      // Unsigned bytes: é (0xC3 0xA9) and 0xFF after z; a NUL byte before everything.
      {{{"\xc3\xa9", "z"}, {std::string("\0x", 2), "\xff"}},
       {std::string("\0x", 2), "z", "\xc3\xa9", "\xff"}},
      // Duplicates within a page and across pages are listed once, in first-seen order.
      {{{"k3", "k1", "k3"}, {"k1", "k2"}, {}}, {"k1", "k2", "k3"}},
      {{{"m"}, {"a", "z", "n"}, {"b", "y"}}, {"a", "b", "m", "n", "y", "z"}},
  };
  for (const Case& c : cases) {
    KeyList list;
    std::size_t total = 0;
    std::vector<std::string> first_seen, loaded;
    for (const auto& page : c.pages) {
      for (const KeyEntry& e : list.add_entries(entries(page))) first_seen.push_back(*e.name);
      total = first_seen.size();
    }
    EXPECT_EQ(total, c.order.size());
    EXPECT_EQ(ordered_names(list), c.order);
    // keys() keeps the load order; the entries returned are the ones it appended.
    for (const KeyEntry& e : list.keys()) loaded.push_back(*e.name);
    EXPECT_EQ(loaded, first_seen);
    std::vector<std::string> expected_load;
    for (const auto& page : c.pages)
      for (const std::string& n : page)
        if (std::find(expected_load.begin(), expected_load.end(), n) == expected_load.end())
          expected_load.push_back(n);
    EXPECT_EQ(loaded, expected_load);
  }
}

TEST(KeyOrder, ManyPagesMatchOneSort) {
  KeyList list;
  std::vector<std::string> all;
  unsigned x = 12345;
  for (int page = 0; page < 40; ++page) {
    std::vector<std::string> names;
    for (int i = 0; i < 97; ++i) {
      x = x * 1103515245u + 12345u;
      names.push_back("k:" + std::to_string(x % 5000) + (x % 3 ? ":v" : ""));
    }
    list.add_entries(entries(names));
    all.insert(all.end(), names.begin(), names.end());
    std::vector<std::string> expected = all;
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    ASSERT_EQ(ordered_names(list), expected) << "after page " << page;
  }
}

// Each step names the rows its new keys take: the rows of before, with the new ones put in
// at those rows in turn, are the rows after, in the key order, the tree with open folders
// and the flat list. Names share long beginnings, so many differ only past their 16th byte.
TEST(KeyOrder, StepsNameTheRowsTheyInsert) {
  for (const bool grouped : {true, false}) {
    KeyList list;
    list.set_grouped(grouped);
    list.toggle_folder("k");
    list.toggle_folder("k:long-shared-beginning");
    list.build_rows();
    unsigned x = 777;
    for (int page = 0; page < 30; ++page) {
      const std::vector<std::string> before = ordered_names(list);
      const std::vector<std::string> rows_before = row_texts(list);
      const std::uint64_t order_rev = list.order_revision(), rows_rev = list.rows_revision();
      std::vector<std::string> names;
      for (int i = 0; i < 211; ++i) {
        x = x * 1103515245u + 12345u;
        const unsigned n = x % 20000;
        names.push_back(n % 4 == 0   ? "k:long-shared-beginning:" + std::to_string(n)
                        : n % 4 == 1 ? "k:" + std::to_string(n)
                                     : "t" + std::to_string(n));
      }
      list.add_entries(entries(names));
      list.build_rows();
      const auto order_rows = list.order_inserted_since(order_rev);
      ASSERT_TRUE(order_rows.has_value());
      const std::vector<std::string> after = ordered_names(list);
      std::vector<std::string> rebuilt = before;
      for (const std::size_t r : *order_rows) {
        ASSERT_LE(r, rebuilt.size());
        rebuilt.insert(rebuilt.begin() + static_cast<long>(r), after[r]);
      }
      ASSERT_EQ(rebuilt, after) << "page " << page;
      const auto tree_rows = list.rows_inserted_since(rows_rev);
      ASSERT_TRUE(tree_rows.has_value()) << "page " << page;
      const std::vector<std::string> rows_after = row_texts(list);
      std::vector<std::string> kept;
      std::size_t next = 0;
      for (std::size_t r = 0; r < rows_after.size(); ++r) {
        if (next < tree_rows->size() && (*tree_rows)[next] == r) ++next;
        else kept.push_back(rows_after[r]);
      }
      EXPECT_EQ(next, tree_rows->size());
      // Folder counts grow; strip them to compare the rows kept with the rows before.
      const auto uncounted = [](std::vector<std::string> v) {
        for (std::string& t : v) t = t.substr(0, t.find(" ("));
        return v;
      };
      ASSERT_EQ(uncounted(kept), uncounted(rows_before)) << "page " << page;
      // Lookups agree with the order.
      for (std::size_t r = 0; r < after.size(); r += 97) {
        ASSERT_TRUE(list.known(after[r]));
        ASSERT_EQ(*list.keys()[list.key_order()[r]].name, after[r]);
      }
    }
    // Anything but new keys: the views start over.
    const std::uint64_t order_rev = list.order_revision(), rows_rev = list.rows_revision();
    list.remove_keys({"t1"s, *list.keys().front().name});
    list.build_rows();
    EXPECT_FALSE(list.order_inserted_since(order_rev).has_value());
    EXPECT_FALSE(list.rows_inserted_since(rows_rev).has_value());
    const std::uint64_t grouped_rev = list.rows_revision();
    list.set_grouped(!grouped);
    list.build_rows();
    EXPECT_FALSE(list.rows_inserted_since(grouped_rev).has_value());
    const std::uint64_t cleared_rev = list.order_revision();
    list.clear();
    EXPECT_FALSE(list.order_inserted_since(cleared_rev).has_value());
    EXPECT_EQ(list.order_inserted_since(list.order_revision()), std::vector<std::size_t>{});
  }
}

// After each step: the order is the sorted set of every name given so far, row by row and
// walked; every name is found and a name never given is not; the rows the step names put
// the new keys in.
void expect_step_merged(const KeyList& list, const std::vector<std::string>& before,
                        std::uint64_t order_rev, const std::vector<std::string>& all_given,
                        const std::string& where) {
  std::vector<std::string> expected = all_given;
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  const std::vector<std::string> after = ordered_names(list);
  ASSERT_EQ(after, expected) << where;
  ASSERT_EQ(list.key_order().size(), expected.size()) << where;
  for (std::size_t r = 0; r < expected.size(); ++r) {
    ASSERT_EQ(*list.keys()[list.key_order()[r]].name, expected[r]) << where << " row " << r;
    ASSERT_TRUE(list.known(expected[r])) << where << " row " << r;
    ASSERT_FALSE(list.known(expected[r] + "\x01never given")) << where << " row " << r;
  }
  const auto rows = list.order_inserted_since(order_rev);
  ASSERT_TRUE(rows.has_value()) << where;
  std::vector<std::string> rebuilt = before;
  for (const std::size_t r : *rows) {
    ASSERT_LE(r, rebuilt.size()) << where;
    rebuilt.insert(rebuilt.begin() + static_cast<long>(r), after[r]);
  }
  ASSERT_EQ(rebuilt, after) << where;
}

std::string numbered(const std::string& head, int n, int width = 5) {
  std::string digits = std::to_string(n);
  return head +
         std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(digits.size()))),
                     '0') +
         digits;
}

// Steps shaped to land where the merge has edges: across every chunk at once, at the very
// ends and between neighbours, hundreds between two neighbours (the chunk splits many times
// over), names repeated within and across steps, and names equal in their first 16 bytes.
TEST(KeyOrder, StepsMergeLikeOneSortWhereverTheyLand) {
  const std::string shared = "prefix-of-16-byt";  // 16 bytes: only the rest tells names apart
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> steps;
  };
  std::vector<Case> cases;
  {
    Case c{"every chunk at once", {{}, {}, {}}};
    for (int i = 0; i < 3000; ++i) c.steps[0].push_back(numbered("n:", 2 * i));
    for (int i = 0; i < 3000; ++i) c.steps[1].push_back(numbered("n:", 2 * i + 1));
    for (int i = 0; i < 6000; i += 7) c.steps[2].push_back(numbered("n:", i) + "x");
    cases.push_back(std::move(c));
  }
  {
    Case c{"ends and neighbours", {{}, {"", "\x01", "~~~~", "\xff\xff"}, {}}};
    for (int i = 0; i < 1000; ++i) c.steps[0].push_back(numbered("m:", 10 * i));
    // Right after each name, so each lands at the end of whatever holds its neighbour.
    for (int i = 0; i < 1000; ++i) c.steps[2].push_back(numbered("m:", 10 * i) + '\0');
    cases.push_back(std::move(c));
  }
  {
    Case c{"hundreds between two neighbours", {{"s:a", "s:c", "s:e"}, {}, {}}};
    for (int i = 0; i < 700; ++i) c.steps[1].push_back(numbered("s:b", i));
    for (int i = 0; i < 700; ++i) c.steps[2].push_back(numbered("s:b", i) + "5");
    cases.push_back(std::move(c));
  }
  {
    Case c{"repeats within and across steps", {{}, {}, {}}};
    for (int i = 0; i < 400; ++i) c.steps[0].push_back(numbered("r:", i % 300));
    for (int i = 0; i < 600; ++i) c.steps[1].push_back(numbered("r:", (i * 7) % 500));
    c.steps[2] = c.steps[1];
    c.steps[2].push_back("r:new");
    cases.push_back(std::move(c));
  }
  {
    Case c{"first 16 bytes equal", {{}, {}, {}}};
    for (int i = 0; i < 500; ++i) c.steps[0].push_back(shared + std::to_string(i * 3));
    for (int i = 0; i < 500; ++i) c.steps[1].push_back(shared + std::to_string(i * 3 + 1));
    for (int i = 0; i < 500; ++i) c.steps[2].push_back(shared.substr(0, 15) + std::to_string(i));
    cases.push_back(std::move(c));
  }
  {
    // UTF-8 and bytes past 0x7f order as unsigned bytes, after ASCII; NUL inside a name.
    Case c{"unicode and binary names", {{}, {}, {}}};
    const std::vector<std::string> heads = {"ação:",
                                            "日本:",
                                            "\xff\xfe:",
                                            std::string("nu\0l:", 5),
                                            "Ação:",
                                            "\x80:",
                                            "emoji\xf0\x9f\x98\x80:"};
    for (int i = 0; i < 900; ++i)
      c.steps[i % 3].push_back(heads[i % heads.size()] + std::to_string(i));
    c.steps[2].push_back(heads[0] + "0");
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    KeyList list;
    std::vector<std::string> given;
    for (std::size_t step = 0; step < c.steps.size(); ++step) {
      const std::vector<std::string> before = ordered_names(list);
      const std::uint64_t order_rev = list.order_revision();
      list.add_entries(entries(c.steps[step]));
      given.insert(given.end(), c.steps[step].begin(), c.steps[step].end());
      expect_step_merged(list, before, order_rev, given, c.name + ", step " + std::to_string(step));
    }
  }
}

// The tree rows computed afresh from all the names and the open folders, as row_texts writes
// them (counts of keys at any depth, folders before keys, each by bytes).
std::vector<std::string> reference_rows(const std::vector<std::string>& names,
                                        const std::vector<std::string>& open) {
  std::vector<std::string> out;
  const auto walk = [&](auto& self, const std::string& path, bool top, std::size_t depth) -> void {
    const std::string start = top ? "" : path + ":";
    std::map<std::string, std::size_t> folders;
    std::vector<std::string> keys;
    for (const std::string& n : names) {
      if (!n.starts_with(start)) continue;
      const std::string rest = n.substr(start.size());
      const std::size_t cut = rest.find(':');
      if (cut == std::string::npos) keys.push_back(rest);
      else ++folders[rest.substr(0, cut)];
    }
    std::sort(keys.begin(), keys.end());
    for (const auto& [name, count] : folders) {
      const std::string child = start + name;
      const bool is_open = std::find(open.begin(), open.end(), child) != open.end();
      out.push_back(std::string(2 * depth, ' ') + (is_open ? "+" : "-") + child + " (" +
                    std::to_string(count) + ")");
      if (is_open) self(self, child, false, depth + 1);
    }
    for (const std::string& k : keys) out.push_back(std::string(2 * depth, ' ') + k);
  };
  walk(walk, "", true, 0);
  return out;
}

// Random steps with folders opened and closed between them: the rows built step by step are
// the rows built afresh, and a step of new keys alone names the rows it inserts.
TEST(KeyTree, RandomStepsMatchTheTreeBuiltAfresh) {
  KeyList list;
  std::vector<std::string> all, open;
  const std::vector<std::string> folders = {"a", "a:b", "a:b:c", "d", "a:x"};
  unsigned x = 4242;
  const auto next = [&] { return x = x * 1103515245u + 12345u; };
  list.build_rows();
  for (int step = 0; step < 60; ++step) {
    const std::uint64_t rows_rev = list.rows_revision();
    const std::vector<std::string> rows_before = row_texts(list);
    bool toggled = false;
    if (next() % 4 == 0) {
      const std::string& f = folders[next() % folders.size()];
      list.toggle_folder(f);
      const auto it = std::find(open.begin(), open.end(), f);
      if (it == open.end()) open.push_back(f);
      else open.erase(it);
      toggled = true;
    }
    std::vector<std::string> names;
    const unsigned n = next() % 120;
    for (unsigned i = 0; i < n; ++i) {
      const unsigned v = next() % 3000;
      const char* path[] = {"a:", "a:b:", "a:b:c:", "d:", "a:x:", "", "a:b:c:e:"};
      names.push_back(path[v % 7] + std::to_string(v));
    }
    list.add_entries(entries(names));
    all.insert(all.end(), names.begin(), names.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    list.build_rows();
    const std::vector<std::string> rows_after = row_texts(list);
    ASSERT_EQ(rows_after, reference_rows(all, open)) << "step " << step;
    const auto inserted = list.rows_inserted_since(rows_rev);
    if (toggled) continue;  // a closed folder starts the view over; an opened one inserts
    ASSERT_TRUE(inserted.has_value()) << "step " << step;
    std::vector<std::string> kept;
    std::size_t at = 0;
    for (std::size_t r = 0; r < rows_after.size(); ++r) {
      if (at < inserted->size() && (*inserted)[at] == r) ++at;
      else kept.push_back(rows_after[r].substr(0, rows_after[r].find(" (")));
    }
    ASSERT_EQ(at, inserted->size());
    std::vector<std::string> before;
    for (const std::string& t : rows_before) before.push_back(t.substr(0, t.find(" (")));
    ASSERT_EQ(kept, before) << "step " << step;
  }
}

// Folders opened only after many steps take their keys in one go (copied from the key
// order, or sorted when a folder has many subfolders); nested folders, a folder with more
// subfolders than keys, keys at the top and odd bytes in the segments all list as the tree
// built afresh, and opening names the rows it inserts.
TEST(KeyTree, FoldersOpenedAfterManyStepsListTheirKeysInOrder) {
  std::vector<std::string> names;
  unsigned x = 99;
  const auto next = [&] { return x = x * 1103515245u + 12345u; };
  for (int i = 0; i < 6000; ++i) {
    const unsigned v = next() % 100000;
    const char* path[] = {"big:",  "big:sub:",  "big:sub:deep:", "",
                          "many:", "\xc3\xa9:", "big:\xff:"};
    std::string head = path[v % 7];
    if (v % 7 == 4) head += std::to_string(v % 400) + ":";  // a subfolder each, few keys
    names.push_back(head + std::to_string(v));
  }
  names.push_back("many:direct");
  KeyList list;
  list.build_rows();
  for (std::size_t i = 0; i < names.size(); i += 500) {
    list.add_entries(entries({names.begin() + static_cast<long>(i),
                              names.begin() + static_cast<long>(std::min(i + 500, names.size()))}));
    list.build_rows();
  }
  std::vector<std::string> all = names;
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::vector<std::string> open;
  for (const std::string folder :
       {"big", "big:sub", "many", "big:sub:deep", "\xc3\xa9", "big:\xff"}) {
    const std::uint64_t rows_rev = list.rows_revision();
    const std::vector<std::string> rows_before = row_texts(list);
    list.toggle_folder(folder);
    open.push_back(folder);
    list.build_rows();
    const std::vector<std::string> rows_after = row_texts(list);
    ASSERT_EQ(rows_after, reference_rows(all, open)) << folder;
    const auto inserted = list.rows_inserted_since(rows_rev);
    ASSERT_TRUE(inserted.has_value()) << folder;
    std::vector<std::string> kept;
    std::size_t at = 0;
    for (std::size_t r = 0; r < rows_after.size(); ++r) {
      if (at < inserted->size() && (*inserted)[at] == r) ++at;
      else kept.push_back(rows_after[r]);
    }
    ASSERT_EQ(at, inserted->size()) << folder;
    // The folder opened shows "+" now.
    std::vector<std::string> before = rows_before;
    for (std::string& t : before)
      if (const std::size_t mark = t.find_first_not_of(' ');
          t.compare(mark, folder.size() + 3, "-" + folder + " (") == 0)
        t[mark] = '+';
    ASSERT_EQ(kept, before) << folder;
  }
  // More steps into the open folders merge key by key into what they hold.
  std::vector<std::string> more;
  for (int i = 0; i < 900; ++i)
    more.push_back((i % 2 ? "big:" : "big:sub:") + std::to_string(i) + "m");
  list.add_entries(entries(more));
  list.build_rows();
  all.insert(all.end(), more.begin(), more.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(row_texts(list), reference_rows(all, open));
}

// Opening a folder inserts its rows, closing it starts over; its keys merge once.
TEST(KeyTree, OpeningAFolderInsertsItsRows) {
  KeyList list;
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back("f:" + std::to_string((i * 7919) % 5000));
  for (std::size_t i = 0; i < names.size(); i += 500)
    list.add_entries(entries(
        {names.begin() + static_cast<long>(i), names.begin() + static_cast<long>(i + 500)}));
  list.add_entries(entries({"z"}));
  list.build_rows();
  EXPECT_EQ(row_texts(list), (std::vector<std::string>{"-f (5000)", "z"}));
  for (int round = 0; round < 2; ++round) {
    std::uint64_t rev = list.rows_revision();
    list.toggle_folder("f");
    list.build_rows();
    const auto inserted = list.rows_inserted_since(rev);
    ASSERT_TRUE(inserted.has_value());
    ASSERT_EQ(inserted->size(), 5000u);
    EXPECT_EQ(inserted->front(), 1u);
    EXPECT_EQ(inserted->back(), 5000u);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(list.row_count(), 5002u);
    for (std::size_t r = 1; r <= 5000; r += 499)
      EXPECT_EQ("f:" + list.row(r).label, sorted[r - 1]) << r;
    EXPECT_EQ(list.row(5001).label, "z");
    rev = list.rows_revision();
    list.toggle_folder("f");
    list.build_rows();
    EXPECT_FALSE(list.rows_inserted_since(rev).has_value());
    EXPECT_EQ(list.row_count(), 2u);
  }
}

TEST(KeyTree, FlattensOnlyOpenFolders) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> open;
    std::vector<std::string> rows;
  } cases[] = {
      {{"a:b", "a:c:d", "e"}, {}, {"-a (2)", "e"}},
      {{"a:b", "a:c:d", "e"}, {"a"}, {"+a (2)", "  -a:c (1)", "  b", "e"}},
      {{"a:b", "a:c:d", "e"}, {"a", "a:c"}, {"+a (2)", "  +a:c (1)", "    d", "  b", "e"}},
      // An open folder under a closed one shows nothing.
      {{"a:b", "a:c:d"}, {"a:c"}, {"-a (2)"}},
      {{"a", "a:b"}, {"a"}, {"+a (1)", "  b", "a"}},
      {{"a::b"}, {"a", "a:"}, {"+a (1)", "  +a: (1)", "    b"}},
      {{":x"}, {""}, {"+ (1)", "  x"}},
      {{"x:"}, {"x"}, {"+x (1)", "  "}},
      {{":a:b"}, {"", ":a"}, {"+ (1)", "  +:a (1)", "    b"}},
      // Folders and keys inside a folder by bytes.
      {{"f:b", "f:Z", "f:a:1", "f:B:1"},
       {"f"},
       {"+f (4)", "  -f:B (1)", "  -f:a (1)", "  Z", "  b"}},
      // Binary names split at ':' like any other bytes.
      {{"\xff:\x01", std::string("\0:x", 3)},
       {"\xff"},
       {std::string("-\0 (1)", 6), "+\xff (1)", "  \x01"}},
  };
  for (const Case& c : cases) {
    KeyList list;
    // Two pages, so the tree grows incrementally.
    const std::size_t half = c.names.size() / 2;
    list.add_entries(entries({c.names.begin(), c.names.begin() + static_cast<long>(half)}));
    list.add_entries(entries({c.names.begin() + static_cast<long>(half), c.names.end()}));
    for (const std::string& p : c.open) list.toggle_folder(p);
    list.build_rows();
    EXPECT_EQ(row_texts(list), c.rows) << c.names.front();
  }
}

TEST(KeyTree, FlatListIsByteOrderAndModesKeepOpenFolders) {
  KeyList list;
  list.add_entries(entries({"b:1", "a", "b:0"}));
  list.toggle_folder("b");
  list.set_grouped(false);
  list.build_rows();
  EXPECT_EQ(row_texts(list), (std::vector<std::string>{"a", "b:0", "b:1"}));
  list.set_grouped(true);
  list.build_rows();
  EXPECT_EQ(row_texts(list), (std::vector<std::string>{"+b (2)", "  0", "  1", "a"}));
  // Folders stay open over a reload when the same paths come back.
  list.clear();
  list.add_entries(entries({"b:2"}));
  list.build_rows();
  EXPECT_EQ(row_texts(list), (std::vector<std::string>{"+b (1)", "  2"}));
}

TEST(KeyUpkeep, DeleteRenameAndAdd) {
  struct Case {
    std::vector<std::string> listed;
    std::vector<std::string> removed;  // names given
    std::vector<std::string> added;
    std::size_t dropped;
    std::vector<std::string> order;
    std::vector<std::string> rows;  // everything open
  } cases[] = {
      {{"a:1", "a:2", "b"}, {"a:1"}, {}, 1, {"a:2", "b"}, {"+a (1)", "  2", "b"}},
      // A rename: the old name goes, the new one comes.
      {{"a:1", "b"}, {"a:1"}, {"c:1"}, 1, {"b", "c:1"}, {"+c (1)", "  1", "b"}},
      // Names not listed, or given twice, drop nothing more.
      {{"a:1", "b"}, {"zz", "b", "b", "yy"}, {}, 1, {"a:1"}, {"+a (1)", "  1"}},
      // The last key of a folder takes the folder with it.
      {{"a:1", "b"}, {"a:1"}, {}, 1, {"b"}, {"b"}},
      // A new key already listed is not listed twice.
      {{"a:1"}, {}, {"a:1", "a:0"}, 0, {"a:0", "a:1"}, {"+a (2)", "  0", "  1"}},
  };
  for (const Case& c : cases) {
    KeyList list;
    list.add_entries(entries(c.listed));
    for (const char* p : {"a", "b", "c"}) list.toggle_folder(p);
    EXPECT_EQ(list.remove_keys(c.removed), c.dropped);
    for (const std::string& n : c.added) list.add_entries(entries({n}));
    list.build_rows();
    EXPECT_EQ(ordered_names(list), c.order);
    EXPECT_EQ(row_texts(list), c.rows);
    for (const std::string& n : c.removed) {
      if (std::find(c.order.begin(), c.order.end(), n) == c.order.end()) {
        EXPECT_FALSE(list.known(n)) << n;
      }
    }
    for (const std::string& n : c.order) EXPECT_TRUE(list.known(n)) << n;
  }
}

TEST(KeyTree, ExpandFoldersOfAKey) {
  KeyList list;
  list.expand_folders_of("app:user:1");
  list.expand_folders_of(":x");
  list.expand_folders_of("plain");
  std::vector<std::string> open(list.expanded_folders().begin(), list.expanded_folders().end());
  std::sort(open.begin(), open.end());
  EXPECT_EQ(open, (std::vector<std::string>{"", "app", "app:user"}));
}

}  // namespace
}  // namespace tavoln::ui
