#include "gui/shell/main_form.h"

#include "core/session/app_session.h"
#include "core/session/start_up.h"
#include "gui/about/about_page.h"
#include "gui/shell/app_shell.h"
#include "gui/shell/main_page.h"
#include "gui/shell/my_app.h"
#include "gui/widgets/app_bar.h"
#include "gui/widgets/buttons.h"
#include "gui/widgets/display_text.h"

#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

MainForm::MainForm(AppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new AppBar(new OurAppBarTitle(), this);
    menu_ = new QMenu(this);
    bar->addMenuButton(QStringLiteral("NotePopupMenuButton"), menu_);
    menu_->addAction(QStringLiteral("&О приложении"), this, [this] { AboutPage::open(this); });
    column->addWidget(bar);

    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(32, 24, 32, 24);
    middle->setSpacing(28);
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("StatusText"));
    statusLabel_->setAlignment(Qt::AlignCenter);
    statusLabel_->setWordWrap(true);
    QFont font = statusLabel_->font();
    font.setPixelSize(20);
    statusLabel_->setFont(font);
    start_ = new OurGradientButton(QStringLiteral("Старт с USB"), this);
    connect(start_, &QPushButton::clicked, this, &MainForm::StartButPress);
    middle->addStretch();
    middle->addWidget(statusLabel_);
    middle->addWidget(start_, 0, Qt::AlignHCenter);
    middle->addStretch();
    column->addLayout(middle, 1);
    setStatus(kStartStatus);
    start_->setFocus();

    QTimer::singleShot(0, this, [this] { shell_.session().settings() = getSavedSettings(); });
}

void MainForm::setStatus(const QString& text) {
    status_ = text;
    statusLabel_->setText(displayText(text));
}

void MainForm::StartButPress() {
    shell_.session().readerConnection().Init();
    const StartOutcome outcome = startAppl(shell_.screen(), shell_.navigation(), shell_.session());
    if (outcome == StartOutcome::ConnectFailed) setStatus(kConnectFailedStatus);
    if (outcome == StartOutcome::Started) shell_.root().replaceScreen(new MainPage(shell_));
}
