// RoleForm: its initial values, the desired role, the expiry dates and the save plan.
#include "db/postgres/roles/role_form.h"

#include <charconv>
#include <cstdio>

#include "db/base/parse_int.h"
#include "platform/try.h"

namespace tavoln::db {
namespace {

// Returns a view into the caller's text, so the result must not outlive it; a blank text comes
// back empty.
std::string_view trim(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// An optional "+" then digits only, within 32 bits.
std::optional<std::uint32_t> parse_unsigned(std::string_view s) {
  return parse_int<std::uint32_t>(s, PlusSign::Accepted);
}

// An optional sign then digits only, within signed 32 bits.
std::optional<std::int32_t> parse_signed(std::string_view s) {
  return parse_int<std::int32_t>(s, PlusSign::Accepted);
}

}  // namespace

// Gives a date only when the day exists in the Gregorian calendar; none otherwise.
std::optional<ExpiryDate> valid_date(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
  // The month is checked before it indexes kDays: month 0 would wrap to a huge index.
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  static constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::uint32_t length = kDays[month - 1];
  // 2024 and 2000 get a 29 February, 1900 and 2023 do not.
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) length = 29;
  // The upper bound on the year keeps the cast to the signed field exact.
  if (day > length || year > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
  return ExpiryDate{static_cast<std::int32_t>(year), month, day};
}

// Reads either year-first text with dashes or day-first text with slashes: "2025-03-31
// 12:00:00+00" and "31/03/2025" both give 31 March 2025. Text in neither form, such as "infinity",
// gives none.
std::optional<ExpiryDate> parse_date_text(std::string_view text) {
  text = trim(text);
  std::string_view y, m, d;
  // The size is tested first, so text[4] exists. Cutting to ten characters drops the time and zone
  // that may follow the date.
  if (text.size() >= 10 && text[4] == '-') {
    const std::string_view head = text.substr(0, 10);
    const std::size_t a = head.find('-');
    const std::size_t b = head.find('-', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    y = head.substr(0, a);
    m = head.substr(a + 1, b - a - 1);
    d = head.substr(b + 1);
  } else {
    const std::size_t a = text.find('/');
    if (a == std::string_view::npos) return std::nullopt;
    const std::size_t b = text.find('/', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    // A third slash is optional and ends the year; what follows it is ignored.
    const std::size_t c = text.find('/', b + 1);
    d = trim(text.substr(0, a));
    m = trim(text.substr(a + 1, b - a - 1));
    y = trim(c == std::string_view::npos ? text.substr(b + 1) : text.substr(b + 1, c - b - 1));
  }
  auto year = parse_unsigned(y), month = parse_unsigned(m), day = parse_unsigned(d);
  if (!year || !month || !day) return std::nullopt;
  return valid_date(*year, *month, *day);
}

// The last second of the day, so that the chosen date itself is still covered: 9 March 2025 gives
// "2025-03-09 23:59:59". The text names no time zone.
std::string expiry_text(const ExpiryDate& date) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u 23:59:59", date.year, date.month, date.day);
  return buf;
}

// An empty saved_role marks a role yet to be created.
RoleForm make_role_form(const std::optional<RoleInfo>& role) {
  RoleForm f;
  if (role) {
    f.role = *role;
    f.saved_role = *role;
    f.name_text = role->name;
    // A negative limit leaves the field blank, which build_desired_role turns back into -1.
    if (role->conn_limit >= 0) f.conn_limit_text = std::to_string(role->conn_limit);
    if (role->valid_until) f.valid_until = parse_date_text(*role->valid_until);
  } else {
    f.role.can_login = true;
    f.role.inherit = true;
    f.role.conn_limit = -1;
  }
  return f;
}

const char* password_placeholder(const RoleForm& form) {
  return form.saved_role ? kPasswordKeepPlaceholder : kPasswordNewPlaceholder;
}

// Flags come from form.role; the name, limit and expiry are rebuilt from the edited fields. Fails
// on a blank name or a limit that does not parse.
std::expected<RoleInfo, std::string> build_desired_role(const RoleForm& form) {
  const std::string_view name = trim(form.name_text);
  if (name.empty())
    return std::unexpected(form.role.can_login ? "Dê um nome ao usuário" : "Dê um nome ao grupo");
  std::int32_t limit = -1;
  if (const std::string_view text = trim(form.conn_limit_text); !text.empty()) {
    auto parsed = parse_signed(text);
    if (!parsed) return std::unexpected("O limite de conexões precisa ser um número");
    limit = *parsed;
  }
  RoleInfo out = form.role;
  out.name = std::string(name);
  out.conn_limit = limit;
  out.valid_until.reset();
  if (form.valid_until) {
    // An expiry whose date was not changed keeps its first text: "2025-06-30 12:00:00+00" would
    // otherwise become "2025-06-30 23:59:59" on a save that touched something else.
    if (form.role.valid_until && parse_date_text(*form.role.valid_until) == form.valid_until)
      out.valid_until = form.role.valid_until;
    else out.valid_until = expiry_text(*form.valid_until);
  }
  return out;
}

std::expected<RoleSavePlan, std::string> role_save_plan(const RoleForm& form) {
  TAVOLN_TRY(auto desired, build_desired_role(form));
  RoleSavePlan plan;
  plan.saved = form.saved_role;
  plan.desired = std::move(desired);
  // An empty password means none is set by this save. The text is taken untrimmed, as spaces may
  // belong to it.
  if (!form.password_text.empty()) plan.password = form.password_text;
  if (form.grants && form.edited_grants) {
    plan.grants = form.grants;
    plan.edited_grants = form.edited_grants;
  }
  return plan;
}

// Role statements come first: the grants use the desired name, which a new or renamed role bears
// only after them.
StatementList plan_statements(const RoleSavePlan& plan,
                              const std::optional<std::string>& password_value) {
  StatementList out = role_statements(plan.saved, plan.desired, password_value);
  if (plan.grants && plan.edited_grants) {
    StatementList grants = grant_statements(plan.desired.name, *plan.grants, *plan.edited_grants);
    out.insert(out.end(), grants.begin(), grants.end());
  }
  return out;
}

// Statements for display, with the mask where run_role_save puts the verifier's literal.
std::expected<StatementList, std::string> role_save_statements(const RoleForm& form) {
  TAVOLN_TRY(auto plan, role_save_plan(form));
  return plan_statements(
      plan, plan.password ? std::optional<std::string>(kMaskedPassword) : std::nullopt);
}

// A form that cannot be built, say with the limit "abc", counts as changed. The mask stands in for
// a typed password, so no connection is needed.
bool role_data_dirty(const RoleForm& form) {
  auto desired = build_desired_role(form);
  if (!desired) return true;
  std::optional<std::string> password;
  if (!form.password_text.empty()) password = kMaskedPassword;
  return !role_statements(form.saved_role, *desired, password).empty();
}

bool role_grants_dirty(const RoleForm& form) {
  if (!form.grants || !form.edited_grants) return false;
  auto desired = build_desired_role(form);
  // The name does not matter to the answer, only whether a statement results, so a blank name
  // field falls back to the form's role.
  const std::string& name = desired ? desired->name : form.role.name;
  return !grant_statements(name, *form.grants, *form.edited_grants).empty();
}

// The verifier is computed before the batch runs, so a failure there changes nothing on the
// server. The statements carry the verifier, not the typed password.
std::expected<void, std::string> run_role_save(const PostgresConnection& pg,
                                               const RoleSavePlan& plan) {
  std::optional<std::string> verifier, password_value;
  if (plan.password) {
    TAVOLN_TRY(auto v, pg_password_verifier(pg, plan.desired.name, *plan.password));
    verifier = std::move(v);
    password_value = sql_text_literal(*verifier);
  }
  const StatementList statements = plan_statements(plan, password_value);
  if (statements.empty()) return {};
  auto done = run_role_batch(pg, statements);
  if (done || !verifier) return done;
  // A server message may quote the statement: the verifier never reaches the user.
  std::string error = std::move(done.error());
  // Replaces each occurrence, searching again from the start; this ends only because the mask does
  // not contain the verifier.
  for (std::size_t at; (at = error.find(*verifier)) != std::string::npos;)
    error.replace(at, verifier->size(), kMaskedPassword);
  return std::unexpected(std::move(error));
}

}  // namespace tavoln::db
