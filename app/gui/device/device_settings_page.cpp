/*
 * Shows a column of action tiles, each connected to one of the page's methods. Making a duplicate
 * opens a further page on top of this one, while the other actions pass the context and the
 * session to free functions. Both are kept as references, so they must outlive the page.
 */
#include "gui/device/device_settings_page.h"

#include "core/device/device_settings.h"
#include "gui/duplication/dubl_card_page.h"
#include "gui/duplication/tile_column.h"

#include <QPushButton>
#include <QVBoxLayout>

DeviceSettingsPage::DeviceSettingsPage(int cardVersion, ScreenContext& context, AppSession& session,
                                       QWidget* parent)
    : OurPage(QStringLiteral("Управление устройством"), parent),
      context_(context),
      session_(session) {
    tiles_ = new TileColumn(this);
    connect(tiles_->addTile(QStringLiteral("Сделать дубликат")), &QPushButton::clicked, this,
            &DeviceSettingsPage::MakeDublButPressLocal);
    connect(tiles_->addTile(QStringLiteral("Очистить устройство")), &QPushButton::clicked, this,
            &DeviceSettingsPage::ClearDeviceButPress);
    // Decided once, while the page is built.
    if (canChangeDSKey(cardVersion)) {
        connect(tiles_->addTile(QStringLiteral("Сменить ключ ДС")), &QPushButton::clicked, this,
                &DeviceSettingsPage::ChangeDSButPress);
    }
    body()->addStretch();
    body()->addWidget(tiles_);
    body()->addStretch();
}

void DeviceSettingsPage::MakeDublButPressLocal() {
    DublCardPage page(context_, session_, this);
    page.exec();
}

// The leading :: is needed: without it the name finds this method, which takes no arguments, and
// the call does not compile.
void DeviceSettingsPage::ClearDeviceButPress() {
    ::ClearDeviceButPress(context_, session_);
}

void DeviceSettingsPage::ChangeDSButPress() {
    ::ChangeDSButPress(context_, session_);
}
