/*
 * When the VELMORA_UI_MAP variable names a file, a timer rewrites that file every 300 ms with a
 * text map of what is on screen. The map covers each visible top-level window and its visible
 * descendants: menu-bar entries, menu items, tabs, buttons, named labels, other named widgets, the
 * contents of named text fields and choices, and the on-screen cells of named item views. Each
 * line begins with a kind, and its fields are separated by tabs. Rectangles end a line as global
 * x, y, then width and height. describeWindows walks the top-level windows, describeWidget
 * recurses through their children, and describeItems walks the views' models. The file is written
 * only when the map's SHA-1 digest changes.
 */
#include "platform/appkit/ui_map.h"

#include "platform/appkit/shown_text.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>

namespace velmora::appkit {
namespace {

// Caps the rows walked per view: a map of a 100,000-row list would cost more than it helps.
constexpr int kMaxRowsPerView = 3000;

// Tabs and line breaks become spaces, so outside text cannot split a field or a line of the map.
QString clean(QString text) {
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

// Only the origin is mapped to screen coordinates; the size stays local. For example, a rect at
// (5,5) sized 20×10 in a widget whose origin is at global (100,200) gives "105 205 20 10".
QString rectFields(const QWidget* widget, const QRect& local) {
    const QPoint origin = widget->mapToGlobal(local.topLeft());
    return QStringLiteral("%1\t%2\t%3\t%4")
        .arg(origin.x())
        .arg(origin.y())
        .arg(local.width())
        .arg(local.height());
}

void describeItems(const QAbstractItemView* view, QStringList& lines) {
    const QAbstractItemModel* model = view->model();
    if (!model)
        return;
    const QWidget* viewport = view->viewport();
    const QRect visible = viewport->rect();
    const auto* tree = qobject_cast<const QTreeView*>(view);
    // This counter is shared by every level of the recursion, so the cap limits the whole tree,
    // not each branch.
    int walked = 0;
    // Depth-first over expanded branches, so a sidebar's children follow their group.
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        const int rows = model->rowCount(parent);
        // The cap counts rows, not cells, and rows scrolled out of view count too. A 5000-row list
        // therefore maps cells from its first 3000 rows only.
        for (int row = 0; row < rows && walked < kMaxRowsPerView; ++row, ++walked) {
            for (int column = 0; column < model->columnCount(parent); ++column) {
                const QModelIndex index = model->index(row, column, parent);
                const QRect rect = view->visualRect(index);
                // Cells with no rectangle, or outside the viewport, are skipped, and the rectangle
                // that is written is clipped to the viewport.
                if (!rect.isValid() || !rect.intersects(visible))
                    continue;
                lines << QStringLiteral("item\t%1\t%2\t%3\t%4\t%5\t%6")
                             .arg(view->objectName())
                             .arg(row)
                             .arg(column)
                             .arg(depth)
                             .arg(clean(index.data(Qt::DisplayRole).toString()))
                             .arg(rectFields(viewport, rect.intersected(visible)));
            }
            const QModelIndex first = model->index(row, 0, parent);
            // Expansion is read from the row's first column, and only tree views descend; other
            // views list only their top-level rows.
            if (tree && tree->isExpanded(first))
                walk(first, depth + 1);
        }
    };
    walk(QModelIndex(), 0);
}

void describeWidget(const QWidget* widget, QStringList& lines) {
    // Returning here also skips the hidden widget's whole subtree.
    if (!widget->isVisible())
        return;
    const QString name = widget->objectName();
    // Each widget matches only the first kind in this chain, but the text-field, choice and view
    // checks below run for it regardless.
    if (const auto* bar = qobject_cast<const QMenuBar*>(widget)) {
        for (QAction* action : bar->actions())
            if (action->isVisible() && !action->text().isEmpty())
                lines << QStringLiteral("menu\t%1\t%2\t%3")
                             .arg(name, clean(shownTitle(action->text())),
                                  rectFields(bar, bar->actionGeometry(action)));
    } else if (const auto* menu = qobject_cast<const QMenu*>(widget)) {
        for (QAction* action : menu->actions())
            if (action->isVisible() && !action->isSeparator())
                lines << QStringLiteral("menuitem\t%1\t%2\t%3")
                             .arg(clean(shownTitle(menu->title())),
                                  clean(shownTitle(action->text())),
                                  rectFields(menu, menu->actionGeometry(action)));
    } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i)
            lines << QStringLiteral("tab\t%1\t%2\t%3\t%4")
                         .arg(name)
                         .arg(i)
                         .arg(clean(shownTitle(tabs->tabText(i))))
                         .arg(rectFields(tabs, tabs->tabRect(i)));
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        lines << QStringLiteral("button\t%1\t%2\t%3\t%4")
                     .arg(name, clean(shownTitle(button->text())),
                          button->isChecked() ? QStringLiteral("1") : QStringLiteral("0"),
                          rectFields(widget, widget->rect()));
    } else if (const auto* label = qobject_cast<const QLabel*>(widget); label && !name.isEmpty()) {
        lines << QStringLiteral("label\t%1\t%2\t%3")
                     .arg(name, clean(label->text()), rectFields(widget, widget->rect()));
    } else if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) {
        lines << QStringLiteral("widget\t%1\t%2\t%3")
                     .arg(name, QString::fromLatin1(widget->metaObject()->className()),
                          rectFields(widget, widget->rect()));
    }
    // What a named text field holds, so a driver can check its typing before it goes on.
    if (const auto* field = qobject_cast<const QLineEdit*>(widget); field && !name.isEmpty())
        lines << QStringLiteral("text\t%1\t%2").arg(name, clean(field->text()));
    // And which entry a named choice shows, by its place (entries may read alike).
    if (const auto* choice = qobject_cast<const QComboBox*>(widget); choice && !name.isEmpty())
        lines << QStringLiteral("choice\t%1\t%2\t%3")
                     .arg(name)
                     .arg(choice->currentIndex())
                     .arg(clean(choice->currentText()));
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget); view && !name.isEmpty())
        describeItems(view, lines);
    // Child windows are skipped here, because describeWindows visits them as top-level windows.
    for (const QObject* child : widget->children())
        if (const auto* sub = qobject_cast<const QWidget*>(child); sub && !sub->isWindow())
            describeWidget(sub, lines);
}

} // namespace

QString describeWindows() {
    QStringList lines;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        lines << QStringLiteral("window\t%1\t%2")
                     .arg(clean(window->windowTitle()), rectFields(window, window->rect()));
        describeWidget(window, lines);
    }
    // The map always ends with a newline, even when no window is visible.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void installUiMapFromEnvironment(QApplication& application) {
    const QString path = qEnvironmentVariable("VELMORA_UI_MAP");
    // An unset or empty variable turns the map off entirely.
    if (path.isEmpty())
        return;
    auto* timer = new QTimer(&application);
    // The digest is shared, so every run of the lambda compares against the last map written.
    auto lastDigest = std::make_shared<QByteArray>();
    QObject::connect(timer, &QTimer::timeout, &application, [path, lastDigest] {
        const QByteArray text = describeWindows().toUtf8();
        const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha1);
        if (digest == *lastDigest)
            return;
        // Whole files only: a reader never sees half a map.
        QSaveFile file(path);
        // The digest is stored only after a full write and commit succeed, so a failed write is
        // tried again on the next tick.
        if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
            *lastDigest = digest;
    });
    timer->start(300);
}

} // namespace velmora::appkit
