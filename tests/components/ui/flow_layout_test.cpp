// The kit's wrapping layout: items at their size hints, left to right, wrapped onto further
// lines `spacing` apart; its height for a width, its hints, hidden items taking no room and an
// item wider than the line narrowed to it.
#include "components/ui/flow_layout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

#include "components/kit_fixture.h"

namespace tavoln::ui {
namespace {

using test::KitTest;

class Fixed : public QWidget {
 public:
  Fixed(int w, int h) : hint_(w, h) {}
  QSize sizeHint() const override { return hint_; }

 private:
  QSize hint_;
};

struct Flow {
  QWidget* holder;
  FlowLayout* layout;
  std::vector<QWidget*> items;
};

Flow make_flow(QWidget* parent, int spacing, std::initializer_list<QSize> hints) {
  Flow f{new QWidget(parent), nullptr, {}};
  f.layout = new FlowLayout(f.holder, spacing);
  for (QSize s : hints) {
    auto* w = new Fixed(s.width(), s.height());
    f.layout->addWidget(w);
    f.items.push_back(w);
  }
  return f;
}

TEST_F(KitTest, FlowLayoutWrapsItemsOntoLines) {
  Flow f = make_flow(window_.get(), 6, {{50, 20}, {40, 24}, {60, 20}, {30, 20}});
  struct Case {
    int width;
    std::vector<QPoint> at;
    int height;
  } cases[] = {
      // All on one line: 50 + 6 + 40 + 6 + 60 + 6 + 30.
      {198, {{0, 0}, {56, 0}, {102, 0}, {168, 0}}, 24},
      // The last one wraps; the first line is as tall as its tallest item.
      {197, {{0, 0}, {56, 0}, {102, 0}, {0, 30}}, 50},
      {100, {{0, 0}, {56, 0}, {0, 30}, {66, 30}}, 50},
      // Too narrow for any two: one item a line.
      {10, {{0, 0}, {0, 26}, {0, 56}, {0, 82}}, 102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(f.layout->heightForWidth(c.width), c.height);
    f.holder->setGeometry(0, 0, c.width, c.height);
    f.layout->setGeometry(QRect(0, 0, c.width, c.height));
    for (std::size_t i = 0; i < f.items.size(); ++i) EXPECT_EQ(f.items[i]->pos(), c.at[i]) << i;
  }
}

TEST_F(KitTest, FlowLayoutHintsMarginsAndHiddenItems) {
  Flow f = make_flow(window_.get(), 4, {{50, 20}, {200, 22}, {30, 20}});
  EXPECT_TRUE(f.layout->hasHeightForWidth());
  EXPECT_EQ(f.layout->sizeHint(), QSize(50 + 4 + 200 + 4 + 30, 22));
  // The widest item, but never more than the narrowest a flow asks for.
  EXPECT_EQ(f.layout->minimumSize().width(), kFlowNarrowest);
  f.items[1]->hide();
  EXPECT_EQ(f.layout->sizeHint(), QSize(50 + 4 + 30, 20));
  EXPECT_EQ(f.layout->minimumSize().width(), 50);
  EXPECT_EQ(f.layout->heightForWidth(84), 20);
  f.items[1]->show();
  f.layout->setContentsMargins(5, 7, 5, 3);
  EXPECT_EQ(f.layout->heightForWidth(10 + 84), 7 + 20 + 4 + 22 + 4 + 20 + 3);
  EXPECT_EQ(f.layout->sizeHint(), QSize(10 + 50 + 4 + 200 + 4 + 30, 7 + 22 + 3));
}

TEST_F(KitTest, FlowLayoutNarrowsAnItemWiderThanTheLine) {
  Flow f = make_flow(window_.get(), 6, {{300, 20}, {40, 20}});
  f.layout->setGeometry(QRect(0, 0, 120, f.layout->heightForWidth(120)));
  EXPECT_EQ(f.items[0]->geometry(), QRect(0, 0, 120, 20));
  EXPECT_EQ(f.items[1]->geometry(), QRect(0, 26, 40, 20));
}

TEST_F(KitTest, FlowLayoutGivesItsParentLayoutTheHeightForItsWidth) {
  auto* column = new QWidget(window_.get());
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  Flow f = make_flow(nullptr, 6, {{50, 20}, {50, 20}, {50, 20}});
  col->addWidget(f.holder);
  col->addStretch(1);
  column->resize(110, 300);
  window_->show();
  QApplication::processEvents();
  EXPECT_EQ(f.holder->height(), 20 + 6 + 20);
  EXPECT_EQ(f.items[2]->pos(), QPoint(0, 26));
  column->resize(200, 300);
  QApplication::processEvents();
  EXPECT_EQ(f.holder->height(), 20);
  EXPECT_EQ(f.items[2]->pos(), QPoint(112, 0));
}

}  // namespace
}  // namespace tavoln::ui
