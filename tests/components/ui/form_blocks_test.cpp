// The users tabs' check row and section card: one click runs the handler once, a disabled row
// takes none, and their pictures in both themes.
#include "components/ui/form_blocks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include "components/kit_fixture.h"
#include "components/ui/style.h"
#include "support/shown.h"

namespace tavoln::ui {
namespace {

using test::KitTest;

// childAt gives the deepest visible child under the point, or null where the bare root lies there,
// so the press goes to the widget a real pointer would find. mapFrom turns the point into that
// widget's own coordinates, which mouseClick expects.
void click_at(QWidget* root, QPoint at) {
  QWidget* target = root->childAt(at);
  if (!target) target = root;
  QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(root, at));
}

TEST_F(KitTest, CheckRowRunsItsHandlerOnceWhereverClickedAndNeverWhenDisabled) {
  struct Case {
    bool enabled;
    int expected;
  } cases[] = {{true, 1}, {false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enabled ? "enabled" : "disabled");
    int runs = 0;
    CheckRow* row = check_row(QStringLiteral("drop-cascade"), false, c.enabled,
                              QStringLiteral("Também transferir"),
                              QStringLiteral("Uma dica que explica"), [&] { ++runs; });
    // The row is built without a parent and sits in no layout, so the test gives it both its
    // parent and its geometry before the window is shown.
    row->setParent(window_.get());
    row->setGeometry(10, 10, 360, row->sizeHint().height());
    ASSERT_TRUE(tavoln::test::show_exposed(window_.get()));
    EXPECT_EQ(row->box()->objectName(), QStringLiteral("drop-cascade-box"));
    EXPECT_EQ(row->box()->size(), QSize(16, 16));
    EXPECT_EQ(row->cursor().shape(), c.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The centre of the 16 px box, a point near the top at x 60, one 4 px above the bottom edge,
    // and one 10 px short of the right edge of the 360 px row.
    const QPoint spots[] = {row->box()->mapTo(row, QPoint(8, 8)), QPoint(60, 8),
                            QPoint(60, row->height() - 4), QPoint(350, 8)};
    for (QPoint at : spots) {
      // Counted afresh for each spot: an enabled row must give exactly 1, so a click handled by
      // both a child and the row would show as 2.
      runs = 0;
      click_at(row, at);
      EXPECT_EQ(runs, c.expected) << at.x() << "," << at.y();
    }
    // The keyboard alone: focus by Tab, then Space and Enter.
    EXPECT_EQ(row->focusPolicy(), c.enabled ? Qt::StrongFocus : Qt::NoFocus);
    runs = 0;
    QTest::keyClick(row, Qt::Key_Space);
    QTest::keyClick(row, Qt::Key_Return);
    // The count is not reset between the two keys, so an enabled row reaches 2 and a disabled one
    // stays at 0.
    EXPECT_EQ(runs, 2 * c.expected);
    // The handler refers to this pass's runs, so the row has to go before that variable does.
    delete row;
  }
}

TEST_F(KitTest, CheckRowWithoutHintHasOneLine) {
  CheckRow* row = check_row(QStringLiteral("attr-createdb"), true, true,
                            QStringLiteral("Pode criar bancos de dados"), {}, [] {});
  // Without hint text there is no hint label at all, so callers of hint() must expect null.
  EXPECT_EQ(row->hint(), nullptr);
  EXPECT_TRUE(row->checked());
  // This row was never given a parent, so the test frees it itself.
  delete row;
}

TEST_F(KitTest, CheckRowsAndCardPicture) {
  SectionCard* card = section_card(QStringLiteral("Atributos"));
  card->setParent(window_.get());
  CheckRow* on = check_row(QStringLiteral("on"), true, true, QStringLiteral("Superusuário"),
                           QStringLiteral("Acesso irrestrito ao sistema."), [] {});
  CheckRow* off = check_row(QStringLiteral("off"), false, true,
                            QStringLiteral("Pode criar bancos de dados"), {}, [] {});
  CheckRow* dead = check_row(QStringLiteral("dead"), true, false,
                             QStringLiteral("Herda as permissões dos grupos"), {}, [] {});
  card->add(on);
  card->add(off);
  card->add(dead);
  // Sized after the three rows are added, so that the height hint takes them all in.
  card->setGeometry(0, 0, 340, card->sizeHint().height());
  ASSERT_TRUE(tavoln::test::show_exposed(window_.get()));
  EXPECT_EQ(card->title_label()->text(), QStringLiteral("Atributos"));
  EXPECT_EQ(card->body()->contentsMargins(), QMargins(16, 16, 16, 16));
  EXPECT_EQ(card->body()->spacing(), 12);
  snapshot(card, "form-blocks", [&](const QImage& image) {
    expect_labels_whole(card);
    expect_children_inside(card);
    EXPECT_TRUE(same_colour(pixel(image, card, on->box(), QPoint(3, 3)), role(ThemeRole::Accent)));
    EXPECT_TRUE(
        same_colour(pixel(image, card, off->box(), QPoint(8, 8)), role(ThemeRole::SunkenSurface)));
    // The card's own fill between its rows.
    EXPECT_TRUE(same_colour(pixel(image, card, card, QPoint(card->width() - 6, card->height() / 2)),
                            role(ThemeRole::RaisedSurface)));
    // A disabled box is drawn faint: its accent fill blends into the card.
    const QColor faint = pixel(image, card, dead->box(), QPoint(3, 3));
    // This check alone would pass for any other colour; the next one pins the fill to the accent
    // mixed with the card's surface at 0.4.
    EXPECT_FALSE(same_colour(faint, role(ThemeRole::Accent), 10));
    EXPECT_TRUE(
        same_colour(faint, blend(role(ThemeRole::Accent), role(ThemeRole::RaisedSurface), 0.4), 6));
  });
}

TEST_F(KitTest, SecretOnTheClipboardIsMarkedAndClearedOnlyWhileStillThere) {
  const QString secret = QStringLiteral("k7#Qm2vX9pR4wT8zN3bY");
  struct Case {
    const char* what;
    QString copied_since;  // empty: nothing copied after the secret
    QString left;
  } cases[] = {
      {"still the secret", {}, {}},
      {"the user copied something else", QStringLiteral("SELECT 1"), QStringLiteral("SELECT 1")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    copy_secret_to_clipboard(secret);
    // The clipboard owns this object and may free it when its content changes, so it is read
    // before anything else is copied.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), secret);
    // Clipboard managers that know this format, such as KDE's, keep content marked "secret" out of
    // their history.
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    if (!c.copied_since.isEmpty()) QApplication::clipboard()->setText(c.copied_since);
    // The secret is passed again to tell whether the clipboard still holds it: untouched, it is
    // emptied, while a later "SELECT 1" survives.
    clear_secret_from_clipboard(secret);
    EXPECT_EQ(QApplication::clipboard()->text(), c.left);
  }
}

}  // namespace
}  // namespace tavoln::ui
