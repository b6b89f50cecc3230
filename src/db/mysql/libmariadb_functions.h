// The functions of MariaDB Connector/C that db/mysql calls, one X(name) each: the fields of
// the loader's table (libmariadb_loader.h) and of the fake libraries its tests build. A
// function the code starts to call is added here. Only a list: it includes nothing.
#pragma once

// clang-format off
#define TAVOLN_LIBMARIADB_FUNCTIONS(X) \
  X(mariadb_field_attr) \
  X(mariadb_get_infov) \
  X(mysql_affected_rows) \
  X(mysql_close) \
  X(mysql_errno) \
  X(mysql_error) \
  X(mysql_fetch_field_direct) \
  X(mysql_fetch_fields) \
  X(mysql_fetch_lengths) \
  X(mysql_fetch_row) \
  X(mysql_field_count) \
  X(mysql_free_result) \
  X(mysql_get_server_info) \
  X(mysql_get_server_version) \
  X(mysql_get_ssl_cipher) \
  X(mysql_init) \
  X(mysql_more_results) \
  X(mysql_next_result) \
  X(mysql_num_fields) \
  X(mysql_optionsv) \
  X(mysql_ping) \
  X(mysql_real_connect) \
  X(mysql_real_query) \
  X(mysql_select_db) \
  X(mysql_server_init) \
  X(mysql_set_local_infile_handler) \
  X(mysql_sqlstate) \
  X(mysql_stmt_affected_rows) \
  X(mysql_stmt_bind_param) \
  X(mysql_stmt_bind_result) \
  X(mysql_stmt_close) \
  X(mysql_stmt_errno) \
  X(mysql_stmt_error) \
  X(mysql_stmt_execute) \
  X(mysql_stmt_fetch) \
  X(mysql_stmt_fetch_column) \
  X(mysql_stmt_field_count) \
  X(mysql_stmt_init) \
  X(mysql_stmt_param_count) \
  X(mysql_stmt_prepare) \
  X(mysql_stmt_result_metadata) \
  X(mysql_stmt_sqlstate) \
  X(mysql_store_result) \
  X(mysql_thread_id) \
  X(mysql_use_result) \
  X(mysql_warning_count)
// clang-format on
