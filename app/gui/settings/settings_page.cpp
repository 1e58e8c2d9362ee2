/*
 * Shows the settings as switches, mode buttons and a folder button, and saves each value from the
 * handler of its own control. Initial values are set before the handlers are connected, so merely
 * opening the page saves nothing. When the page is done, result() collects the values from the
 * controls and the remembered folder, without reading the store again. Mode buttons are identified
 * by their position in kModes, which ties the button ids, their looks and the saved mode together.
 */
#include "gui/settings/settings_page.h"

#include "core/ui/screen_context.h"
#include "gui/theme/theme.h"
#include "gui/widgets/buttons.h"
#include "gui/widgets/glyphs.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kModeIconSize = 30;

// A settings line: the text, and the switch at the right; a click anywhere on
// the line flips the switch.
class SwitchRow : public QWidget {
  public:
    // Adding the switch to the layout makes it a child of this row.
    SwitchRow(const QString& text, ToggleSwitch* toggle, QWidget* parent)
        : QWidget(parent), toggle_(toggle) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        auto* label = new QLabel(text, this);
        label->setBuddy(toggle);
        row->addWidget(label, 1);
        row->addWidget(toggle);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A press released outside the row does nothing, as with an ordinary button. Going through
        // click() makes the switch emit its own signal, so the setting is saved just as when the
        // switch itself is used.
        if (rect().contains(event->position().toPoint())) toggle_->click();
    }

  private:
    ToggleSwitch* toggle_;
};

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// The order must match looks[] in the constructor and the numbers from modeIndex(), because button
// ids index this array. Id 1, for example, is ModeTT and has the TwoPersons icon.
constexpr WorkMode kModes[] = {WorkMode::ModeDS, WorkMode::ModeTT, WorkMode::ModeGR};

}  // namespace

SettingsPage::SettingsPage(const ApplSettings& current, ScreenContext& context, Theme& theme,
                           QWidget* parent)
    : OurPage(QStringLiteral("Настройки"), parent),
      context_(context),
      defDirPath_(getSavedDefDirPath()) {
    askNull_ =
        addSwitch(QStringLiteral("Предупреждать о пустой парольной фразе"), current.askNullPasPhr);
    askRepeat_ =
        addSwitch(QStringLiteral("Повторный ввод парольной фразы"), current.askRepeatPasPhr);
    dark_ = addSwitch(QStringLiteral("Тёмная тема"), current.darkTheme);
    connect(askNull_, &ToggleSwitch::toggled, this,
            [](bool on) { saveBoolSetting(kAskNullPasPhrKey, on); });
    connect(askRepeat_, &ToggleSwitch::toggled, this,
            [](bool on) { saveBoolSetting(kAskRepeatPasPhrKey, on); });
    // The theme is held by reference and must outlive the page. It changes at once, then the
    // choice is saved.
    connect(dark_, &ToggleSwitch::toggled, this, [&theme](bool on) {
        theme.change(on ? ThemeMode::Dark : ThemeMode::Light);
        saveBoolSetting(kDarkThemeKey, on);
    });

    body()->addWidget(divider(this));
    auto* modeRow = new QHBoxLayout;
    modeRow->setSpacing(6);
    modes_ = new QButtonGroup(this);
    modes_->setExclusive(true);
    const std::pair<Glyph, QString> looks[] = {{Glyph::Person, QStringLiteral("Для себя")},
                                               {Glyph::TwoPersons, QStringLiteral("Точка-точка")},
                                               {Glyph::Crowd, QStringLiteral("Группа")}};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("ModeToggle"));
        button->setCheckable(true);
        button->setIcon(glyphIcon(looks[i].first));
        button->setIconSize(QSize(kModeIconSize, kModeIconSize));
        button->setToolTip(looks[i].second);
        button->setAccessibleName(looks[i].second);
        button->setFocusPolicy(Qt::StrongFocus);
        // The id is the index into kModes, used again when saving and in result().
        modes_->addButton(button, i);
        modeRow->addWidget(button);
    }
    // modeIndex() must return 0 to 2 here, since the group returns null for an unknown id.
    modes_->button(modeIndex(current.defWorkMode))->setChecked(true);
    // idClicked reports clicks only, so checking a button from code saves nothing. Clicking the
    // mode already chosen saves it again.
    connect(modes_, &QButtonGroup::idClicked, this, [](int id) { saveDefWorkMode(kModes[id]); });
    modeRow->addSpacing(10);
    modeRow->addWidget(new QLabel(QStringLiteral("Режим по умолчанию"), this), 1);
    body()->addLayout(modeRow);

    body()->addWidget(divider(this));
    folder_ = new QPushButton(QStringLiteral("Выбрать директорию по умолчанию"), this);
    folder_->setMinimumHeight(36);
    connect(folder_, &QPushButton::clicked, this, &SettingsPage::chooseFolder);
    body()->addWidget(folder_, 0, Qt::AlignLeft);
    body()->addStretch();
    askNull_->setFocus();
}

ToggleSwitch* SettingsPage::addSwitch(const QString& text, bool on) {
    auto* toggle = new ToggleSwitch(this);
    // Done before the caller connects to toggled, so the initial state isn't written back.
    toggle->setChecked(on);
    toggle->setAccessibleName(text);
    // Rows appear in the order of the calls, since each one is appended to the body.
    body()->addWidget(new SwitchRow(text, toggle, this));
    return toggle;
}

QAbstractButton* SettingsPage::modeButton(WorkMode mode) const {
    return modes_->button(modeIndex(mode));
}

void SettingsPage::chooseFolder() {
    const auto chosen = context_.chooseFolder(QStringLiteral("Выбрать директорию по умолчанию"));
    // Without a choice, or with an empty path, the stored folder and the remembered one both stay
    // as they were.
    if (!chosen || chosen->isEmpty()) return;
    saveDefDirPath(*chosen);
    // Kept so that result() returns the new folder.
    defDirPath_ = chosen;
    context_.showSnackBar(QStringLiteral("Директория выбрана"), kSnackBarDurationMs);
}

ApplSettings SettingsPage::result() const {
    // With no button checked, checkedId() is -1 and max turns it into 0, which selects ModeDS.
    return {.askNullPasPhr = askNull_->isChecked(),
            .askRepeatPasPhr = askRepeat_->isChecked(),
            .darkTheme = dark_->isChecked(),
            .defWorkMode = kModes[std::max(0, modes_->checkedId())],
            .defDirPath = defDirPath_};
}
