// The pattern matching and joining that the error-wording tables of every engine share.
// Called by db/base/messages, db/base/network_messages and the engines' error tables.
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavoln::db {

// The captures of each "*" of `pattern` in `message` (exact, case-sensitive), or none.
std::optional<std::vector<std::string>> wildcard_match(std::string_view message,
                                                       std::string_view pattern);

// Replaces "{0}", "{1}" ... by the captures stripped of surrounding quotes and backquotes.
std::string fill_message_placeholders(std::string_view tmpl,
                                      const std::vector<std::string>& captures);

// Replaces "{0}", "{1}" ... by the captures exactly as they stand, in one pass: a capture that
// holds the user's own names or values keeps its quotes and is never replaced again.
std::string fill_verbatim(std::string_view tmpl, const std::vector<std::string>& captures);

// "{message}: {cause}" — how an error carries its cause to the user.
std::string with_cause(std::string_view message, std::string_view cause);

}  // namespace tavoln::db
