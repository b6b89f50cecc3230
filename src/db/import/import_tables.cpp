// The target tables of an import run: resolving, creating from buffered rows, matching,
// adding and widening columns, and booking failed rows.
#include "db/import/import_tables.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/base/text_case.h"
#include "db/base/utf8.h"

namespace tavoln::db {

namespace {

// Turns the rows a reader delivers into tables and inserts. The sink methods resolve a table name
// to an index in Importer.tables; a table the database lacks holds its rows in pending_rows until
// create_pending_table infers columns from them, and from then on rows go through
// write_import_row, which matches fields, widens columns and inserts. The match is kept in the
// table's state and reused while the field names stay the same. The writer may hold rows in a
// batch, so write_waiting_rows comes before each change made here to a table's structure or
// content.
std::string table_key(std::string_view name) {
  return unicode_lower(trim_unicode_whitespace(name));
}

// Maps each lower-cased name to its position in state.columns, so columns (Id, Nome) give id → 0
// and nome → 1, and match_fields finds them whatever case the file uses.
void index_columns(ImportTableState& state) {
  state.column_index.clear();
  for (std::size_t i = 0; i < state.columns.size(); ++i)
    state.column_index[unicode_lower(state.columns[i])] = i;  // a later duplicate wins
}

// Writes the rows still waiting in the writer's batch before an operation on `table`, so
// that their failure is told as theirs (their row, their table) and not as the operation's.
std::expected<void, std::string> write_waiting_rows(Importer& importer, std::string_view table) {
  auto flushed = importer.writer.flush();
  if (flushed) return {};
  const RowError& e = flushed.error();
  // An error tied to neither a row nor a batch is passed on bare; the others get the position
  // label and table name.
  if (!e.row && !e.batch) return std::unexpected(e.message);
  return std::unexpected(import_error_text(importer.position_label, e, 0, table));
}

}  // namespace

namespace {

std::expected<std::size_t, std::string> resolve_table(Importer& importer,
                                                      std::optional<std::string_view> name) {
  const bool from_file = name.has_value();
  const std::string_view requested = from_file ? *name : std::string_view(importer.options.table);
  const std::string_view trimmed = trim_unicode_whitespace(requested);
  std::string key = table_key(requested);
  // The last table met is the one asked for again and again: look there first.
  if (!importer.tables.empty() && importer.tables.back().key == key)
    return importer.tables.size() - 1;
  // A table met before returns here, ahead of the lookup and the truncation below, so those run
  // once per key: a file that goes back to an earlier table does not empty it again.
  for (std::size_t i = 0; i < importer.tables.size(); ++i) {
    if (importer.tables[i].key == key) return i;
  }
  if (trimmed.empty()) return std::unexpected(std::string("Dê um nome para a tabela de destino"));
  // A table the file names must be one the preview showed the user.
  if (from_file && importer.allowed_keys &&
      std::ranges::find(*importer.allowed_keys, key) == importer.allowed_keys->end()) {
    return std::unexpected(
        fmt::format("O arquivo cita a tabela \"{}\", que não aparecia na prévia", trimmed));
  }
  auto found = importer.writer.find_table(trimmed);
  if (!found) return std::unexpected(found.error());
  const bool dialog_target = !from_file;
  ImportTableState state;
  state.key = std::move(key);
  switch (found->kind) {
    case FoundTable::Kind::View:
      return std::unexpected(
          fmt::format("\"{}\" é uma view: não dá para importar dados nela", found->name));
    case FoundTable::Kind::NotFound:
      // The dialog's choice of new or existing table binds the dialog's own target alone. A table
      // named by the file is created when missing and appended to when present.
      if (dialog_target && importer.options.target == ImportTarget::ExistingTable) {
        return std::unexpected(fmt::format("A tabela \"{}\" não existe mais no banco", trimmed));
      }
      state.name = std::string(trimmed);
      state.created = true;
      // An engaged pending_rows, even with no rows in it, means the table does not exist in the
      // database yet. `created` stays true for the whole run, while pending_rows is reset once the
      // table is made.
      state.pending_rows.emplace();
      break;
    case FoundTable::Kind::Table: {
      if (dialog_target && importer.options.target == ImportTarget::NewTable) {
        return std::unexpected(fmt::format("Já existe uma tabela chamada \"{}\"", found->name));
      }
      auto columns = importer.writer.table_columns(found->name);
      if (!columns) return std::unexpected(columns.error());
      // Rows of other tables may still wait in the writer, so they are written first; otherwise
      // their failure would surface as a failure to empty this table.
      if (importer.options.truncate) {
        if (auto ok = write_waiting_rows(importer, found->name); !ok)
          return std::unexpected(ok.error());
        if (auto emptied = importer.writer.empty_table(found->name); !emptied) {
          return std::unexpected(fmt::format("Esvaziar \"{}\": {}", found->name, emptied.error()));
        }
      }
      state.name = found->name;
      state.columns = std::move(*columns);
      index_columns(state);
      break;
    }
  }
  // The state is stored only after every check has passed, so a failed lookup leaves no
  // half-filled entry. Callers get an index, which stays valid as more tables are added.
  importer.tables.push_back(std::move(state));
  return importer.tables.size() - 1;
}

}  // namespace

std::expected<std::size_t, std::string> resolve_import_table(Importer& importer,
                                                             std::optional<std::string_view> name) {
  if (name) return resolve_table(importer, name);
  // The dialog's table is resolved once and its index remembered, which spares lower-casing the
  // name for each row. A failure is not remembered. If the file also names that table, both share
  // one state through the key.
  if (!importer.dialog_table) {
    auto index = resolve_table(importer, std::nullopt);
    if (!index) return index;
    importer.dialog_table = *index;
  }
  return *importer.dialog_table;
}

// Infers the columns from the header and the held rows, creates the table, then writes those rows.
// It returns at once for a table that is not pending, so callers may run it over all tables.
std::expected<void, std::string> create_pending_table(Importer& importer, std::size_t table) {
  ImportTableState& state = importer.tables[table];
  if (!state.pending_rows) return {};
  // The rows are taken out and pending_rows reset before anything can fail, so a second call does
  // not replay them.
  std::vector<std::pair<ImportRow, std::uint64_t>> rows = std::move(*state.pending_rows);
  state.pending_rows.reset();
  std::vector<std::string> names;
  std::unordered_map<std::string, std::size_t> index;
  // Names differing only in case become one column under the first spelling: "Nome" then "NOME"
  // gives the single column "Nome". names.size() is the position the new name is about to take.
  auto add = [&](const std::string& name) {
    if (index.try_emplace(unicode_lower(name), names.size()).second) names.push_back(name);
  };
  // Header names go first so the table keeps the file's column order; fields found only in rows
  // follow in the order they are met.
  for (const std::string& name : state.file_columns) add(name);
  for (const auto& [row, position] : rows) {
    for (const ImportField& f : row) add(f.name);
  }
  std::vector<ImportColumnType> types(names.size(), ImportColumnType::Unknown);
  for (const auto& [row, position] : rows) {
    for (const ImportField& f : row) {
      // at() cannot miss, since the loop above added every field name of these same rows. A column
      // without any field in them stays Unknown.
      const std::size_t i = index.at(unicode_lower(f.name));
      types[i] = merge_column_type(types[i], classify_import_value(f.value));
    }
  }
  // Reached when there is no header and no held row has a field, for example a file of empty JSON
  // objects.
  if (names.empty()) {
    return std::unexpected(
        fmt::format("O arquivo não tem colunas para criar a tabela \"{}\"", state.name));
  }
  std::vector<ImportColumnDef> defs;
  defs.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) defs.push_back({names[i], types[i]});
  if (auto ok = write_waiting_rows(importer, state.name); !ok) return std::unexpected(ok.error());
  if (auto created = importer.writer.create_table(state.name, defs); !created) {
    return std::unexpected(fmt::format("Criar a tabela \"{}\": {}", state.name, created.error()));
  }
  // The state must describe the new table before the rows are replayed, because write_import_row
  // matches against these columns and types. The replay also applies the skip policy to the held
  // rows.
  state.columns = std::move(names);
  state.column_types = std::move(types);
  state.column_index = std::move(index);
  for (auto& [row, position] : rows) {
    if (auto ok = write_import_row(importer, table, row, position); !ok) return ok;
  }
  return {};
}

namespace {

// Records the latest widening of a column: one notice per column.
void note_retyped(Importer& importer, const std::string& table, const std::string& column,
                  std::string_view type_name) {
  // The prefix ends in " (" so that a notice for "pedidos.valor" does not also erase the one for
  // "pedidos.valor_total". A column widened from Integer to Real and then to Text keeps just the
  // last notice.
  const std::string key = fmt::format("{}.{}", table, column);
  const std::string prefix = key + " (";
  std::erase_if(importer.retyped_columns,
                [&](const std::string& notice) { return notice.starts_with(prefix); });
  importer.retyped_columns.push_back(fmt::format("{} ({})", key, type_name));
}

}  // namespace

namespace {

// Whether `row` has the field names the table's last matched row had, its columns unchanged.
bool same_fields(const ImportTableState& state, const ImportRow& row) {
  // Names are compared exactly and in order, because shape.fields holds positions within the row.
  // Another case or order only costs a new match; it is not an error.
  const ImportRowShape& shape = state.shape;
  if (!shape.valid || shape.column_count != state.columns.size() ||
      shape.names.size() != row.size())
    return false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (shape.names[i] != row[i].name) return false;
  }
  return true;
}

// Matches the row's fields to the table's columns (adding the missing ones to a table the
// import creates) and keeps the outcome for the rows with the same names.
std::expected<void, std::string> match_fields(Importer& importer, ImportTableState& state,
                                              const ImportRow& row) {
  ImportRowShape& shape = state.shape;
  // The shape stays invalid until the end, so an early error return cannot leave a half-built
  // match for the next row to reuse.
  shape.valid = false;
  shape.names.resize(row.size());
  shape.fields.clear();
  shape.matched.clear();
  shape.columns.clear();
  std::string lower;
  for (std::size_t f = 0; f < row.size(); ++f) {
    const ImportField& field = row[f];
    shape.names[f] = field.name;
    lower.clear();
    append_unicode_lower(lower, field.name);
    auto it = state.column_index.find(lower);
    std::size_t column = 0;
    if (it == state.column_index.end()) {
      // A table that existed before the import is not altered: the field is noted for the result's
      // ignored fields and its value dropped.
      if (!state.created) {
        state.unmatched_fields.insert(field.name);
        continue;
      }
      // The new column's type rests on this one value; widen_columns corrects it when a later
      // value does not fit.
      const ImportColumnType type = classify_import_value(field.value);
      if (auto ok = write_waiting_rows(importer, state.name); !ok)
        return std::unexpected(ok.error());
      if (auto added = importer.writer.add_column(state.name, field.name, type); !added) {
        return std::unexpected(
            fmt::format("Adicionar a coluna \"{}\": {}", field.name, added.error()));
      }
      column = state.columns.size();
      state.columns.push_back(field.name);
      state.column_types.push_back(type);
      state.column_index.emplace(lower, column);
    } else {
      column = it->second;
    }
    // Two fields can reach the same column, as "Id" and "ID" do. Keeping one of them means the
    // insert names each column once.
    if (std::ranges::find(shape.matched, column) != shape.matched.end())
      continue;  // the first field wins
    // Three parallel lists: position in the row, position in the table, column name. For an
    // existing table (id, nome) and a row (nome, x, id) they become fields 0, 2; matched 1, 0;
    // columns nome, id.
    shape.fields.push_back(f);
    shape.matched.push_back(column);
    shape.columns.push_back(state.columns[column]);
  }
  shape.column_count = state.columns.size();
  shape.valid = true;
  return {};
}

// Widens a created table's column whose type the row's value does not fit.
std::expected<void, std::string> widen_columns(Importer& importer, ImportTableState& state,
                                               const ImportRow& row) {
  const DbKind kind = importer.writer.kind();
  const ImportRowShape& shape = state.shape;
  for (std::size_t k = 0; k < shape.matched.size(); ++k) {
    const std::size_t column = shape.matched[k];
    if (column >= state.column_types.size()) continue;
    const ImportColumnType t = state.column_types[column];
    // Text already takes any value, and an Unknown column is left as it is.
    if (t == ImportColumnType::Text || t == ImportColumnType::Unknown) continue;
    const ImportColumnType v = classify_import_value(row[shape.fields[k]].value);
    std::optional<ImportColumnType> wider;
    // Types move only towards the wider one: Integer to Real or Text, Real to Text. An integer
    // arriving in a Real column changes nothing.
    if (t == ImportColumnType::Integer && v == ImportColumnType::Real) {
      wider = ImportColumnType::Real;
    } else if ((t == ImportColumnType::Integer || t == ImportColumnType::Real) &&
               v == ImportColumnType::Text) {
      wider = ImportColumnType::Text;
    }
    // SQLite's INTEGER column keeps a fraction as it is; only text would be changed there.
    if (kind == DbKind::Sqlite && wider == ImportColumnType::Real) wider.reset();
    // When SQLite skips the change to Real, the recorded type stays Integer, so a later text still
    // takes the column to Text.
    if (!wider) continue;
    const std::string_view type_name = column_type_name(*wider, kind);
    if (auto ok = write_waiting_rows(importer, state.name); !ok) return std::unexpected(ok.error());
    if (auto changed =
            importer.writer.change_column_type(state.name, state.columns[column], *wider);
        !changed) {
      return std::unexpected(fmt::format("Mudar o tipo da coluna \"{}\" para {}: {}",
                                         state.columns[column], type_name, changed.error()));
    }
    // Recording the new type keeps the following rows from asking for the same change again.
    state.column_types[column] = *wider;
    note_retyped(importer, state.name, state.columns[column], type_name);
  }
  return {};
}

}  // namespace

// Matches, widens and inserts one row. Errors from adding or widening a column end the import
// under either policy; only a row that matches no column or that the writer refuses can be
// skipped.
std::expected<void, std::string> write_import_row(Importer& importer, std::size_t table,
                                                  ImportRow& row, std::uint64_t position) {
  ImportTableState& state = importer.tables[table];
  if (!same_fields(state, row)) {
    if (auto ok = match_fields(importer, state, row); !ok) return ok;
  }
  // Only tables with recorded types are widened; index_columns records none for existing tables.
  // This must run before the swap below, since it reads the values from the row, and before the
  // boolean step, so that a column just widened to Text already counts as Text.
  if (!state.column_types.empty()) {
    if (auto ok = widen_columns(importer, state, row); !ok) return ok;
  }
  ImportRowShape& shape = state.shape;
  // The values change places with the row's, so their buffers serve the next rows.
  std::vector<ImportValue>& values = shape.values;
  // values[k] lines up with shape.columns[k], as insert_row receives both. After the swap the row
  // holds the previous row's values, so it must not be read again.
  values.resize(shape.fields.size());
  for (std::size_t k = 0; k < shape.fields.size(); ++k)
    std::swap(values[k], row[shape.fields[k]].value);
  // A created table's text column takes a JSON boolean as its word; an existing table's
  // columns are the writer's to tell (ImportColumnForm::Text).
  for (std::size_t k = 0; k < shape.matched.size() && k < values.size(); ++k) {
    ImportValue& v = values[k];
    if (v.kind == ImportValue::Kind::Int && !v.text.empty() &&
        shape.matched[k] < state.column_types.size() &&
        state.column_types[shape.matched[k]] == ImportColumnType::Text)
      v = ImportValue::of_text(std::move(v.text));
  }
  RowError failure;
  if (shape.matched.empty()) {
    failure.message = fmt::format("nenhum campo corresponde às colunas de \"{}\"", state.name);
  } else {
    auto inserted = importer.writer.insert_row(state.name, shape.columns, values, position);
    // Counts rows the writer accepted; some may still wait in its batch until a flush.
    if (inserted) {
      ++state.rows_written;
      if (importer.progress) importer.progress->rows.fetch_add(1, std::memory_order_relaxed);
      return {};
    }
    failure = std::move(inserted.error());
  }
  std::string text = import_error_text(importer.position_label, failure, position, state.name);
  // A booked row returns success so that reading goes on; a fatal failure ends the import even
  // under Skip.
  if (importer.options.on_error == ImportErrorPolicy::Skip && !failure.fatal) {
    importer.book_error(std::move(text));
    return {};
  }
  return std::unexpected(std::move(text));
}

Importer::Importer(ImportWriter& writer_, const ImportOptions& options_,
                   std::shared_ptr<ImportProgress> progress_)
    : writer(writer_),
      options(options_),
      progress(std::move(progress_)),
      position_label(import_position_label(options_.format)) {
  // Names are normalised as table_key does, so resolve_table can compare them directly. Without a
  // preview list allowed_keys stays empty of value and any table is accepted, whereas an empty
  // list refuses every table the file names.
  if (options.preview_tables) {
    allowed_keys.emplace();
    for (const std::string& name : *options.preview_tables)
      allowed_keys->push_back(unicode_lower(trim_unicode_whitespace(name)));
  }
}

// The count covers every failed row, while the texts stop at kImportErrorTextsKept.
void Importer::book_error(std::string text) {
  ++error_count;
  if (errors.size() < kImportErrorTextsKept) errors.push_back(std::move(text));
}

// Resolving the table here means a header with no rows after it still gives a table: import_rows
// later creates it from file_columns, each column typed Unknown.
std::expected<void, std::string> Importer::begin_table(std::optional<std::string_view> table,
                                                       const std::vector<std::string>& columns) {
  auto index = resolve_import_table(*this, table);
  if (!index) return std::unexpected(index.error());
  ImportTableState& state = tables[*index];
  // A table that already exists needs no header, as its rows are matched by their own field names.
  if (state.pending_rows) state.file_columns = columns;
  return {};
}

// Holds the row while its table is pending, otherwise writes it straight away. It never answers
// Stop: cancelling is reported as the error kImportCancelledText.
std::expected<ImportFlow, std::string> Importer::push_row(std::optional<std::string_view> table,
                                                          ImportRow& row, std::uint64_t position) {
  if (progress && progress->cancelled.load(std::memory_order_relaxed))
    return std::unexpected(std::string(kImportCancelledText));
  auto index = resolve_import_table(*this, table);
  if (!index) return std::unexpected(index.error());
  ImportTableState& state = tables[*index];
  if (state.pending_rows) {
    // The size is taken before the row is moved into pending_rows, which leaves nothing to
    // measure.
    std::size_t bytes = 0;
    for (const ImportField& f : row) bytes += f.name.size() + f.value.text.size();
    state.pending_rows->emplace_back(std::move(row), position);
    pending_bytes += bytes;
    // The row that reaches the count triggers creation and is written with the others; the next
    // row finds pending_rows reset and goes directly to write_import_row.
    if (state.pending_rows->size() == kImportInferenceRows) {
      if (auto ok = create_pending_table(*this, *index); !ok) return std::unexpected(ok.error());
    }
    // Rows held for the inference stay within a record's limit in all: past it every pending
    // table is created from the rows it has.
    if (pending_bytes > options.limits.record) {
      for (std::size_t i = 0; i < tables.size(); ++i) {
        if (auto ok = create_pending_table(*this, i); !ok) return std::unexpected(ok.error());
      }
      pending_bytes = 0;
    }
    return ImportFlow::Continue;
  }
  if (auto ok = write_import_row(*this, *index, row, position); !ok)
    return std::unexpected(ok.error());
  return ImportFlow::Continue;
}

// Returns none for a table the import creates, even once it exists, so the reader keeps its own
// names. When this is the first call to resolve the table, it carries the side effects of
// resolving, including the truncation.
std::expected<std::optional<std::vector<std::string>>, std::string> Importer::target_columns(
    std::optional<std::string_view> table) {
  auto index = resolve_import_table(*this, table);
  if (!index) return std::unexpected(index.error());
  const ImportTableState& state = tables[*index];
  if (state.created) return std::optional<std::vector<std::string>>();
  return std::optional<std::vector<std::string>>(state.columns);
}

}  // namespace tavoln::db
