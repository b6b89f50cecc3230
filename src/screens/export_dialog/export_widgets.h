// The export dialog's own painted pieces: a one-line text cut with "…" whose text changes,
// the format card, the icon disc, the framed panel, and the progress and result views of a
// run. Each draws from the current palette at paint time. UI thread only.
#pragma once

#include <functional>

#include <QWidget>

#include "components/ui/builders.h"
#include "components/ui/icons.h"
#include "components/ui/palette.h"
#include "db/export/options.h"
#include "screens/export_dialog/export_plan.h"

class QLabel;

namespace tavoln::ui {

// One line cut at its end with "…" when it does not fit; may shrink to zero width.
class ExportLine : public QWidget {
  Q_OBJECT
 public:
  ExportLine(const QString& text, ThemeRole role, const QFont& font, QWidget* parent = nullptr);
  void set_text(const QString& text);
  const QString& text() const { return text_; }
  // The text does not fit and is drawn cut.
  bool elided() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  ThemeRole role_;
};

// One of the four format cards; a click picks its format.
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

// A round disc on a tint holding an icon.
class ExportDisc : public QWidget {
  Q_OBJECT
 public:
  ExportDisc(int size, Icon icon, int icon_size, ThemeRole fill, ThemeRole tint,
             QWidget* parent = nullptr);
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
  Icon icon_;
  int icon_size_;
  ThemeRole fill_, tint_;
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

// The 6 px track with its accent fill.
class ExportProgressTrack : public QWidget {
  Q_OBJECT
 public:
  explicit ExportProgressTrack(QWidget* parent = nullptr);
  void set_fraction(float fraction);
  float fraction() const { return fraction_; }
  // The fill's width in the track now.
  int fill_width() const;
  QSize sizeHint() const override { return {100, 6}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  float fraction_ = 0;
};

// The body while an export runs: table line, position, track, file name and row counts.
class ExportProgressView : public QWidget {
  Q_OBJECT
 public:
  explicit ExportProgressView(QWidget* parent = nullptr);
  void set_texts(const ExportProgressTexts& texts);
  ExportLine* table_line() const { return table_; }
  QLabel* position() const { return position_; }
  ExportProgressTrack* track() const { return track_; }
  QLabel* file_name() const { return file_; }
  QLabel* rows() const { return rows_; }

 private:
  ExportLine* table_;
  QLabel* position_;
  ExportProgressTrack* track_;
  QLabel* file_;
  QLabel* rows_;
};

// The body after a success: the check disc, the title, the summary and the files.
QWidget* export_result_view(const db::ExportSummary& summary);

}  // namespace tavoln::ui
