/*
 * Tests describeWindows(), which turns the shown windows into newline-separated records with
 * tab-separated fields: one record per window, widget, text, tree row or menu item. Each record
 * starts with its kind (window, button, widget, text, item, menuitem), followed by the object name
 * or title and then the texts as the user sees them. Hidden widgets and rows under collapsed
 * branches are left out. Tabs and newlines inside texts become spaces, so every record of a kind
 * keeps the same field count.
 */
#include "platform/appkit/ui_map.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace velmora::appkit {
namespace {

TEST(UiMap, ListsShownWidgetsRowsOfOpenBranchesAndNoHiddenOnes) {
    QWidget window;
    // The tab in the title must come out as a space in the window record.
    window.setWindowTitle(QStringLiteral("Main\tWindow"));
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("List"));
    button->setObjectName(QStringLiteral("listButton"));
    button->setCheckable(true);
    // A checked button reports 1 in the field after its text.
    button->setChecked(true);
    auto* hidden = new QLabel(QStringLiteral("secret"));
    hidden->setObjectName(QStringLiteral("hiddenLabel"));
    auto* tree = new QTreeView;
    tree->setObjectName(QStringLiteral("sidebar"));
    QStandardItemModel model;
    auto* group = new QStandardItem(QStringLiteral("LIBRARY"));
    group->appendRow(new QStandardItem(QStringLiteral("Music\nline")));
    auto* closed = new QStandardItem(QStringLiteral("PLAYLISTS"));
    closed->appendRow(new QStandardItem(QStringLiteral("Road")));
    model.appendRow(group);
    model.appendRow(closed);
    tree->setModel(&model);
    // Only LIBRARY is expanded; PLAYLISTS stays closed, so its child Road must not be listed.
    tree->expand(group->index());
    auto* field = new QLineEdit(QStringLiteral("/tmp/a\tb/"));
    field->setObjectName(QStringLiteral("fileNameEdit"));
    layout->addWidget(button);
    layout->addWidget(field);
    layout->addWidget(hidden);
    layout->addWidget(tree);
    window.resize(300, 300);
    window.show();
    // Hidden after show, so the label is still in the layout but must not appear in the map.
    hidden->hide();

    const QStringList lines = describeWindows().split(QLatin1Char('\n'));
    // Returns the first line with the prefix, or an empty string, which the checks below read as
    // absent.
    auto find = [&](const QString& prefix) {
        for (const QString& line : lines)
            if (line.startsWith(prefix))
                return line;
        return QString();
    };
    // Tabs and newlines in texts would break the fields.
    EXPECT_FALSE(find(QStringLiteral("window\tMain Window\t")).isEmpty());
    EXPECT_FALSE(find(QStringLiteral("button\tlistButton\tList\t1\t")).isEmpty());
    EXPECT_TRUE(find(QStringLiteral("label\thiddenLabel")).isEmpty());
    EXPECT_FALSE(find(QStringLiteral("widget\tfileNameEdit\tQLineEdit\t")).isEmpty());
    EXPECT_EQ(find(QStringLiteral("text\tfileNameEdit\t")),
              QStringLiteral("text\tfileNameEdit\t/tmp/a b/"));
    // The three numbers read 0 0 1 for this child, against 1 0 0 for the second top row, and the
    // text's newline has become a space.
    const QString child = find(QStringLiteral("item\tsidebar\t0\t0\t1\tMusic line\t"));
    ASSERT_FALSE(child.isEmpty());
    // Ten fields in all; a tab left in the text would raise the count.
    EXPECT_EQ(child.split(QLatin1Char('\t')).size(), 10);
    EXPECT_TRUE(find(QStringLiteral("item\tsidebar\t0\t0\t1\tRoad")).isEmpty());
    EXPECT_FALSE(find(QStringLiteral("item\tsidebar\t1\t0\t0\tPLAYLISTS\t")).isEmpty());
}

// A journey reads what the user reads: "&&" is shown as "&", a single '&' marks a mnemonic
// and is not shown.
TEST(UiMap, MenuItemsAndButtonsReadAsShown) {
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Rock && Roll"), &window);
    button->setObjectName(QStringLiteral("genreButton"));
    window.show();
    QMenu menu(QStringLiteral("&Switch Device"));
    menu.addAction(QStringLiteral("R&&B Pod"));
    menu.addAction(QStringLiteral("&Open"));
    // popup() shows the menu, which puts it among the windows described.
    menu.popup(QPoint(0, 0));

    const QString map = describeWindows();
    // Menu items are keyed by the menu title with its mnemonic '&' dropped; the whole map is
    // printed on failure.
    EXPECT_TRUE(map.contains(QStringLiteral("menuitem\tSwitch Device\tR&B Pod\t")))
        << map.toStdString();
    EXPECT_TRUE(map.contains(QStringLiteral("menuitem\tSwitch Device\tOpen\t")))
        << map.toStdString();
    EXPECT_TRUE(map.contains(QStringLiteral("button\tgenreButton\tRock & Roll\t")))
        << map.toStdString();
    menu.close();
}

} // namespace
} // namespace velmora::appkit
