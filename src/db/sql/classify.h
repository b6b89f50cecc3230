// Statement classification: the statement under the caret, read-only and transaction
// tests and object-name positions in CREATE statements. Pure
// functions over tokens, callable from any thread; offsets are bytes of the given text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "db/sql/dialect.h"
#include "db/sql/splitter.h"
#include "db/sql/tokenizer.h"

namespace tavoln::db {

enum class TransactionEffect : std::uint8_t { Opens = 0, Closes = 1, NoEffect = 2 };

// Nothing only when the text holds no statement.
std::optional<StatementSpan> statement_at_cursor(std::string_view text, std::size_t caret,
                                                 DbKind dialect);

// True when running the statement again only reads (callers re-run such statements to
// page, export and explain).
bool is_read_only_statement(std::string_view statement, DbKind dialect);

TransactionEffect transaction_control_kind(std::string_view statement, DbKind dialect);

// (start offset, end offset, index of the token after the name).
using NameSpan = std::tuple<std::size_t, std::size_t, std::size_t>;

// `significant` are the text's tokens without whitespace and comments.
std::optional<NameSpan> qualified_name_span_at(std::string_view text,
                                               std::span<const SqlToken> significant,
                                               std::size_t index);
std::optional<NameSpan> create_statement_name_span(std::string_view text,
                                                   std::span<const SqlToken> significant);

// Supporting functions.
std::vector<SqlToken> significant_token_list(std::string_view text, DbKind dialect);
std::vector<std::string> top_level_words(std::span<const SqlToken> significant,
                                         std::string_view text);
bool calls_unlisted_function(std::string_view text, std::span<const SqlToken> significant);
std::string token_text_upper(std::string_view text, const SqlToken& token);
bool breaks_plain_select(std::string_view text, std::span<const SqlToken> tokens);

}  // namespace tavoln::db
