// The export dialog's own painted pieces: the format card, the framed panel, and the
// progress and result views of a run. Each draws from the current palette at paint time. UI thread
// only.
#pragma once

#include <functional>

#include <QWidget>

#include "components/ui/builders.h"
#include "components/ui/dialog_blocks.h"
#include "components/ui/icons.h"
#include "components/ui/palette.h"
#include "db/export/options.h"
#include "screens/export_dialog/export_plan.h"

class QLabel;

namespace tavoln::ui {

// One of the four format cards; a click picks its format, and so do Space and Enter on the
// focused card.
class FormatCard : public ClickableWidget {
  Q_OBJECT
 public:
  FormatCard(const ExportFormatTexts& texts, bool current, QWidget* parent = nullptr);
  bool current() const { return current_; }
  QSize sizeHint() const override { return {100, 46}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString card_, extension_;
  bool current_;
};

// A rounded box with a 1 px border in `border` on `fill`.
class FramedPanel : public QWidget {
  Q_OBJECT
 public:
  FramedPanel(ThemeRole fill, ThemeRole border, qreal radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeRole fill_, border_;
  qreal radius_;
};

// The body while an export runs: table line, position, track, file name and row counts.
class ExportProgressView : public QWidget {
  Q_OBJECT
 public:
  explicit ExportProgressView(QWidget* parent = nullptr);
  void set_texts(const ExportProgressTexts& texts);
  ElidedText* table_line() const { return table_; }
  QLabel* position() const { return position_; }
  ProgressTrack* track() const { return track_; }
  QLabel* file_name() const { return file_; }
  QLabel* rows() const { return rows_; }

 private:
  ElidedText* table_;
  QLabel* position_;
  ProgressTrack* track_;
  QLabel* file_;
  QLabel* rows_;
};

// The body after a success: the check disc, the title, the summary and the files.
QWidget* export_result_view(const db::ExportSummary& summary);

}  // namespace tavoln::ui
