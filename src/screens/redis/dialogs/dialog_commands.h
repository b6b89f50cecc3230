// The key dialogs' server work once a dialog passed its check: create, rename without
// overwriting, TTL, collection items, deletes in batches, behind the read-only guard.
// RedisDialogModel runs them on pool threads; they block on the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "screens/redis/dialogs/redis_dialog.h"

namespace tavoln::ui {

inline constexpr std::size_t kDeleteBatch = 500;

inline constexpr const char* kKeyTaken = "Já existe uma chave com esse nome";

// WATCHes the name before checking that it is free, so that a key another client creates
// meanwhile aborts the transaction: the first item and the EXPIRE never reach that key.
std::expected<void, std::string> create_key(db::RedisClient& client,
                                            const dialog_request::CreateKey& request);
std::expected<void, std::string> rename_key(db::RedisClient& client, const std::string& current,
                                            const std::string& new_name);
std::expected<void, std::string> set_key_ttl(db::RedisClient& client, const std::string& key,
                                             std::optional<std::uint64_t> seconds);
std::expected<void, std::string> write_collection_item(db::RedisClient& client,
                                                       const dialog_request::WriteItem& request);
// UNLINK (DEL on a server without it) of at most kDeleteBatch names per command.
std::expected<void, std::string> delete_keys(db::RedisClient& client,
                                             const std::vector<std::string>& names);

// The UNLINK commands delete_keys sends, kDeleteBatch names each, in list order.
std::vector<db::RedisCommand> delete_batches(const std::vector<std::string>& names);

// The job of a request; Unchanged sends nothing.
std::expected<void, std::string> run_dialog_request(db::RedisClient& client,
                                                    const DialogRequest& request);

}  // namespace tavoln::ui
