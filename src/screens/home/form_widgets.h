// The connection form's small painted controls: the engine card and badge, pill options (TLS
// modes, SSH authentication, category chips), switch and checkbox rows, colour swatches,
// the bordered card that groups a section, and a layout that wraps its items into rows.
// Each draws from the current palette at paint time and reports clicks. UI thread only.
#pragma once

#include <functional>
#include <vector>

#include <QLayout>
#include <QWidget>

#include "components/ui/builders.h"
#include "components/ui/icons.h"
#include "screens/home/connection_form.h"

namespace tavoln::ui {

// Lays its items left to right and wraps them into as many rows as the width needs.
class FlowLayout : public QLayout {
 public:
  FlowLayout(QWidget* parent, int spacing);
  ~FlowLayout() override;
  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;
  std::vector<QLayoutItem*> items_;
  int spacing_;
};

// A kit clickable widget that runs a handler on a left click, and on Space or Enter while it
// has the keyboard focus (a Tab stop, drawn with a focus mark by each control).
class Clickable : public ClickableWidget {
  Q_OBJECT
 public:
  explicit Clickable(const QString& id, QWidget* parent = nullptr);
  void on_click(std::function<void()> handler) { handler_ = std::move(handler); }
  void click();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // The focus mark around `box` while the widget has the focus.
  void paint_focus_mark(QPainter& p, const QRectF& box, qreal radius) const;

 private:
  std::function<void()> handler_;
};

class EngineCard : public Clickable {
  Q_OBJECT
 public:
  explicit EngineCard(FormKind kind, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {140, 96}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  FormKind kind_;
};

// The engine's pill beside the form's title.
class EngineBadge : public QWidget {
  Q_OBJECT
 public:
  explicit EngineBadge(QWidget* parent = nullptr);
  void set_kind(FormKind kind);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  FormKind kind_ = FormKind::Sqlite;
};

class Pill : public Clickable {
  Q_OBJECT
 public:
  Pill(const QString& id, const QString& label, QWidget* parent = nullptr);
  void set_selected(bool selected);
  bool selected() const { return selected_; }
  QString label() const { return label_; }
  void set_label(const QString& label);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  bool selected_ = false;
};

// A switch ("-switch") or a check box ("-box") with its label; the whole row flips it.
class ToggleRow : public Clickable {
  Q_OBJECT
 public:
  enum class Look { Switch, Checkbox };
  ToggleRow(const QString& id, Look look, const QString& label, QWidget* hint = nullptr,
            QWidget* parent = nullptr);
  void set_on(bool on);
  bool on() const { return on_; }
  QWidget* control() const { return control_; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QWidget* control_;
  bool on_ = false;
};

class ColorSwatch : public Clickable {
  Q_OBJECT
 public:
  explicit ColorSwatch(ConnectionColor color, QWidget* parent = nullptr);
  void set_state(bool selected, FormKind engine);
  bool selected() const { return selected_; }
  ConnectionColor color_index() const { return color_; }
  QSize sizeHint() const override { return {24, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ConnectionColor color_;
  FormKind engine_ = FormKind::Sqlite;
  bool selected_ = false;
};

// The bordered panel of a form section; its layout is the caller's.
class FormCard : public QWidget {
  Q_OBJECT
 public:
  explicit FormCard(const QString& id, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// "SQLite", "PostgreSQL", "MySQL", "Redis".
QString engine_name(FormKind kind);

}  // namespace tavoln::ui
