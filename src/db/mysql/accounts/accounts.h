// MySQL and MariaDB accounts as the users tab edits them: the thirteen managed privileges, the
// account and grants records, the quoting of names and literals and the statements that save
// or drop an account. Pure functions; safe from any thread. The blocking reads and the save
// runner are in accounts_io.h.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavoln::db {

// The privileges the tab manages, in their fixed order: the index of a privilege in every
// privilege set, in the editor's boxes and in the order statements name them.
inline constexpr std::array<std::string_view, 13> MYSQL_PRIVILEGES = {
    "SELECT", "INSERT", "UPDATE",     "DELETE",      "EXECUTE",   "CREATE", "ALTER",
    "DROP",   "INDEX",  "REFERENCES", "CREATE VIEW", "SHOW VIEW", "TRIGGER"};
inline constexpr std::size_t kMysqlPrivilegeCount = MYSQL_PRIVILEGES.size();

// One flag per entry of MYSQL_PRIVILEGES (a set read back from elsewhere may be shorter; the
// missing flags count as off).
using MysqlPrivileges = std::vector<bool>;
inline MysqlPrivileges no_mysql_privileges() { return MysqlPrivileges(kMysqlPrivilegeCount); }

struct MysqlAccount {
  std::string user;
  std::string host;
  bool locked = false;
  // Identity is user and host byte for byte; the lock plays no part.
  bool same_account(const MysqlAccount& other) const {
    return user == other.user && host == other.host;
  }
  friend bool operator==(const MysqlAccount&, const MysqlAccount&) = default;
};

struct MysqlGrants {
  std::vector<std::string> lines;  // every SHOW GRANTS row, in the server's order
  MysqlPrivileges privileges = no_mysql_privileges();  // on the database as a whole
  bool all = false;  // ALL [PRIVILEGES] on the database: every flag is set too
  friend bool operator==(const MysqlGrants&, const MysqlGrants&) = default;
};

struct MysqlAccountList {
  std::vector<MysqlAccount> accounts;  // User, Host order
  bool backslash_escapes = true;       // the session's sql_mode lacks NO_BACKSLASH_ESCAPES
};

// The account as listed with its grants as read.
struct MysqlSavedAccount {
  MysqlAccount account;
  MysqlGrants grants;
};

// The editing state of the open account; the texts are the editor's fields.
struct MysqlUserForm {
  MysqlPrivileges privileges = no_mysql_privileges();
  // Absent for a new account and for a listed one whose grants were not read (yet).
  std::optional<MysqlSavedAccount> saved_account;
  bool locked = false;
  bool loading = false;  // the grants read runs
};

struct MysqlFormTexts {
  std::string user;
  std::string host;
  std::string password;  // as typed, not trimmed; empty: unchanged
};

// The account as it will be after the save, and the statements that get it there in order.
struct MysqlSavePlan {
  MysqlAccount account;
  std::vector<std::string> statements;
};

// How a password literal is written: for the server, or masked for the screen (the mask is
// no valid SQL, so a copied statement can never set it as a password).
enum class PasswordShown : unsigned char { Literal, Masked };

inline constexpr std::string_view kMysqlMaskedPassword = "<senha oculta>";

// 'text' with quotes doubled, and backslashes too when `backslash_escapes`.
std::string quote_mysql_literal(std::string_view text, bool backslash_escapes);
// 'user'@'host', backslashes always doubled.
std::string mysql_account_name(const MysqlAccount& account);
// `db`.* with backticks doubled.
std::string mysql_database_object(std::string_view database);
// The words whose edited flag equals `wanted` while the previous one does not, in table order.
std::vector<std::string> changed_privileges(const MysqlPrivileges& edited,
                                            const MysqlPrivileges& previous, bool wanted);

// None when no account is open or its grants are being read; else the plan (maybe empty).
std::optional<MysqlSavePlan> mysql_user_save_statements(
    const std::optional<MysqlUserForm>& form, const MysqlFormTexts& texts,
    std::string_view database, bool backslash_escapes,
    PasswordShown shown = PasswordShown::Literal);

std::string mysql_drop_user_statement(const MysqlAccount& account);

// What the grants lines give on `database` as a whole; other lines count for nothing.
MysqlGrants parse_mysql_grants(std::vector<std::string> lines, std::string_view database);

// False when a piece of the comma-separated mode is NO_BACKSLASH_ESCAPES (any case).
bool sql_mode_backslash_escapes(std::string_view sql_mode);

// A SHOW GRANTS line with its password hashes and authentication strings replaced by the
// mask, for the screen.
std::string mask_grant_secrets(std::string_view line);

// The privilege sets of the editor's presets.
enum class MysqlPreset : unsigned char { Read, ReadWrite, All, None };
MysqlPrivileges mysql_preset_privileges(MysqlPreset preset);

}  // namespace tavoln::db
