/*
 * Builds a fixed column from top to bottom in the constructor: a coloured logo banner, a
 * description of limited width and the version line, with a last stretch that takes up the spare
 * height.
 */
#include "gui/about/about_page.h"

#include "gui/theme/theme.h"
#include "gui/widgets/app_bar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

AboutPage::AboutPage(QWidget* parent) : OurPage(QStringLiteral("О приложении"), parent) {
    // The logo is drawn for the app bar's blue; it gets a patch of it here.
    auto* banner = new QWidget(this);
    // A plain child widget does not paint its palette's Window colour by itself, so without this
    // the colour set below would not show.
    banner->setAutoFillBackground(true);
    QPalette palette = banner->palette();
    palette.setColor(QPalette::Window, theme::kPrimaryLight);
    banner->setPalette(palette);
    auto* bannerLayout = new QVBoxLayout(banner);
    bannerLayout->setContentsMargins(28, 20, 28, 20);
    bannerLayout->addWidget(new QuorvinLogo(48, banner), 0, Qt::AlignCenter);
    body()->addWidget(banner, 0, Qt::AlignHCenter);

    auto* description = new QLabel(kAppDescription, this);
    description->setObjectName(QStringLiteral("AboutDescription"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    // In a row 800 pixels wide the label stops at 560 and the stretches on both sides share the
    // other 240.
    description->setMaximumWidth(560);
    auto* centred = new QHBoxLayout;
    centred->addStretch();
    centred->addWidget(description, 1);
    centred->addStretch();
    body()->addSpacing(12);
    body()->addLayout(centred);

    auto* version =
        new QLabel(QStringLiteral("Версия ") + QCoreApplication::applicationVersion(), this);
    version->setObjectName(QStringLiteral("AboutVersion"));
    body()->addSpacing(8);
    body()->addWidget(version, 0, Qt::AlignHCenter);
    body()->addStretch();
}

void AboutPage::open(QWidget* over) {
    AboutPage page(over->window());
    page.exec();
}
