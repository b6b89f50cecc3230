// Small painted pieces of the Redis screen: the type filter chips, the pane tabs (both Tab
// stops in the kit's keyboard mode) and the status bar. Built by RedisScreen. UI thread only.
#pragma once

#include <optional>
#include <string>

#include <QWidget>

#include "components/ui/builders.h"
#include "components/ui/icons.h"

namespace tavoln::ui {

class Button;

// A type filter chip: 22 px high, fully rounded, 10.5 px label.
class TypeChip : public ClickableWidget {
  Q_OBJECT
 public:
  TypeChip(int index, const QString& label, QWidget* parent = nullptr);
  void set_selected(bool selected);
  bool selected() const { return selected_; }
  QString label() const { return label_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  bool selected_ = false;
};

// One pane tab of the pane bar: icon and label, a 2 px accent line when selected.
class PaneTab : public ClickableWidget {
  Q_OBJECT
 public:
  PaneTab(const QString& id, const QString& label, Icon icon, QWidget* parent = nullptr);
  void set_selected(bool selected);
  bool selected() const { return selected_; }
  QString label() const { return label_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  Icon icon_;
  bool selected_ = false;
};

// The bottom bar: connection dot and text, the key count, the cluster warning on the left;
// the target and server on the right, one line cut with an ellipsis.
// The mark of a session that preferred TLS and runs without it (status bar, header tooltip).
inline constexpr const char* kRedisNoTlsText = "Sem TLS: o servidor não aceitou TLS";

class RedisStatusBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 26;
  explicit RedisStatusBar(QWidget* parent = nullptr);
  // `without_tls`: TLS was preferred and the server did not take it.
  void set_state(bool connected, const std::string& key_text, bool cluster,
                 const std::string& server_text, bool without_tls = false);
  QString connection_text() const;
  QString key_text() const { return key_text_; }
  QString server_text() const { return server_text_; }
  // The right text as drawn (elided to its room).
  QString shown_server_text() const;
  bool connected() const { return connected_; }
  bool without_tls() const { return without_tls_; }
  QWidget* cluster_warning() const { return cluster_; }
  // Where the left group ends.
  int left_group_right() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place_cluster();
  QRect server_box() const;
  bool connected_ = true;
  bool without_tls_ = false;
  QString key_text_;
  QString server_text_;
  QWidget* cluster_;
};

}  // namespace tavoln::ui
