/*
 * Builds the start screen: an app bar with a small menu, a status line, a reader line that stays
 * hidden until the first report, and the start button. A press goes through startAppl, whose
 * outcome either becomes the status text or puts a MainPage in this form's place. The reader watch
 * feeds showReaders, while the probe set along with it is handed to startAppl.
 */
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
#include "gui/workspace/common_container.h"
#include "platform/pcsc_readers.h"

#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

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
    presenceLabel_ = new QLabel(this);
    presenceLabel_->setObjectName(QStringLiteral("TokenPresence"));
    presenceLabel_->setAlignment(Qt::AlignCenter);
    presenceLabel_->hide();
    start_ = new OurGradientButton(QStringLiteral("Старт с USB"), this);
    connect(start_, &QPushButton::clicked, this, &MainForm::StartButPress);
    middle->addStretch();
    middle->addWidget(statusLabel_);
    middle->addWidget(presenceLabel_);
    middle->addWidget(start_, 0, Qt::AlignHCenter);
    middle->addStretch();
    column->addLayout(middle, 1);
    setStatus(kStartStatus);
    // Has to follow the creation of presenceLabel_, since the watch's reports are written into it.
    if (shell_.watchReaders) watchReaders();

    // Runs once control is back in the event loop, after the constructor has returned. With this
    // form as the context, the call is dropped if the form is destroyed first.
    QTimer::singleShot(0, this, [this] { shell_.session().settings() = getSavedSettings(); });
}

void MainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!std::exchange(shown_, true)) start_->setFocus();
}

// Where the watch is a complete type: destroying it cancels its wait and
// joins its thread; reports still queued for this screen go with it.
MainForm::~MainForm() = default;

void MainForm::watchReaders() {
    probe_ = readReaderSnapshot;
    // The assignment constructs the new watch before it destroys the old one, so on a restart both
    // exist for a moment.
    watch_ = std::make_unique<ReaderWatch>(
        this, [this](const ReaderSnapshot& snapshot) { showReaders(snapshot); });
}

void MainForm::showReaders(const ReaderSnapshot& snapshot) {
    presenceLabel_->setText(presenceText(snapshot));
    presenceLabel_->show();
}

QString MainForm::presence() const {
    // isHidden() reflects the explicit hide() in the constructor, not whether the form is on
    // screen, so the text can be read before the window is shown.
    return presenceLabel_->isHidden() ? QString() : presenceLabel_->text();
}

void MainForm::setStatus(const QString& text) {
    status_ = text;
    statusLabel_->setText(displayText(text));
}

void MainForm::StartButPress() {
    // A watch that ended with the service starts again with it.
    if (watch_ && !watch_->running()) watchReaders();
    shell_.session().readerConnection().Init();
    QString cause;
    const StartOutcome outcome =
        startAppl(shell_.screen(), shell_.navigation(), shell_.session(), probe_, &cause);
    if (outcome == StartOutcome::ConnectFailed) setStatus(kConnectFailedStatus);
    if (outcome == StartOutcome::Unavailable) setStatus(cause);
    // An outcome that is neither of the two above nor Started leaves the status text as it was.
    if (outcome != StartOutcome::Started) return;
    auto* page = new MainPage(shell_);
    // The old screen goes through deleteLater, so this form and its fileToOpen_ stay valid for the
    // rest of the function.
    shell_.root().replaceScreen(page);
    if (fileToOpen_) {
        const auto mode = static_cast<WorkMode>(page->currentTab());
        page->workspace(mode)->workspace().dropFile(Form::Encrypted, *fileToOpen_);
    }
}
