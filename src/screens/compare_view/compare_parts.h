// The pieces the compare tab's body is drawn with: framed sections, summary chips, notes and
// monospace lines, and the whole drawing of an outcome. Built by CompareView on every change
// of the outcome. UI thread only (data_section_title is pure).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QWidget>

#include "components/ui/palette.h"
#include "db/compare/run.h"

namespace tavoln::ui {

// A box filled with `fill`, with a 1 px border in `border` (all round, or at the bottom only).
class FramedBox : public QWidget {
 public:
  FramedBox(ThemeRole fill, qreal radius, bool bottom_only, QWidget* parent = nullptr)
      : QWidget(parent), fill_(fill), radius_(radius), bottom_only_(bottom_only) {}

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeRole fill_;
  qreal radius_;
  bool bottom_only_;
};

struct SummaryItem {
  std::string label;
  std::uint64_t count = 0;
  ThemeRole colour;
};

// The four chips of an outcome with a summary; none for a one-table structure outcome.
std::vector<SummaryItem> summary_items(const db::CompareOutcome& outcome);

// "{count}{suffix}" of a data section: the count with thousands separators, and
// " · mostrando 200" when more rows exist than are listed.
std::string data_section_title(const std::string& prefix, std::uint64_t count);

QWidget* compare_mono_line(const std::string& text);
QWidget* compare_note(const std::string& text);
QWidget* compare_section(const std::string& title, const std::vector<std::string>& lines);
QWidget* compare_summary(const std::vector<SummaryItem>& items);

// The outcome's children, in drawing order, for the body's column.
std::vector<QWidget*> outcome_widgets(const db::CompareOutcome& outcome);

}  // namespace tavoln::ui
