/*
 * Brings the token up from a start screen and then runs a three-tab main page, switching between
 * the two by handing a new screen to the application root. Pressing the start button takes the
 * shell's connection through startAppl, and a Started outcome replaces MainForm with MainPage; the
 * menu's start-page entry goes back, after swapping in a new connection. The main page's
 * workspaces are handed the connection and the global settings when the page is built, so a new
 * connection goes together with a new screen. Both screens load the saved settings from a
 * zero-delay timer, which runs once control is back in the event loop.
 */
#include "main_page.h"

#include "about_page.h"
#include "common_container.h"
#include "message_dialog.h"
#include "my_app.h"
#include "our_widgets.h"
#include "password_dialog.h"
#include "settings_page.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using reader_connection::ReaderConnection;

// Holds default values until the timer queued by MainPage's constructor loads the saved settings.
// After that callSettingPage overwrites the whole object with the result of the settings page.
ApplSettings _applSettings;

// ---- AppShell ----

AppShell::AppShell(MyApp& root, reader_connection::PluginHost& host,
                   std::unique_ptr<ScreenContext> screen)
    : root_(root),
      host_(host),
      readerConnection_(std::make_unique<ReaderConnection>(host)),
      screen_(std::move(screen)) {
    if (!screen_) {
        auto widgets = std::make_unique<WidgetScreenContext>(&root.window());
        // The action looks up screen_ when it is called, not when it is made, so it can be handed
        // over here although screen_ is assigned one line later.
        widgets->setPasswordChangeAction(passwordChangeAction());
        screen_ = std::move(widgets);
    }
}

// The lambda captures the shell and not the connection. An action made before
// replaceReaderConnection therefore works on the new connection afterwards, but it must not
// outlive the shell.
PasswordChangeAction AppShell::passwordChangeAction() {
    return [this](PasChangeMode mode, const QString& current, const QString& fresh) {
        return PasswordChangeButPress(*screen_, *readerConnection_, mode, current, fresh);
    };
}

void AppShell::replaceReaderConnection() {
    // The new connection is constructed before the assignment destroys the old one. References
    // obtained from readerConnection() earlier end here, so callers fetch it again.
    readerConnection_ = std::make_unique<ReaderConnection>(host_);
}

// ---- startAppl ----

StartOutcome startAppl(ScreenContext& context, ReaderConnection& connection) {
    context.openProgress(
        {.text = QStringLiteral("Подключение..."), .determinate = false, .cancellable = false});
    // A failed initialisation is kept in status and reported as ConnectFailed further down, after
    // the token check.
    int status = connection.readerInit();
    // The check is repeated after each OK, with no limit on the attempts. An answer other than
    // kAnswerOk leaves the loop as Declined, closing the progress screen on the way out.
    while (!connection.readerCheckOneTalun()) {
        const QString answer = context.showMessage(
            {QStringLiteral("Сообщение"),
             QStringLiteral("Подключите ровно одно устройство ТАЛУН и нажмите ОК"),
             QStringLiteral("ОК"), QStringLiteral("Отмена")});
        if (answer != kAnswerOk) {
            context.closeProgress();
            return StartOutcome::Declined;
        }
    }
    // Connecting is skipped when initialisation has already failed, so status keeps the first
    // error and one test below covers both steps.
    if (status == 0) status = connection.readerConnect();
    // The group list is cleared whether or not the connection succeeded.
    ClearGroupList();
    const bool factoryPuk = connection.readerGetDefPUKFlag();
    context.closeProgress();
    if (status != 0) return StartOutcome::ConnectFailed;

    // The answer and the outcome of the PUK change do not affect the start: both ways lead on to
    // the PIN dialog, which alone decides between Started and PinRefused.
    if (factoryPuk) {
        const QString answer = context.showMessage(
            {QStringLiteral("Сообщение"),
             QStringLiteral("Установлено значение PUK по умолчанию! Смените PUK!"),
             QStringLiteral("Сменить PUK"), QStringLiteral("Отмена")});
        if (answer == kAnswerOk) context.showPasswordChange(PasChangeMode::changePUK);
    }
    return PasswordDialog::showPinValidate(context, connection, PasMode::ModePIN)
               ? StartOutcome::Started
               : StartOutcome::PinRefused;
}

// ---- MainForm ----

namespace {

AppBar* titledAppBar(QWidget* parent) {
    return new AppBar(new OurAppBarTitle(), parent);
}

// The menu belongs to the owner passed in, because a tool button does not take ownership of the
// menu set on it.
QMenu* appBarMenu(AppBar* bar, const char* objectName, QWidget* owner) {
    auto* menu = new QMenu(owner);
    bar->addMenuButton(QString::fromLatin1(objectName), menu);
    return menu;
}

void openAboutPage(QWidget* over) {
    // The page lives on the stack and exec() blocks until it is closed, so nothing is left to
    // delete.
    AboutPage page(over->window());
    page.exec();
}

}  // namespace

MainForm::MainForm(AppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = titledAppBar(this);
    menu_ = appBarMenu(bar, "NotePopupMenuButton", this);
    menu_->addAction(QStringLiteral("&О приложении"), this, [this] { openAboutPage(this); });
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

    // Passing this as the context drops the call if the form is destroyed first. Until it runs,
    // settings_ has its default values, and StartButPress passes settings_ on to the main page.
    QTimer::singleShot(0, this, [this] { settings_ = getSavedSettings(); });
}

void MainForm::setStatus(const QString& text) {
    status_ = text;
    statusLabel_->setText(displayText(text));
}

void MainForm::StartButPress() {
    // Dialogs shown during the start process events, so another press can arrive before startAppl
    // returns; the flag makes that press do nothing.
    if (starting_) return;
    starting_ = true;
    ReaderConnection& connection = shell_.readerConnection();
    connection.Init();
    const StartOutcome outcome = startAppl(shell_.screen(), connection);
    // The flag is cleared before replaceScreen, because the root deletes the old screen, which is
    // this form. No member may be used after that call.
    starting_ = false;
    // Declined and PinRefused leave the status text as it was, so a connection error from an
    // earlier attempt stays visible after them.
    if (outcome == StartOutcome::ConnectFailed) setStatus(kConnectFailedStatus);
    if (outcome == StartOutcome::Started) {
        shell_.root().replaceScreen(new MainPage(settings_, shell_));
    }
}

// ---- MainPage ----

namespace {

struct ModeTab {
    Glyph icon;
    const char* tooltip;
    const char* notice;
};

// The position in this table is at once the button id, the page index and the value cast to
// WorkMode, so the entries must keep the order of that enum.
const ModeTab kModeTabs[] = {
    {Glyph::Person, "Для себя", "Режим для себя"},
    {Glyph::TwoPersons, "Точка-точка", "Режим точка-точка"},
    {Glyph::Crowd, "Группа", "Режим группы"},
};
// Has to equal the number of entries in kModeTabs and the size of workspaces_, since the
// constructor's loop indexes both with it.
constexpr int kTabCount = 3;

// A tab of the strip under the app bar: an icon over an underline that marks
// the current tab.
class TabButton : public QToolButton {
  public:
    TabButton(const ModeTab& tab, QWidget* parent) : QToolButton(parent) {
        setCheckable(true);
        setAutoExclusive(true);
        setIcon(glyphIcon(tab.icon, IconTone::AppBar));
        setIconSize(QSize(26, 26));
        setToolTip(QString::fromUtf8(tab.tooltip));
        setAccessibleName(QString::fromUtf8(tab.tooltip));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the button when the pointer enters or leaves; paintEvent relies on that
        // for its underMouse() shade.
        setAttribute(Qt::WA_Hover);
    }

  protected:
    // Replaces the style's drawing entirely. At a height of 48 the underline fills rows 45 to 47,
    // while the dotted focus frame ends at row 42, so the two do not touch.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (underMouse()) p.fillRect(rect(), QColor(255, 255, 255, 24));
        const QSize size = iconSize();
        const QRect iconRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2),
                             size);
        icon().paint(&p, iconRect);
        if (isChecked()) p.fillRect(0, height() - 3, width(), 3, theme::kSecondary);
        if (hasFocus()) {
            p.setPen(QPen(theme::appBarForeground(QGuiApplication::palette()), 1, Qt::DotLine));
            p.drawRect(rect().adjusted(3, 3, -4, -6));
        }
    }
};

}  // namespace

MainPage::MainPage(const ApplSettings& settings, AppShell& shell, QWidget* parent)
    : QWidget(parent), shell_(shell) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = titledAppBar(this);
    menu_ = appBarMenu(bar, "CommonPopupMenuButton", this);
    // Each entry's first letter is its own, so it doubles as the mnemonic.
    menu_->addAction(QStringLiteral("&Настройки"), this, &MainPage::callSettingPage);
    menu_->addAction(QStringLiteral("&Пароли"), this, &MainPage::callPasswordPage);
    menu_->addAction(QStringLiteral("&О приложении"), this, &MainPage::callAboutPage);
    menu_->addAction(QStringLiteral("&Стартовая страница"), this, &MainPage::callStartPage);
    column->addWidget(bar);

    // The tab strip continues the app bar.
    auto* strip = new QWidget;
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(0);
    tabs_ = new QButtonGroup(this);
    pages_ = new QStackedWidget(this);
    for (int i = 0; i < kTabCount; ++i) {
        auto* button = new TabButton(kModeTabs[i], strip);
        tabs_->addButton(button, i);
        stripRow->addWidget(button);
        auto* host = new QWidget(pages_);
        host->setAccessibleName(QString::fromUtf8(kModeTabs[i].tooltip));
        auto* hostLayout = new QVBoxLayout(host);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        // The workspaces are built before the saved settings arrive and get the global object
        // itself as the argument, not the settings passed to this constructor.
        workspaces_[i] = new CommonContainer(static_cast<WorkMode>(i), shell_.screen(),
                                             shell_.readerConnection(), _applSettings, host);
        hostLayout->addWidget(workspaces_[i]);
        pages_->addWidget(host);
    }
    auto* stripBar = new AppBar(strip, this);
    stripBar->setFixedHeight(48);
    // The cast relies on AppBar laying out its row with a QHBoxLayout. A stretch factor of 1 on
    // the strip outweighs the bar's trailing spacer, which has factor 0, so the tabs share the
    // full width.
    auto* barRow = static_cast<QBoxLayout*>(stripBar->layout());
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setStretchFactor(strip, 1);
    column->addWidget(stripBar);
    column->addWidget(pages_, 1);

    // The first tab comes from the settings, without the mode notice.
    setCurrentTab(modeIndex(settings.defWorkMode));
    // Connected after the first tab is set, so that selection is not heard here. A switch emits
    // idToggled for the tab being left as well as for the new one, and the checked test picks the
    // new one.
    connect(tabs_, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
        if (checked) tabChanged(index);
    });
    auto* next = new QShortcut(QKeySequence::NextChild, this);
    // Wraps at the end: from tab 2, (2 + 1) % 3 gives 0.
    connect(next, &QShortcut::activated, this,
            [this] { setCurrentTab((currentTab() + 1) % kTabCount); });
    auto* previous = new QShortcut(QKeySequence::PreviousChild, this);
    // Adding kTabCount first keeps the operand from going negative: from tab 0, (0 + 3 - 1) % 3
    // gives 2.
    connect(previous, &QShortcut::activated, this,
            [this] { setCurrentTab((currentTab() + kTabCount - 1) % kTabCount); });

    QTimer::singleShot(0, this, [] { _applSettings = getSavedSettings(); });
}

int MainPage::currentTab() const {
    return tabs_->checkedId();
}

// The index must be between 0 and kTabCount - 1, as the button found for it is used unchecked.
// Checking a new button also runs tabChanged through the signal; the direct page switch is needed
// for the constructor's call, made before that signal is connected.
void MainPage::setCurrentTab(int index) {
    tabs_->button(index)->setChecked(true);
    pages_->setCurrentIndex(index);
}

QAbstractButton* MainPage::tabButton(WorkMode mode) const {
    return tabs_->button(modeIndex(mode));
}

QWidget* MainPage::workspaceHost(WorkMode mode) const {
    return pages_->widget(modeIndex(mode));
}

CommonContainer* MainPage::workspace(WorkMode mode) const {
    return workspaces_[modeIndex(mode)];
}

// Reached through idToggled, so clicks and the keyboard shortcuts both show the notice, while
// choosing the current tab again does not.
void MainPage::tabChanged(int index) {
    pages_->setCurrentIndex(index);
    shell_.screen().showSnackBar(QString::fromUtf8(kModeTabs[index].notice), kSnackBarDurationMs);
}

void MainPage::callSettingPage() {
    SettingsPage page(_applSettings, shell_.screen(), window());
    page.exec();
    // The result is taken over however the page was closed, and before the workspaces are told to
    // update, so that they find the new values in the global.
    _applSettings = page.result();
    // The group workspace does not depend on the settings.
    workspace(WorkMode::ModeDS)->methodUpdateChild();
    workspace(WorkMode::ModeTT)->methodUpdateChild();
}

void MainPage::callPasswordPage() {
    PasswordChangeSelectPage page(shell_.passwordChangeAction(), window());
    page.exec();
}

void MainPage::callAboutPage() {
    openAboutPage(this);
}

void MainPage::callStartPage() {
    // Comes before the new form is built; the form asks the shell for the connection at each start
    // and so gets the fresh one. The root then deletes this page.
    shell_.replaceReaderConnection();
    shell_.root().replaceScreen(new MainForm(shell_));
}
