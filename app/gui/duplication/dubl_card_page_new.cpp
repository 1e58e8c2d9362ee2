/*
 * Builds three vertically centred tiles, each opening the backup dialog in its own mode over this
 * page. The dialog's result is not used, so the page stays open for the next run.
 */
#include "gui/duplication/dubl_card_page_new.h"

#include "core/duplication/dubl_actions.h"
#include "gui/duplication/dubl_dialog.h"
#include "gui/duplication/tile_column.h"

#include <QPushButton>
#include <QVBoxLayout>

DublCardPageNew::DublCardPageNew(ScreenContext& context, AppSession& session, QWidget* parent)
    : OurPage(QStringLiteral("Резервная копия"), parent) {
    struct Tile {
        const char* text;
        DublMode mode;
    };
    const Tile tiles[] = {
        {"Создать запрос\r\nдля резервирования", DublMode::createRequest},
        {"Считать данные\r\nдля резервирования", DublMode::acceptRequest},
        {"Записать зарезервированные\r\nданные", DublMode::acceptDubl},
    };
    tiles_ = new TileColumn(this);
    for (const Tile& tile : tiles) {
        const DublMode mode = tile.mode;
        // The mode is captured by value because the tile table ends with the constructor; context
        // and session are captured by reference and must outlive the page.
        connect(tiles_->addTile(QString::fromUtf8(tile.text)), &QPushButton::clicked, this,
                [this, &context, &session, mode] { showDublDialog(context, session, mode, this); });
    }
    body()->addStretch();
    body()->addWidget(tiles_);
    body()->addStretch();
}
