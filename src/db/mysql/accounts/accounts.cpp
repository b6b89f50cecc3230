// Quoting, the grants parser and the save statements of MySQL and MariaDB accounts.
#include "db/mysql/accounts/accounts.h"

#include <algorithm>

#include "db/base/ascii.h"
#include "db/base/utf8.h"

namespace tavoln::db {

namespace {

// Turns the edited state of a MySQL or MariaDB account into SQL, and the server's SHOW GRANTS
// lines back into privilege flags. parse_mysql_grants feeds each line to apply_grant_line, and the
// flags it gathers later serve as the old state that mysql_user_save_statements compares with the
// form. Both sides build the database object with mysql_database_object, so what is parsed and
// what is granted name the same thing. Privileges are handled by their index in MYSQL_PRIVILEGES
// throughout, which makes that order part of the contract.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ", ";
    out += w;
  }
  return out;
}

// An index past the end reads as off, so short sets need no check at the call.
bool flag_at(const MysqlPrivileges& set, std::size_t i) { return i < set.size() && set[i]; }

// Adds one line's privileges to the flags and never clears any, so several lines on the same
// database add up. For a database shop, "GRANT SELECT, CREATE VIEW ON `shop`.* TO ..." sets flags
// 0 and 10.
void apply_grant_line(std::string_view line, std::string_view target, MysqlGrants& grants) {
  constexpr std::string_view kGrant = "GRANT ";
  if (!line.starts_with(kGrant)) return;
  const std::string_view rest = line.substr(kGrant.size());
  const std::size_t on = rest.find(" ON ");
  // A role grant has no ON part and gives no privilege directly.
  if (on == std::string_view::npos) return;
  const std::string_view list = rest.substr(0, on);
  std::string_view object = rest.substr(on + 4);
  if (const std::size_t to = object.find(" TO "); to != std::string_view::npos)
    object = object.substr(0, to);
  // The server writes a literal underscore in a database name as \_ because the name in a grant is
  // a pattern. Dropping the backslash makes `my\_db`.* equal to the target `my_db`.*.
  std::string plain;
  for (char c : trim_unicode_whitespace(object))
    if (c != '\\') plain += c;
  if (plain != target) return;
  std::size_t start = 0;
  // After the last piece start becomes size + 1, which ends the loop.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string item =
        ascii_upper(trim_unicode_whitespace(list.substr(start, comma - start)));
    start = comma + 1;
    if (item.empty()) continue;
    if (item == "ALL" || item == "ALL PRIVILEGES") {
      grants.all = true;
      // Every flag is set as well, so readers of the flags need not look at `all`.
      std::fill(grants.privileges.begin(), grants.privileges.end(), true);
      continue;
    }
    // Whole items are compared, so CREATE VIEW does not also set CREATE. Words outside the table,
    // such as USAGE, match nothing and are ignored.
    for (std::size_t i = 0; i < kMysqlPrivilegeCount; ++i)
      if (item == MYSQL_PRIVILEGES[i]) grants.privileges[i] = true;
  }
}

}  // namespace

// With escapes on, a\b is written a\\b; with them off the server reads a backslash as itself, so
// doubling it would change the value. Quotes are doubled in both modes: it's becomes 'it''s'.
std::string quote_mysql_literal(std::string_view text, bool backslash_escapes) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\\' && backslash_escapes) out += '\\';
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string mysql_account_name(const MysqlAccount& account) {
  return quote_mysql_literal(account.user, true) + "@" + quote_mysql_literal(account.host, true);
}

std::string mysql_database_object(std::string_view database) {
  std::string out = "`";
  for (char c : database) {
    if (c == '`') out += '`';
    out += c;
  }
  out += "`.*";
  return out;
}

// Called once per direction. With SELECT set before and INSERT set now, `wanted` true yields
// INSERT, to grant, and false yields SELECT, to revoke. Indexes past the shorter set are not
// compared.
std::vector<std::string> changed_privileges(const MysqlPrivileges& edited,
                                            const MysqlPrivileges& previous, bool wanted) {
  std::vector<std::string> out;
  const std::size_t n = std::min({edited.size(), previous.size(), kMysqlPrivilegeCount});
  for (std::size_t i = 0; i < n; ++i)
    if (edited[i] == wanted && previous[i] != wanted) out.emplace_back(MYSQL_PRIVILEGES[i]);
  return out;
}

// Compares the form with the account as it was read and emits just the differences. The statements
// must run in this order, because those after the first name the account by its new name.
std::optional<MysqlSavePlan> mysql_user_save_statements(const std::optional<MysqlUserForm>& form,
                                                        const MysqlFormTexts& texts,
                                                        std::string_view database,
                                                        bool backslash_escapes,
                                                        PasswordShown shown) {
  if (!form || form->loading) return std::nullopt;
  MysqlSavePlan plan;
  plan.account.user = std::string(trim_unicode_whitespace(texts.user));
  plan.account.host = std::string(trim_unicode_whitespace(texts.host));
  // An empty host means any host, which MySQL writes as %.
  if (plan.account.host.empty()) plan.account.host = "%";
  plan.account.locked = form->locked;
  const std::string name = mysql_account_name(plan.account);
  const std::string password = shown == PasswordShown::Masked
                                   ? std::string(kMysqlMaskedPassword)
                                   : quote_mysql_literal(texts.password, backslash_escapes);
  // Decided on the typed text, not the literal, since even an empty password would be quoted to
  // two quote marks.
  const bool new_password = !texts.password.empty();
  auto& out = plan.statements;

  MysqlPrivileges old = no_mysql_privileges();
  bool had_all = false;
  if (!form->saved_account) {
    std::string create = "CREATE USER " + name;
    if (new_password) create += " IDENTIFIED BY " + password;
    if (form->locked) create += " ACCOUNT LOCK";
    out.push_back(std::move(create));
  } else {
    const MysqlAccount& listed = form->saved_account->account;
    // The rename must precede the rest: ALTER, GRANT and REVOKE below already use the new name.
    if (!listed.same_account(plan.account))
      out.push_back("RENAME USER " + mysql_account_name(listed) + " TO " + name);
    if (new_password) out.push_back("ALTER USER " + name + " IDENTIFIED BY " + password);
    if (form->locked != listed.locked)
      out.push_back("ALTER USER " + name + " ACCOUNT " + (form->locked ? "LOCK" : "UNLOCK"));
    old = form->saved_account->grants.privileges;
    had_all = form->saved_account->grants.all;
  }

  const std::string object = mysql_database_object(database);
  bool every = true;
  for (std::size_t i = 0; i < kMysqlPrivilegeCount; ++i)
    every = every && flag_at(form->privileges, i);
  // ALL before and all thirteen boxes still ticked means no privilege changed, so ALL is left in
  // place.
  if (had_all && every) return plan;
  if (had_all) {
    // ALL also covers privileges outside the thirteen, which revoking the unticked ones would
    // leave behind. With only TRIGGER unticked, ALL is revoked and the other twelve are granted
    // anew; old is emptied, so no second REVOKE follows.
    out.push_back("REVOKE ALL PRIVILEGES ON " + object + " FROM " + name);
    old = no_mysql_privileges();
  }
  // The edited set as thirteen flags, so a short one revokes what it lacks.
  MysqlPrivileges edited = no_mysql_privileges();
  for (std::size_t i = 0; i < kMysqlPrivilegeCount; ++i) edited[i] = flag_at(form->privileges, i);
  // Filled up with off flags, because changed_privileges stops at the shorter set and would miss a
  // newly ticked privilege beyond it.
  old.resize(kMysqlPrivilegeCount, false);
  if (auto grants = changed_privileges(edited, old, true); !grants.empty())
    out.push_back("GRANT " + joined(grants) + " ON " + object + " TO " + name);
  if (auto revokes = changed_privileges(edited, old, false); !revokes.empty())
    out.push_back("REVOKE " + joined(revokes) + " ON " + object + " FROM " + name);
  return plan;
}

std::string mysql_drop_user_statement(const MysqlAccount& account) {
  return "DROP USER " + mysql_account_name(account);
}

MysqlGrants parse_mysql_grants(std::vector<std::string> lines, std::string_view database) {
  MysqlGrants grants;
  const std::string target = mysql_database_object(database);
  for (const std::string& line : lines) apply_grant_line(line, target, grants);
  // Moved last, as the loop above still reads the lines.
  grants.lines = std::move(lines);
  return grants;
}

// Pieces are compared whole after trimming, so "STRICT_TRANS_TABLES, no_backslash_escapes" gives
// false. An empty mode is one empty piece and gives true.
bool sql_mode_backslash_escapes(std::string_view sql_mode) {
  std::size_t start = 0;
  while (start <= sql_mode.size()) {
    std::size_t comma = sql_mode.find(',', start);
    if (comma == std::string_view::npos) comma = sql_mode.size();
    if (ascii_upper(trim_unicode_whitespace(sql_mode.substr(start, comma - start))) ==
        "NO_BACKSLASH_ESCAPES")
      return false;
    start = comma + 1;
  }
  return true;
}

// Copies the line up to each secret, writes the mask in place of the whole quoted literal, quotes
// included, and goes on after it. Thus PASSWORD '*AB' REQUIRE SSL keeps everything but the
// literal.
std::string mask_grant_secrets(std::string_view line) {
  // The hash after PASSWORD and the authentication string after USING are quoted literals.
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t best = std::string_view::npos;
    std::size_t skip = 0;
    for (std::string_view marker :
         {std::string_view(" PASSWORD '"), std::string_view(" USING '")}) {
      const std::size_t at = line.find(marker, i);
      // The nearer marker wins, so literals are handled from left to right; npos is the largest
      // value and never wins.
      if (at < best) {
        best = at;
        skip = marker.size() - 1;  // up to the opening quote
      }
    }
    if (best == std::string_view::npos) break;
    out.append(line.substr(i, best + skip - i));
    std::size_t j = best + skip + 1;
    while (j < line.size()) {
      // An escaped character or a doubled quote is part of the literal. Stopping there would copy
      // the rest of the secret to the screen.
      if (line[j] == '\\' && j + 1 < line.size()) {
        j += 2;
        continue;
      }
      if (line[j] == '\'') {
        if (j + 1 < line.size() && line[j + 1] == '\'') {
          j += 2;
          continue;
        }
        break;
      }
      ++j;
    }
    out += kMysqlMaskedPassword;
    // A literal without a closing quote runs to the end of the line, and all of it is masked.
    i = std::min(j + 1, line.size());
  }
  out.append(line.substr(std::min(i, line.size())));
  return out;
}

// Indexes refer to MYSQL_PRIVILEGES: 0 is SELECT, 11 is SHOW VIEW, and 1 to 4 are INSERT, UPDATE,
// DELETE and EXECUTE. Reordering that table would silently change the presets.
MysqlPrivileges mysql_preset_privileges(MysqlPreset preset) {
  MysqlPrivileges set = no_mysql_privileges();
  auto on = [&](std::initializer_list<std::size_t> indexes) {
    for (std::size_t i : indexes) set[i] = true;
  };
  switch (preset) {
    case MysqlPreset::Read: on({0, 11}); break;
    case MysqlPreset::ReadWrite: on({0, 1, 2, 3, 4, 11}); break;
    case MysqlPreset::All: set.assign(kMysqlPrivilegeCount, true); break;
    case MysqlPreset::None: break;
  }
  return set;
}

}  // namespace tavoln::db
