// The compare tab's drawing pieces.
#include "screens/compare_view/compare_parts.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "components/ui/builders.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "db/base/overloaded.h"
#include "db/compare/report.h"

namespace tavoln::ui {

namespace {

// Turns the outcome of a comparison into widgets, top to bottom, for one column layout.
// outcome_widgets picks the drawing by the kind of outcome and puts it together from notes, titled
// sections and a row of summary chips, whose figures come from summary_items. FramedBox and Dot
// paint themselves and look up their theme colour at each paint, so a repaint is enough to follow
// a palette change. No state is kept between calls. The builders return widgets without a parent,
// so the caller has to put them in a layout or they leak.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
  return out;
}

// A filled circle of a fixed size. It stores the role rather than a resolved colour, so the colour
// is looked up again on each paint.
class Dot : public QWidget {
 public:
  Dot(ThemeRole role, int size) : role_(role) { setFixedSize(size, size); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color(role_));
    p.drawEllipse(rect());
  }

 private:
  ThemeRole role_;
};

// One chip reads left to right as dot, count, label. The dot alone carries the item's colour; the
// count and the label keep the normal text roles.
QWidget* summary_chip(const SummaryItem& item) {
  auto* chip = new FramedBox(ThemeRole::Surface, 6, false);
  chip->setObjectName("summary-chip");
  auto* row = new QHBoxLayout(chip);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(6);
  row->addWidget(new Dot(item.colour, 8));
  row->addWidget(
      new ThemedLabel(qs(format_thousands(item.count)), ThemeRole::Text, 13, QFont::DemiBold));
  row->addWidget(new ThemedLabel(qs(item.label), ThemeRole::SecondaryText, 12));
  return chip;
}

}  // namespace

void FramedBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The 1 px pen is centred on the path, so the rectangle is pulled in by half a pixel. In a box
  // 100 px wide the left edge runs at 0.5 and its stroke covers exactly pixel 0; without the inset
  // half the border would be clipped and the rest blurred by antialiasing.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (bottom_only_) {
    // The bottom-only form fills the full rectangle and ignores the radius. Its line sits half a
    // pixel above the lower edge: with a height of 40 it is drawn at 39.5 and fills pixel row 39.
    p.fillRect(rect(), color(fill_));
    p.setPen(color(ThemeRole::Border));
    p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    return;
  }
  QPainterPath path;
  path.addRoundedRect(r, radius_, radius_);
  p.fillPath(path, color(fill_));
  p.setPen(color(ThemeRole::Border));
  p.drawPath(path);
}

// The order is fixed: equal, changed, only in source, only in target. Items with a zero count are
// kept, so a summary has four chips whatever the result. A one-table outcome returns an empty
// list.
std::vector<SummaryItem> summary_items(const db::CompareOutcome& outcome) {
  auto four = [](std::uint64_t e, std::uint64_t c, std::uint64_t s, std::uint64_t t) {
    return std::vector<SummaryItem>{{"iguais", e, ThemeRole::Success},
                                    {"diferentes", c, ThemeRole::Warning},
                                    {"só na origem", s, ThemeRole::Danger},
                                    {"só no destino", t, ThemeRole::Accent}};
  };
  return std::visit(
      db::Overloaded{[&](const db::compare_outcome::Database& d) {
                       // A structure diff carries its full lists, so their sizes serve as the
                       // counts.
                       return four(d.diff.equal_count, d.diff.changed.size(),
                                   d.diff.only_in_source.size(), d.diff.only_in_target.size());
                     },
                     [](const db::compare_outcome::Table&) { return std::vector<SummaryItem>{}; },
                     [&](const db::compare_outcome::Data& d) {
                       // The data diff brings its own counters. The row lists must not be measured
                       // here, since they can hold fewer rows than were counted.
                       return four(d.diff.equal_count, d.diff.changed_count,
                                   d.diff.only_in_source_count, d.diff.only_in_target_count);
                     }},
      outcome);
}

std::string data_section_title(const std::string& prefix, std::uint64_t count) {
  std::string out = prefix + " (" + format_thousands(count) + ")";
  // The suffix depends on the total alone, not on the length of the list shown below. A count
  // equal to the limit gets no suffix; one more row adds it.
  if (count > db::kCompareListLimit) out += " · mostrando " + std::to_string(db::kCompareListLimit);
  return out;
}

QWidget* compare_mono_line(const std::string& text) {
  auto* l = new ThemedLabel(qs(text), ThemeRole::Text, 12);
  QFont f(mono_font_family());
  f.setPixelSize(12);
  l->setFont(f);
  l->setObjectName("compare-line");
  l->setContentsMargins(12, 3, 12, 3);
  // Lets the user select a line with the mouse and copy a single key or value from it.
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

QWidget* compare_note(const std::string& text) {
  auto* l = new ThemedLabel(qs(text), ThemeRole::SecondaryText, 12);
  l->setObjectName("compare-note");
  l->setWordWrap(true);
  return l;
}

// A title bar with a line under it, then one monospace line per entry, in the order given. An
// empty list would still draw the bar over a blank strip, so the callers in outcome_widgets check
// for emptiness before they call.
QWidget* compare_section(const std::string& title, const std::vector<std::string>& lines) {
  auto* box = new FramedBox(ThemeRole::Surface, 8, false);
  box->setObjectName("compare-section");
  auto* col = new QVBoxLayout(box);
  // The 1 px margin keeps the title bar, which paints its own background, from covering the border
  // the outer box draws.
  col->setContentsMargins(1, 1, 1, 1);
  col->setSpacing(0);
  auto* bar = new FramedBox(ThemeRole::Surface, 0, true);
  auto* bar_row = new QHBoxLayout(bar);
  bar_row->setContentsMargins(12, 8, 12, 8);
  auto* t = new ThemedLabel(qs(title), ThemeRole::Text, 13, QFont::DemiBold);
  t->setObjectName("compare-section-title");
  bar_row->addWidget(t);
  col->addWidget(bar);
  auto* body = new QWidget;
  auto* lines_col = new QVBoxLayout(body);
  lines_col->setContentsMargins(0, 4, 0, 4);
  lines_col->setSpacing(0);
  for (const auto& l : lines) lines_col->addWidget(compare_mono_line(l));
  col->addWidget(body);
  return box;
}

QWidget* compare_summary(const std::vector<SummaryItem>& items) {
  auto* w = new QWidget;
  w->setObjectName("compare-summary");
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  for (const auto& i : items) row->addWidget(summary_chip(i));
  // Takes the spare width so that the chips stay at their natural size on the left.
  row->addStretch(1);
  return w;
}

// The order of the returned vector is the drawing order. The lambdas capture the whole outcome
// besides their own alternative, because summary_items takes the variant and not the diff inside
// it.
std::vector<QWidget*> outcome_widgets(const db::CompareOutcome& outcome) {
  std::vector<QWidget*> out;
  std::visit(
      db::Overloaded{
          [&](const db::compare_outcome::Database& d) {
            const db::SchemaDiff& s = d.diff;
            out.push_back(compare_summary(summary_items(outcome)));
            // Equality is judged by the three difference lists being empty; equal_count plays no
            // part. The chips are pushed before this test, so they also appear above the note.
            if (s.changed.empty() && s.only_in_source.empty() && s.only_in_target.empty()) {
              out.push_back(compare_note("Os dois bancos têm a mesma estrutura."));
              return;
            }
            if (!s.only_in_source.empty())
              out.push_back(compare_section("Só na origem", s.only_in_source));
            if (!s.only_in_target.empty())
              out.push_back(compare_section("Só no destino", s.only_in_target));
            // Each changed table gets a section of its own, titled with the table's name and
            // placed after the two one-sided lists.
            for (const auto& t : s.changed) out.push_back(compare_section(t.table, t.differences));
          },
          [&](const db::compare_outcome::Table& t) {
            out.push_back(compare_note(
                fmt::format("{} (origem) x {} (destino)", t.source_table, t.target_table)));
            if (t.differences.empty()) {
              out.push_back(compare_note("As duas tabelas têm a mesma estrutura."));
              return;
            }
            const std::size_t n = t.differences.size();
            // The plural ending follows the count: 1 gives "1 diferença", 3 gives "3 diferenças".
            // Zero has already returned above with a note.
            out.push_back(compare_section(fmt::format("{} diferença{}", n, n == 1 ? "" : "s"),
                                          t.differences));
          },
          [&](const db::compare_outcome::Data& d) {
            const db::DataDiff& diff = d.diff;
            // Names both tables and the columns that paired the rows, since the keys in the
            // sections below can only be read with those columns in mind.
            out.push_back(compare_note(
                fmt::format("{} (origem) x {} (destino) · linhas casadas por {}", d.source_table,
                            d.target_table, joined(diff.key_columns))));
            out.push_back(compare_summary(summary_items(outcome)));
            if (diff.key_columns.size() == diff.compared_columns.size() &&
                diff.key_columns.size() >= 2)
              out.push_back(compare_note(
                  "A tabela não tem chave primária: as linhas foram casadas por todas as colunas, "
                  "então só aparecem as que existem de um lado e não do outro."));
            if (!diff.one_side_columns.empty())
              out.push_back(
                  compare_note("Colunas que só existem de um lado (fora da comparação): " +
                               joined(diff.one_side_columns)));
            if (!diff.size_only_columns.empty())
              out.push_back(compare_note(
                  "Colunas binárias comparadas só pelo tamanho (conteúdos diferentes com o mesmo "
                  "tamanho passam como iguais): " +
                  joined(diff.size_only_columns)));
            if (!diff.changed_rows.empty()) {
              std::vector<std::string> lines;
              // One line per changed row: the key, three spaces, then the differing cells
              // separated by " · ". Two cells give "key   a · b".
              for (const auto& r : diff.changed_rows) {
                std::string cells;
                for (std::size_t i = 0; i < r.cells.size(); ++i)
                  cells += (i ? " · " : "") + db::cell_diff_text(r.cells[i]);
                lines.push_back(db::key_display_text(r.key) + "   " + cells);
              }
              out.push_back(
                  compare_section(data_section_title("Diferentes", diff.changed_count), lines));
            }
            // Rows found on one side only are shown by their key, as there is no counterpart to
            // set their other cells against.
            auto keys = [](const std::vector<std::vector<db::CellValue>>& rows) {
              std::vector<std::string> lines;
              for (const auto& k : rows) lines.push_back(db::key_display_text(k));
              return lines;
            };
            if (!diff.only_in_source_rows.empty())
              out.push_back(
                  compare_section(data_section_title("Só na origem", diff.only_in_source_count),
                                  keys(diff.only_in_source_rows)));
            if (!diff.only_in_target_rows.empty())
              out.push_back(
                  compare_section(data_section_title("Só no destino", diff.only_in_target_count),
                                  keys(diff.only_in_target_rows)));
          }},
      outcome);
  return out;
}

}  // namespace tavoln::ui
