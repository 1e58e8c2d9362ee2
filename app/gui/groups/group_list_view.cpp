/*
 * Fills a list with group names and paints its lines through a delegate, which takes each name's
 * colour from the item. showGroups replaces the content, the selection and the height together,
 * without emitting the list's own signals. The groups are kept in shown_, so that a palette change
 * can recolour the lines without a new call from outside.
 */
#include "gui/groups/group_list_view.h"

#include "gui/groups/group_colours.h"
#include "gui/theme/theme.h"
#include "gui/widgets/palette_roles.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Used both for the delegate's size hint and for the height in showGroups; the two must agree or
// the list would cut lines off or leave a gap.
constexpr int kLineHeight = 44;

// Paints a line itself: the selection as a background only, so that the
// name keeps its colour, and a divider under every line but the last.
class GroupLineDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kLineHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        const QRect line = option.rect;
        if (option.state & QStyle::State_Selected) {
            QColor highlight = theme::kTeal;
            // At 70 of 255 the teal is mostly transparent, so the name stays readable in its own
            // colour.
            highlight.setAlpha(70);
            painter->fillRect(line, highlight);
        }
        if (index.row() + 1 < index.model()->rowCount()) {
            painter->setPen(option.palette.color(QPalette::Mid));
            painter->drawLine(line.bottomLeft(), line.bottomRight());
        }
        // applyColours stores this brush on the item; an item without one would be written in
        // black, the colour of a default QBrush.
        painter->setPen(index.data(Qt::ForegroundRole).value<QBrush>().color());
        painter->setFont(option.font);
        // The 32 pixels taken from the elision width are the two side margins of 16, so a long
        // name ends in dots within them.
        painter->drawText(line.adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight,
                                                        line.width() - 32));
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(option.palette.color(QPalette::Text), 1, Qt::DotLine));
            painter->drawRect(line.adjusted(1, 1, -2, -2));
        }
        painter->restore();
    }
};

}  // namespace

GroupListView::GroupListView(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("GroupList"));
    setItemDelegate(new GroupLineDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QFont big = font();
    big.setPixelSize(18);
    setFont(big);
    setFixedHeight(kMinHeight);
}

void GroupListView::showGroups(const GroupList& groupList, std::optional<int> selected) {
    // clear() and setCurrentRow() would otherwise emit currentRowChanged, and a listener would
    // take the refill for a choice by the user.
    const QSignalBlocker quiet(this);
    shown_ = groupList;
    clear();
    for (const GroupRecord& group : groupList) addItem(group.name);
    applyColours();
    // clear() left no current row, so without a value nothing is selected; a value must be a valid
    // row, as item() is used for it below.
    if (selected) setCurrentRow(*selected);
    // An empty list has nothing to choose and nothing to show the focus on.
    setFocusPolicy(groupList.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    // With a frame of 1 pixel, one group gives 46 and is raised to 56, five give 222, and ten give
    // 442, cut to 400 with the rest scrolling.
    const int lines = static_cast<int>(groupList.size()) * kLineHeight + 2 * frameWidth();
    setFixedHeight(std::clamp(lines, kMinHeight, kMaxHeight));
    // Comes after the height is set, since how far to scroll depends on it.
    if (selected) scrollToItem(item(*selected));
}

void GroupListView::changeEvent(QEvent* event) {
    QListWidget::changeEvent(event);
    // The items hold finished colours, not palette roles, so a theme switch has to set them again.
    if (isPaletteChange(event)) applyColours();
}

void GroupListView::applyColours() {
    for (int row = 0; row < count() && row < shown_.size(); ++row) {
        item(row)->setForeground(groupColour(shown_[row], palette()));
    }
}
