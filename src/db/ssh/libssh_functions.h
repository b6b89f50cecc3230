// The functions of libssh that db/ssh calls, one X(name) each: the fields of the loader's
// table (libssh_loader.h). A function the code starts to call is added here. Only a list.
#pragma once

// clang-format off
#define TAVOLN_LIBSSH_FUNCTIONS(X) \
  X(ssh_channel_close) \
  X(ssh_channel_free) \
  X(ssh_channel_is_closed) \
  X(ssh_channel_is_eof) \
  X(ssh_channel_new) \
  X(ssh_channel_open_forward) \
  X(ssh_channel_poll) \
  X(ssh_channel_read_nonblocking) \
  X(ssh_channel_send_eof) \
  X(ssh_channel_window_size) \
  X(ssh_channel_write) \
  X(ssh_connect) \
  X(ssh_disconnect) \
  X(ssh_event_add_session) \
  X(ssh_event_dopoll) \
  X(ssh_event_free) \
  X(ssh_event_new) \
  X(ssh_event_remove_session) \
  X(ssh_free) \
  X(ssh_get_error) \
  X(ssh_get_fd) \
  X(ssh_get_server_publickey) \
  X(ssh_get_status) \
  X(ssh_is_connected) \
  X(ssh_key_free) \
  X(ssh_new) \
  X(ssh_options_set) \
  X(ssh_pki_export_pubkey_base64) \
  X(ssh_pki_import_privkey_base64) \
  X(ssh_send_ignore) \
  X(ssh_set_agent_socket) \
  X(ssh_set_blocking) \
  X(ssh_string_free_char) \
  X(ssh_userauth_agent) \
  X(ssh_userauth_kbdint) \
  X(ssh_userauth_kbdint_getinstruction) \
  X(ssh_userauth_kbdint_getname) \
  X(ssh_userauth_kbdint_getnprompts) \
  X(ssh_userauth_kbdint_getprompt) \
  X(ssh_userauth_kbdint_setanswer) \
  X(ssh_userauth_list) \
  X(ssh_userauth_password) \
  X(ssh_userauth_publickey)
// clang-format on
