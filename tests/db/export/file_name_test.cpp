// The file names exports plan and propose: what file systems refuse is replaced, the ends
// trimmed, an empty name replaced, the extension appended.
#include "db/export/file_name.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

TEST(ExportFileName, CleansWhatFileSystemsRefuse) {
  struct Case {
    std::string name;
    ExportFormat format;
    std::string file;
  };
  const Case cases[] = {
      {"a/b", ExportFormat::Csv, "a_b.csv"},
      {" . . ", ExportFormat::Sql, "exportacao.sql"},
      {"  vendas. ", ExportFormat::Json, "vendas.json"},
      {"ação_çã", ExportFormat::Jsonl, "ação_çã.jsonl"},
      {"<>:\"/\\|?*", ExportFormat::Csv, "_________.csv"},
      {"linha\nnova\ttab", ExportFormat::Csv, "linha_nova_tab.csv"},
      {"del\x7f", ExportFormat::Csv, "del_.csv"},
      {"c1\xc2\x85x", ExportFormat::Csv, "c1_x.csv"},      // U+0085 is a control
      {"nbsp\xc2\xa0x", ExportFormat::Csv, "nbsp\xc2\xa0x.csv"},  // U+00A0 is not
      {"", ExportFormat::Json, "exportacao.json"},
      {"public.clientes", ExportFormat::Sql, "public.clientes.sql"},
      {"fim...", ExportFormat::Csv, "fim.csv"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_file_name(c.name, c.format), c.file) << c.name;
}

}  // namespace
}  // namespace tavoln::db
