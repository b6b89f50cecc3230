// The editing state of the role open in the users tab (RoleForm: plain values, the view's
// inputs write their texts here through the model), the desired role built from it, the
// dates of the expiry, and the statement list a save would run. Pure; any thread, though the
// model keeps its form on the UI thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/postgres/roles/role_statements.h"
#include "db/postgres/roles/roles.h"

namespace tavoln::db {

// A real day of the Gregorian calendar.
struct ExpiryDate {
  std::int32_t year = 1970;
  std::uint32_t month = 1;
  std::uint32_t day = 1;
  friend bool operator==(const ExpiryDate&, const ExpiryDate&) = default;
};

std::optional<ExpiryDate> valid_date(std::uint32_t year, std::uint32_t month, std::uint32_t day);
// The date at the start of "2025-12-31 00:00:00+00" or of "31/12/2025"; none otherwise.
std::optional<ExpiryDate> parse_date_text(std::string_view text);
// "2026-03-07 23:59:59": the end of that day in the session's time zone.
std::string expiry_text(const ExpiryDate& date);

inline constexpr const char* kNamePlaceholder = "nome_do_usuario";
inline constexpr const char* kPasswordKeepPlaceholder = "Deixe em branco para manter a atual";
inline constexpr const char* kPasswordNewPlaceholder = "Senha (opcional para grupos)";
inline constexpr const char* kConnLimitPlaceholder = "Sem limite";
inline constexpr const char* kNeverExpires = "Nunca expira";

struct RoleForm {
  std::uint64_t stamp = 0;  // tells a late background result which form started it
  std::optional<std::string> grants_error;
  RoleInfo role;                       // attributes and memberships as edited
  std::optional<RoleInfo> saved_role;  // none: a new role never saved
  std::optional<RoleGrants> grants;    // as read
  std::optional<RoleGrants> edited_grants;
  std::string name_text;
  std::string password_text;  // a secret: never logged, shown only masked
  std::optional<ExpiryDate> valid_until;
  std::string conn_limit_text;
  bool confirm_drop = false;
  bool drop_cascade = false;
};

// A form for `role`, or for a new user (can_login true) when none is given.
RoleForm make_role_form(const std::optional<RoleInfo>& role);
const char* password_placeholder(const RoleForm& form);

// The role the form asks for, or "Dê um nome ao usuário" / "Dê um nome ao grupo" /
// "O limite de conexões precisa ser um número".
std::expected<RoleInfo, std::string> build_desired_role(const RoleForm& form);

// What a save of the form sends, as plain values the background job takes along.
struct RoleSavePlan {
  std::optional<RoleInfo> saved;
  RoleInfo desired;
  std::optional<std::string> password;  // the typed text, untrimmed
  std::optional<RoleGrants> grants;
  std::optional<RoleGrants> edited_grants;
};

std::expected<RoleSavePlan, std::string> role_save_plan(const RoleForm& form);

// The plan's statements; the password clause carries `password_value` (see role_statements).
StatementList plan_statements(const RoleSavePlan& plan,
                              const std::optional<std::string>& password_value);

// The statements a save of the form would run, with the password masked: what the footer
// counts, "Ver SQL" shows and the unsaved-work check reads. No hashing, no I/O.
std::expected<StatementList, std::string> role_save_statements(const RoleForm& form);

// The data tab's and the permissions tab's own changes (narrow layout marks).
bool role_data_dirty(const RoleForm& form);
bool role_grants_dirty(const RoleForm& form);

// On the pool: the verifier (when a password was typed), then the batch. The error is the
// server's, translated.
std::expected<void, std::string> run_role_save(const PostgresConnection& pg,
                                               const RoleSavePlan& plan);

}  // namespace tavoln::db
