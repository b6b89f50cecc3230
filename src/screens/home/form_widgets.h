// The connection form's small painted controls: the engine card and badge, pill options (TLS
// modes, SSH authentication, category chips), switch and checkbox rows, colour swatches and
// the bordered card that groups a section. Each is a Tab stop in the kit's keyboard mode,
// draws from the current palette at paint time and reports clicks. UI thread only.
#pragma once

#include <QWidget>

#include "components/ui/builders.h"
#include "components/ui/icons.h"
#include "screens/home/connection_form.h"

namespace tavoln::ui {

class CheckBox;
class Switch;

class EngineCard : public ClickableWidget {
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

class Pill : public ClickableWidget {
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

// The kit's switch ("-switch") or check box ("-box") with its label; the whole row flips it.
class ToggleRow : public ClickableWidget {
  Q_OBJECT
 public:
  enum class Look { Switch, Checkbox };
  ToggleRow(const QString& id, Look look, const QString& label, QWidget* hint = nullptr,
            QWidget* parent = nullptr);
  void set_on(bool on);
  bool on() const { return on_; }
  QWidget* control() const { return control_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* control_;
  Switch* switch_ = nullptr;
  CheckBox* box_ = nullptr;
  bool on_ = false;
};

class ColorSwatch : public ClickableWidget {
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
