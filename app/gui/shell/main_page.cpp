/*
 * Lays out the main window as a strip of tab buttons over a stack of workspaces, with a menu that
 * opens the other pages. A tab's number is at once its button id, its stack index, its place in
 * kModeTabs and workspaces_, and its WorkMode value, so these orders have to agree. A click
 * reaches tabChanged through the button group's signal, while code and shortcuts enter through
 * setCurrentTab. Several menu handlers run a modal page on the stack and, once it closes, bring
 * the affected workspaces up to date.
 */
#include "gui/shell/main_page.h"

#include "core/groups/load_group_list.h"
#include "core/notepad/notepad_flows.h"
#include "core/session/app_session.h"
#include "core/ui/screen_context.h"
#include "gui/about/about_page.h"
#include "gui/device/device_settings_page.h"
#include "gui/groups/group_management_page.h"
#include "gui/notepad/notepad_page.h"
#include "gui/passwords/password_change_select_page.h"
#include "gui/settings/settings_page.h"
#include "gui/shell/app_shell.h"
#include "gui/shell/main_form.h"
#include "gui/shell/my_app.h"
#include "gui/theme/theme.h"
#include "gui/widgets/app_bar.h"
#include "gui/widgets/glyphs.h"
#include "gui/workspace/common_container.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

struct ModeTab {
    Glyph icon;
    const char* tooltip;
    const char* notice;
};

// The order is that of the WorkMode values: the constructor casts a row's index to WorkMode, so a
// swapped row would put the wrong icon and notice on a workspace.
const ModeTab kModeTabs[] = {
    {Glyph::Person, "Для себя", "Режим для себя"},
    {Glyph::TwoPersons, "Точка-точка", "Режим точка-точка"},
    {Glyph::Crowd, "Группа", "Режим группы"},
};
// Has to match both the rows of kModeTabs and the size of workspaces_ in the header, as the loops
// index both up to this count.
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
        // Makes Qt repaint the button when the mouse enters or leaves it; the tint in paintEvent
        // depends on that.
        setAttribute(Qt::WA_Hover);
    }

  protected:
    // Paints the whole button without calling QToolButton, so no style frame appears. The order
    // matters: the tint goes under the icon, the underline and focus frame on top.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (underMouse()) p.fillRect(rect(), QColor(255, 255, 255, 24));
        const QSize size = iconSize();
        // Centres the icon: in a button 200 wide and 48 high, a 26 px icon starts at x = 87, y =
        // 11.
        const QRect iconRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2),
                             size);
        icon().paint(&p, iconRect);
        if (isChecked()) p.fillRect(0, height() - 3, width(), 3, theme::kSecondary);
        if (hasFocus()) {
            p.setPen(QPen(theme::appBarForeground(QGuiApplication::palette()), 1, Qt::DotLine));
            // A one-pixel pen draws the right and bottom edges one pixel past the rectangle's
            // size. At height 48 the bottom edge falls on row 42, leaving rows 43 and 44 clear
            // above the underline on rows 45 to 47.
            p.drawRect(rect().adjusted(3, 3, -4, -6));
        }
    }
};

}  // namespace

MainPage::MainPage(AppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new AppBar(new OurAppBarTitle(), this);
    menu_ = new QMenu(this);
    bar->addMenuButton(QStringLiteral("CommonPopupMenuButton"), menu_);
    // Each entry's first letter is its own, so it doubles as the mnemonic
    // ("Сервис" shares its С with "Стартовая страница" and takes its р).
    menu_->addAction(QStringLiteral("&Настройки"), this, &MainPage::callSettingPage);
    menu_->addAction(QStringLiteral("&Пароли"), this, &MainPage::callPasswordPage);
    menu_->addAction(QStringLiteral("&Группы"), this, &MainPage::callGroupManagementPage);
    menu_->addAction(QStringLiteral("Се&рвис"), this, &MainPage::callDeviceSettingsPage);
    menu_->addAction(QStringLiteral("&О приложении"), this, &MainPage::callAboutPage);
    menu_->addAction(QStringLiteral("&Блокнот"), this, &MainPage::callNotepadPage);
    menu_->addAction(QStringLiteral("&Стартовая страница"), this, &MainPage::callStartPage);
    column->addWidget(bar);

    // The tab strip continues the app bar.
    auto* strip = new QWidget;
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(0);
    tabs_ = new QButtonGroup(this);
    for (int i = 0; i < kTabCount; ++i) {
        auto* button = new TabButton(kModeTabs[i], strip);
        tabs_->addButton(button, i);
        stripRow->addWidget(button);
    }
    // The strip joins the window before the workspaces are made, so the Tab
    // key goes menu, tab, then the workspace.
    auto* stripBar = new AppBar(strip, this);
    stripBar->setFixedHeight(48);
    // The cast relies on AppBar using a box layout that holds the strip directly; the stretch
    // factor below has no effect on a widget nested deeper.
    auto* barRow = static_cast<QBoxLayout*>(stripBar->layout());
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setStretchFactor(strip, 1);
    column->addWidget(stripBar);
    pages_ = new QStackedWidget(this);
    for (int i = 0; i < kTabCount; ++i) {
        auto* host = new QWidget(pages_);
        host->setAccessibleName(QString::fromUtf8(kModeTabs[i].tooltip));
        auto* hostLayout = new QVBoxLayout(host);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        workspaces_[i] =
            new CommonContainer(static_cast<WorkMode>(i), shell_.screen(), shell_.session(), host);
        hostLayout->addWidget(workspaces_[i]);
        pages_->addWidget(host);
    }
    column->addWidget(pages_, 1);

    // The first tab comes from the settings, without the mode notice.
    setCurrentTab(modeIndex(shell_.session().settings().defWorkMode));
    // Connected after the first setCurrentTab, which is why that call shows no notice. A switch
    // toggles two buttons, one off and one on, and the check lets just the newly chosen one
    // through.
    connect(tabs_, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
        if (checked) tabChanged(index);
    });
    auto* next = new QShortcut(QKeySequence::NextChild, this);
    connect(next, &QShortcut::activated, this,
            [this] { setCurrentTab((currentTab() + 1) % kTabCount); });
    auto* previous = new QShortcut(QKeySequence::PreviousChild, this);
    // Adding kTabCount first keeps the left operand from going negative: from tab 0 it is (0 + 3 -
    // 1) % 3 = 2, whereas -1 % 3 is -1 in C++, which is no tab.
    connect(previous, &QShortcut::activated, this,
            [this] { setCurrentTab((currentTab() + kTabCount - 1) % kTabCount); });

    QTimer::singleShot(0, this, [this] { shell_.session().settings() = getSavedSettings(); });
}

void MainPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (std::exchange(shown_, true)) return;
    QWidget* area = workspaces_[currentTab()];
    // The focus chain is a ring through the whole window, so the walk ends at the first widget
    // outside the workspace. The policy is tested as a bit because StrongFocus and WheelFocus
    // include TabFocus. If nothing qualifies, the focus stays where it is.
    for (QWidget* w = area->nextInFocusChain(); area->isAncestorOf(w); w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(area)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

int MainPage::currentTab() const {
    return tabs_->checkedId();
}

// The index must be 0 to 2, since button() returns null for an unknown id and the result is used
// directly. The stack is set here as well because the first call comes before the signal is
// connected; later calls also pass through tabChanged and show the notice if the tab really
// changes.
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

void MainPage::tabChanged(int index) {
    pages_->setCurrentIndex(index);
    shell_.screen().showSnackBar(QString::fromUtf8(kModeTabs[index].notice), kSnackBarDurationMs);
}

void MainPage::callSettingPage() {
    ApplSettings& settings = shell_.session().settings();
    SettingsPage page(settings, shell_.screen(), shell_.root().theme(), window());
    page.exec();
    // Copied back however the page was closed, as exec()'s return value is not looked at; what the
    // page returns from result() is what counts.
    settings = page.result();
    // The group workspace does not depend on the settings.
    workspace(WorkMode::ModeDS)->methodUpdateChild();
    workspace(WorkMode::ModeTT)->methodUpdateChild();
}

void MainPage::callPasswordPage() {
    PasswordChangeSelectPage page(shell_.passwordChangeAction(), window());
    page.exec();
}

void MainPage::callDeviceSettingsPage() {
    AppSession& session = shell_.session();
    DeviceSettingsPage page(session.readerConnection().GetCardVer(), shell_.screen(), session,
                            window());
    page.exec();
}

void MainPage::callGroupManagementPage() {
    AppSession& session = shell_.session();
    // The page opens even when the list could not be read.
    GetGroupList(shell_.screen(), session);
    GroupManagementPage page(shell_.screen(), session, window());
    page.exec();
    // The group chosen in the workspace may be gone or renamed.
    workspace(WorkMode::ModeGR)->methodDeselectGroup();
}

void MainPage::callAboutPage() {
    AboutPage::open(this);
}

void MainPage::callNotepadPage() {
    NotepadOpen(shell_.screen(), shell_.session(), *this);
}

void MainPage::showNotepadPage(Notepad notepad) {
    NotepadPage page(std::move(notepad), shell_.screen(), shell_.session(), shell_.navigation(),
                     window());
    page.exec();
}

// The connection is replaced before the new form exists, so the next press of its start button
// initialises the new one. This page is deleted only when the event loop regains control, which
// lets the menu action that led here finish.
void MainPage::callStartPage() {
    shell_.session().replaceReaderConnection();
    shell_.root().replaceScreen(new MainForm(shell_));
}
