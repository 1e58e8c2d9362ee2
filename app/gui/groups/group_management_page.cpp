/*
 * Puts the group list above a grid of action tiles and leaves the decisions to management_. A row
 * change goes to management_.select and a click to management_.press; when press returns true,
 * showList reloads the list from the session. The page also implements GroupsNavigation and hands
 * itself to management_, whose requests for a dialog thus arrive at the two overrides at the end.
 */
#include "gui/groups/group_management_page.h"

#include "core/session/app_session.h"
#include "gui/groups/group_dialog.h"
#include "gui/groups/group_invite_dialog.h"
#include "gui/groups/group_list_view.h"
#include "gui/widgets/display_text.h"

#include <QFrame>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Where each tile stands: two rows of two, the divider, then the joining
// steps, the last alone in its row.
struct TilePlace {
    int row;
    int column;
};

// Row 2 is left free for the divider, so the joining tiles start at row 3. acceptRequest leaves
// the switch and takes {4, 0}.
TilePlace placeOf(GroupTile tile) {
    switch (tile) {
        case GroupTile::createGroup:
            return {0, 0};
        case GroupTile::renameGroup:
            return {0, 1};
        case GroupTile::changePasGroup:
            return {1, 0};
        case GroupTile::deleteGroup:
            return {1, 1};
        case GroupTile::createRequest:
            return {3, 0};
        case GroupTile::acceptInvite:
            return {3, 1};
        case GroupTile::acceptRequest:
            break;
    }
    return {4, 0};
}

constexpr int kDividerRow = 2;

}  // namespace

// management_ receives the page while it is still being built, before the list and tiles exist, so
// its constructor must not call back into it.
GroupManagementPage::GroupManagementPage(ScreenContext& context, AppSession& session,
                                         QWidget* parent)
    : OurPage(kGroupManagementTitle, parent),
      context_(context),
      session_(session),
      management_(context, *this, session.groupList()) {
    // The whole page scrolls when the window is small.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Only a frame: the keyboard goes to what it holds.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    list_ = new GroupListView(content);
    column->addWidget(list_);
    // showGroups blocks the list's signals, so a refill does not come through here. Qt passes -1
    // when no row is current.
    connect(list_, &QListWidget::currentRowChanged, this,
            [this](int row) { management_.select(row); });

    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    for (const GroupTileInfo& entry : groupTiles()) {
        auto* button = new QPushButton(displayText(entry.label), content);
        button->setMinimumHeight(72);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont font = button->font();
        font.setPixelSize(16);
        font.setWeight(QFont::Medium);
        button->setFont(font);
        // Keeps Enter in the dialog from pressing whichever tile happens to be the automatic
        // default.
        button->setAutoDefault(false);
        // The tile is copied into the lambda, as `entry` is only a reference of this loop.
        connect(button, &QPushButton::clicked, this, [this, tile = entry.tile] {
            if (management_.press(tile)) showList();
        });
        const TilePlace place = placeOf(entry.tile);
        grid->addWidget(button, place.row, place.column);
        tiles_[entry.tile] = button;
    }
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    // Spans one row and both columns, so the line crosses the whole grid.
    grid->addWidget(divider, kDividerRow, 0, 1, 2);
    column->addLayout(grid);
    column->addStretch();
    scroll->setWidget(content);
    body()->addWidget(scroll);
    // The first fill; from here on the list is redrawn only after a press that returns true.
    showList();
}

// Takes the groups from the session and the highlight from management_, so both must already
// reflect a change when this runs.
void GroupManagementPage::showList() {
    list_->showGroups(session_.groupList(), management_.selected());
}

bool GroupManagementPage::showGroupChangeDialog(GroupChangeMode mode, int position) {
    // The leading :: is needed because the method hides the free function of the same name; the
    // page adds its context and session and becomes the dialog's parent.
    return ::showGroupChangeDialog(context_, session_, mode, position, this);
}

bool GroupManagementPage::showGroupInviteDialog(GroupInviteMode mode, int position) {
    return ::showGroupInviteDialog(context_, session_, mode, position, this);
}
