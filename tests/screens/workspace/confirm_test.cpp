// Confirmation texts, the read-only refusal and the operation guard.
#include "screens/workspace/confirm.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

TEST(WorkspaceConfirm, SidebarConfirmationTexts) {
  // The last argument picks the wording: true gives the view texts, which say table data is
  // unaffected, while false, used for "t" below, gives "Excluir tabela".
  auto view = drop_object_confirm({"app", "v"}, "app.v", true);
  EXPECT_EQ(view.title, "Excluir \"app.v\"?");
  EXPECT_EQ(view.confirm_label, "Excluir view");
  EXPECT_EQ(view.message, "A view será removida (os dados das tabelas não são afetados).");
  EXPECT_TRUE(view.danger);
  EXPECT_EQ(drop_object_confirm({"", "t"}, "t", false).confirm_label, "Excluir tabela");

  // Wording follows the routine kind, including Portuguese gender: a trigger reads "O gatilho será
  // removido", a sequence "A sequência será removida".
  db::RoutineRef trigger{db::RoutineKind::Trigger, {"", "tg"}, "", std::nullopt, {}};
  auto tg = drop_routine_confirm(trigger, "tg");
  EXPECT_EQ(tg.message,
            "O gatilho será removido do banco. Esta ação não pode ser desfeita (o \"Abrir "
            "definição\" mostra o SQL para recriá-lo).");
  EXPECT_EQ(tg.confirm_label, "Excluir gatilho");
  db::RoutineRef seq{db::RoutineKind::Sequence, {"", "s"}, "", std::nullopt, {}};
  // Only the opening words are pinned here, so the rest of the sequence message can change without
  // failing this check.
  EXPECT_TRUE(drop_routine_confirm(seq, "s").message.starts_with("A sequência será removida"));
  EXPECT_EQ(truncate_confirm({"", "t"}, "t").confirm_label, "Apagar todas as linhas");
  EXPECT_EQ(delete_snippet_confirm(3, "x").confirm_label, "Excluir snippet");
}

TEST(WorkspaceConfirm, ReadOnlyConnectionsRefuseWrites) {
  const ConfirmAction drop = confirm_action::DropObject{{"", "t"}, "t", false};
  const ConfirmAction truncate = confirm_action::Truncate{{"", "t"}, "t"};
  const ConfirmAction close = confirm_action::CloseTab{1};
  // The same drop is checked with the flag off and on, so the refusal must come from the
  // connection's mode and not from the action itself.
  EXPECT_EQ(read_only_refusal(drop, false), std::nullopt);
  EXPECT_EQ(*read_only_refusal(drop, true), "Excluir: a conexão está em modo somente leitura");
  EXPECT_EQ(*read_only_refusal(truncate, true),
            "Esvaziar tabela: a conexão está em modo somente leitura");
  // Closing a tab writes nothing to the database, so it must pass even on a read-only connection.
  EXPECT_EQ(read_only_refusal(close, true), std::nullopt);
}

TEST(WorkspaceConfirm, GuardTable) {
  struct Case {
    GuardedOperation op;
    const char* label;
    db::DbKind dialect;
    bool read_only;
    // nullopt means the operation may proceed; otherwise this is the exact text expected, which
    // starts with the label.
    std::optional<std::string> refusal;
  };
  // The first two rows differ only in read_only and fix the precedence: when SQLite lacks the
  // feature and the connection is also read-only, the read-only text wins. The Postgres row shows
  // that managing users is not refused by read-only mode alone, unlike Import and CreateView.
  const Case cases[] = {
      {GuardedOperation::ManageUsers, "Gerenciar usuários", db::DbKind::Sqlite, false,
       "Gerenciar usuários ainda não está disponível para SQLite"},
      {GuardedOperation::ManageUsers, "Gerenciar usuários", db::DbKind::Sqlite, true,
       "Gerenciar usuários: a conexão está em modo somente leitura"},
      {GuardedOperation::ManageUsers, "Gerenciar usuários", db::DbKind::Postgres, true,
       std::nullopt},
      {GuardedOperation::Import, "Importar", db::DbKind::Mysql, true,
       "Importar: a conexão está em modo somente leitura"},
      {GuardedOperation::CreateView, "Criar view", db::DbKind::Postgres, true,
       "Criar view: a conexão está em modo somente leitura"},
      {GuardedOperation::DesignTables, "Criar e alterar tabelas", db::DbKind::Sqlite, false,
       std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(guard_refusal(c.op, c.label, c.dialect, c.read_only), c.refusal) << c.label;
}

TEST(WorkspaceConfirm, OutcomeToasts) {
  // Counts are grouped with dots, and only 1 takes the singular: 0 gives "0 linhas apagadas".
  EXPECT_EQ(truncate_done_toast(1234567, "t"), "1.234.567 linhas apagadas de \"t\"");
  EXPECT_EQ(truncate_done_toast(1, "t"), "1 linha apagada de \"t\"");
  EXPECT_EQ(truncate_done_toast(0, "t"), "0 linhas apagadas de \"t\"");
  // The participle agrees with the kind: "excluído" for a trigger, "excluída" for a function.
  EXPECT_EQ(drop_routine_done_toast("tg", db::RoutineKind::Trigger), "\"tg\" excluído");
  EXPECT_EQ(drop_routine_done_toast("f", db::RoutineKind::Function), "\"f\" excluída");
  // No kind is passed here; "tabela" and "view" are both feminine in these texts, so "excluída"
  // fits either.
  EXPECT_EQ(drop_object_done_toast("v"), "\"v\" excluída");
}

}  // namespace
}  // namespace tavoln::ui
