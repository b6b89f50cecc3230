// CopyProgressView: the notice a long copy shows at the foot of the grid while its text is
// built on the pool ("Copiando 1000000 linhas… 42%") with its "Cancelar" button. DataGrid owns
// it (data_grid_copy.cpp) and places it over its cells. UI thread only.
#pragma once

#include <functional>

#include <QString>

#include "components/ui/foot_notice.h"

class QLabel;

namespace tavoln::ui {

class Button;

class CopyProgressView : public FootNotice {
  Q_OBJECT
 public:
  CopyProgressView(QWidget* parent, std::function<void()> cancel);

  void set_text(const QString& text);
  QString text() const;
  Button* cancel_button() const { return cancel_; }
  // Centred at the foot of the parent.
  void place() { place_at_foot(); }

 private:
  QLabel* label_ = nullptr;
  Button* cancel_ = nullptr;
};

}  // namespace tavoln::ui
