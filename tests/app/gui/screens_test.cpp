// The shared screens offscreen: message box, progress screen, notice, theme,
// settings page, about page and the widget screen context.
#include "core/settings/appl_settings.h"
#include "core/settings/work_folder.h"
#include "gui/about/about_page.h"
#include "gui/dialogs/message_dialog.h"
#include "gui/dialogs/progress_screen.h"
#include "gui/dialogs/snack_bar.h"
#include "gui/notepad/notepad_widgets.h"
#include "gui/settings/settings_page.h"
#include "gui/shell/my_app.h"
#include "gui/shell/widget_screen_context.h"
#include "gui/widgets/app_bar.h"
#include "gui/widgets/buttons.h"
#include "gui/widgets/fields.h"
#include "gui/widgets/glyphs.h"
#include "modal_helpers.h"
#include "scripted_screen_context.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Requires that a full QApplication already exists: instance() only promises the base class, and
// static_cast checks nothing.
QApplication& application() {
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

// A missing label gives a text such as "<no ProgressText>" in place of a null dereference, so a
// failed comparison names the widget that was not found.
QString labelText(const QWidget& parent, const char* objectName) {
    const auto* label = parent.findChild<QLabel*>(objectName);
    return label ? label->text() : QString("<no %1>").arg(objectName);
}

// ---- MessageDialog ----

TEST(app_message_dialog, ShowsTitleTextAndButtonsInOrder) {
    // The carriage return is dropped but the space before it stays, so " \r\n" is expected back as
    // " \n".
    MessageDialog dialog({"Ошибка", "Первая строка \r\nВторая", "ОК", "Отмена"}, nullptr);
    dialog.show();
    EXPECT_EQ(dialog.findChild<QTextEdit*>("MessageText")->toPlainText(), "Первая строка \nВторая");
    ASSERT_NE(dialog.cancelButton(), nullptr);
    EXPECT_EQ(dialog.cancelButton()->text(), "Отмена");
    EXPECT_EQ(dialog.okButton()->text(), "ОК");
    EXPECT_EQ(dialog.okButton()->objectName(), "OKMesBut");
    // Positions mean something only once the layout has run, which is why the dialog is shown
    // first.
    EXPECT_LT(dialog.cancelButton()->x(), dialog.okButton()->x());
    EXPECT_TRUE(dialog.okButton()->isDefault());
}

TEST(app_message_dialog, AnswersFromItsButtonsAndKeys) {
    // Each row builds a request from its two flags, performs one act and names the answer.
    // bothActions marks a box whose second button is an action of its own and not a way out.
    struct Case {
        const char* what;
        bool withCancel;
        bool bothActions;
        std::function<void(MessageDialog&)> act;
        QString answer;  // empty: not answered, still shown
    };
    // Shared by three rows that differ only in their flags. Escape means cancel when there is a
    // cancel button, OK when OK is the only button, and nothing when both buttons are actions.
    const auto escape = [](MessageDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); };
    const Case cases[] = {
        {"OK button", true, false, [](MessageDialog& d) { d.okButton()->click(); }, kAnswerOk},
        {"cancel button", true, false, [](MessageDialog& d) { d.cancelButton()->click(); },
         kAnswerCancel},
        {"Enter", true, false, [](MessageDialog& d) { QTest::keyClick(&d, Qt::Key_Return); },
         kAnswerOk},
        {"Escape with cancel", true, false, escape, kAnswerCancel},
        {"Escape with one button", false, false, escape, kAnswerOk},
        {"Escape on two actions", true, true, escape, QString()},
        {"second action's button", true, true, [](MessageDialog& d) { d.cancelButton()->click(); },
         kAnswerCancel},
    };
    for (const Case& c : cases) {
        MessageRequest request{"Сообщение", std::nullopt, "ОК", std::nullopt, c.bothActions};
        if (c.withCancel) request.cancelText = "Отмена";
        // A new dialog for every row, since an answered one is closed and keeps its answer.
        MessageDialog dialog(request, nullptr);
        dialog.show();
        c.act(dialog);
        EXPECT_EQ(dialog.answer(), c.answer) << c.what;
        // The expected answer doubles as the expected visibility: only the row with an empty
        // answer leaves the box open.
        EXPECT_EQ(dialog.isVisible(), c.answer.isEmpty()) << c.what;
    }
}

// A request or invitation is one long hex word; all of it must be seen, and
// copied exactly.
TEST(app_message_dialog, ALongWordBreaksInsideTheBoxAndCopiesWhole) {
    // 96 characters without a space, so ordinary wrapping between words finds no place to break.
    const QString hex = QString(48, 'A') + QString(48, '7');
    MessageDialog dialog({"Сообщение",
                          "Данные автоматически скопированы в буфер обмена. \r\n\r\nДанные для "
                          "отправки:\r\n" +
                              hex,
                          "ОК", std::nullopt},
                         nullptr);
    dialog.show();
    auto* text = dialog.findChild<QTextEdit*>("MessageText");
    ASSERT_NE(text, nullptr);
    EXPECT_LE(text->geometry().right(), dialog.width());
    // Every line of the laid-out text lies inside the view.
    QTextDocument* document = text->document();
    EXPECT_LE(document->size().width(), text->width());
    EXPECT_LE(document->size().height(), text->height());
    // The text has four paragraphs, one of them empty. A height above four line spacings is what
    // the hex word needs when it runs on to further lines.
    EXPECT_GT(document->documentLayout()->documentSize().height(),
              4 * text->fontMetrics().lineSpacing());
    text->selectAll();
    EXPECT_TRUE(text->toPlainText().endsWith(hex));
    // selectedText() is what a copy would take, so soft line breaks must add no characters to it.
    // Only the last 96 characters are compared, which stays within the final paragraph and clear
    // of the separators Qt puts between paragraphs.
    EXPECT_EQ(text->textCursor().selectedText().right(hex.size()), hex);
    // The keyboard stays with the buttons: Enter answers.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.answer(), kAnswerOk);
}

TEST(app_message_dialog, WithoutTextShowsNoTextLine) {
    MessageDialog dialog({"Сообщение", std::nullopt, "ОК", std::nullopt}, nullptr);
    // With no text the widget is not created at all, instead of being left empty; the same holds
    // for the cancel button.
    EXPECT_EQ(dialog.findChild<QTextEdit*>("MessageText"), nullptr);
    EXPECT_EQ(dialog.cancelButton(), nullptr);
}

// ---- Progress screen ----

TEST(app_progress_screen, PlainScreenCannotBeDismissed) {
    // Default options give the standard text with neither bar nor cancel button. A QDialog
    // normally closes on Escape, so ignoring the key is something this screen has to do itself.
    ProgressScreen screen(ProgressOptions{}, nullptr);
    screen.show();
    EXPECT_EQ(labelText(screen, "ProgressText"), "Операция выполняется...");
    EXPECT_EQ(screen.bar(), nullptr);
    EXPECT_EQ(screen.cancelButton(), nullptr);
    QTest::keyClick(&screen, Qt::Key_Escape);
    EXPECT_TRUE(screen.isVisible());
}

// Near the top of its window, in the middle, also after the window moves or
// is resized.
TEST(app_progress_screen, StaysCentredOnItsWindow) {
    QWidget window;
    window.setGeometry(100, 100, 800, 600);
    window.show();
    ProgressScreen screen({}, &window);
    screen.show();
    // Reads both geometries at every call, so it can be polled after a move. One pixel of sideways
    // slack covers the rounding of centres between odd and even widths; the top is exact, so a
    // window at y = 100 needs the screen at 124.
    const auto placed = [&] {
        return std::abs(screen.geometry().center().x() - window.geometry().center().x()) <= 1 &&
               screen.geometry().top() == window.geometry().top() + 24;
    };
    EXPECT_TRUE(placed());
    window.setGeometry(50, 40, 1000, 700);
    // The screen may follow its window through queued events, so this placement gets up to a
    // second, unlike the first one.
    EXPECT_TRUE(QTest::qWaitFor(placed, 1000));
}

TEST(app_progress_screen, DeterminateAndCancellable) {
    ProgressScreen screen({.text = "Подключение...", .determinate = true, .cancellable = true},
                          nullptr);
    screen.show();
    EXPECT_EQ(labelText(screen, "ProgressText"), "Подключение...");
    // A quarter done reads as 250, so the bar counts in thousandths whatever the total is.
    screen.setProgress(256, 1024);
    EXPECT_EQ(screen.bar()->value(), 250);
    screen.setProgress(5000, 1024);  // never past the end
    EXPECT_EQ(screen.bar()->value(), screen.bar()->maximum());
    EXPECT_FALSE(screen.cancelRequested());
    // Escape acts as the cancel button: it only records the wish and disables the button, so the
    // request cannot be made again.
    QTest::keyClick(&screen, Qt::Key_Escape);
    EXPECT_TRUE(screen.cancelRequested());
    EXPECT_FALSE(screen.cancelButton()->isEnabled());
    EXPECT_TRUE(screen.isVisible());  // the operation closes it
}

// ---- Snack bar ----

TEST(app_snack_bar, ShowsNearTheTopAndGoesAwayByItself) {
    QWidget window;
    window.resize(800, 600);
    // A label of the window's own, beside the notices.
    auto* label = new QLabel("Режим по умолчанию", &window);
    window.show();
    // Two notices in a row: the second must take the place of the first and not stack beside it.
    showSnackBar(&window, "Режим точка-точка", 50);
    showSnackBar(&window, "Режим группы", 50);
    const auto bars = window.findChildren<QLabel*>("SnackBar");
    // Visible bars are counted, not all of them, because a replaced notice may be hidden and still
    // wait for its deletion. No events are handled before these checks, so the 50 ms timer cannot
    // end the notice first.
    const auto visible =
        std::count_if(bars.begin(), bars.end(), [](QLabel* bar) { return bar->isVisible(); });
    ASSERT_EQ(visible, 1);
    QLabel* bar = *std::find_if(bars.begin(), bars.end(), [](QLabel* b) { return b->isVisible(); });
    EXPECT_EQ(bar->text(), "Режим группы");
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: the notice's lower edge
    // lies at y = 200 of the 600-pixel window.
    EXPECT_EQ(bar->geometry().bottom() + 1, 200);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window.findChildren<QLabel*>("SnackBar").isEmpty(); }, 5000));
    // Replacing a notice removed only notices.
    EXPECT_EQ(window.findChildren<QLabel*>(Qt::FindDirectChildrenOnly), QList<QLabel*>{label});
}

TEST(app_snack_bar, ASidewaysSwipeRemovesIt) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    // One minute, far longer than the five-second wait below, so only the swipe can explain the
    // notice's removal.
    showSnackBar(&window, "Директория выбрана", 60000);
    QLabel* bar = window.findChild<QLabel*>("SnackBar");
    ASSERT_NE(bar, nullptr);
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(20, 10));
    // Built by hand to say exactly what a drag says: no button changed, but the left one is held.
    // The pointer travels from x = 20 to x = 140 at the same height.
    QMouseEvent move(QEvent::MouseMove, QPointF(140, 10), bar->mapToGlobal(QPointF(140, 10)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(140, 10));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window.findChildren<QLabel*>("SnackBar").isEmpty(); }, 5000));
}

// ---- Theme ----

// The application's palette as the platform gives it, before a root sets ours;
// set up before the root, which takes the system theme from it.
struct PlatformPalette {
    // An empty palette makes Qt drop the one set by an earlier test's root and return to the
    // platform's own.
    PlatformPalette() { QApplication::setPalette(QPalette()); }
};

// The tests here share two things that outlive each of them, the application palette and the
// settings store. The members are built before SetUp clears the store, so a test that depends on a
// mode sets it first.
class app_theme : public testing::Test {
  protected:
    void SetUp() override {
        QSettings store;
        store.clear();
        store.sync();
    }
    PlatformPalette platform;
    MyApp root{application()};
};

TEST_F(app_theme, SwitchingChangesTheApplicationPalette) {
    // Light is set before Dark, so both palettes are seen as the result of a change, whatever mode
    // the root started in.
    root.theme().change(ThemeMode::Light);
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), theme::kPrimaryLight);
    EXPECT_EQ(QApplication::palette().color(QPalette::Button), theme::kTeal);
    EXPECT_EQ(QApplication::palette().color(QPalette::ButtonText), QColor(Qt::white));
    EXPECT_FALSE(theme::isDark(QApplication::palette()));

    root.theme().change(ThemeMode::Dark);
    EXPECT_EQ(root.theme().mode(), ThemeMode::Dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), theme::kDarkText);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), theme::kTeal);
    EXPECT_TRUE(theme::isDark(QApplication::palette()));
}

TEST_F(app_theme, AppBarAndErrorsFollowTheTheme) {
    AppBar bar("Настройки", true);
    ErrorLabel error;
    // Hidden widgets take palette changes only when they are shown, and the
    // changes arrive as posted events.
    bar.show();
    error.show();
    root.theme().change(ThemeMode::Light);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.palette().color(QPalette::Window), theme::kPrimaryLight);
    EXPECT_EQ(bar.palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(error.palette().color(QPalette::WindowText), theme::kErrorLight);
    root.theme().change(ThemeMode::Dark);
    QCoreApplication::processEvents();
    // The bar keeps its light-theme background in the dark theme; only its text colour changes.
    EXPECT_EQ(bar.palette().color(QPalette::Window), theme::kPrimaryLight);
    EXPECT_EQ(bar.palette().color(QPalette::WindowText), theme::kDarkText);
    EXPECT_EQ(error.palette().color(QPalette::WindowText), theme::kErrorDark);
}

// Buttons drawn by the theme's style sheet are in the Tab chain, so a focused
// one must show it: a ring (the bar's foreground on the bar, the focus colour
// elsewhere) in both themes, and none when not focused.
TEST_F(app_theme, FocusedButtonsShowTheirRing) {
    QMenu menu;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* bar = new AppBar("Блокнот", true);
    // The layout hands the bar and the add button to the window, which deletes them. The menu
    // stays a local and outlives the window.
    column->addWidget(bar);
    QToolButton* menuButton = bar->addMenuButton("Menu", &menu);
    QToolButton* add = makeRoundAddButton("Добавить", &window);
    column->addWidget(add);
    window.resize(400, 160);
    window.show();
    QApplication::setActiveWindow(&window);
    for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        root.theme().change(mode);
        QCoreApplication::processEvents();
        const bool dark = mode == ThemeMode::Dark;
        // Rebuilt for every mode because the ring colours are taken from the palette that was just
        // applied.
        const struct {
            QToolButton* button;
            QColor ring;
        } cases[] = {{menuButton, theme::appBarForeground(QApplication::palette())},
                     {add, dark ? theme::kDarkText : theme::kPrimaryLight}};
        for (const auto& c : cases) {
            // Takes the pixel one step in from the left edge at half height, where the ring runs.
            // Each call paints the button anew, so it shows the focus state of that moment.
            const auto edge = [&] {
                const QImage shot = c.button->grab().toImage();
                return shot.pixelColor(1, shot.height() / 2);
            };
            // Focus is parked on the back button to see the edge without a ring first. Otherwise a
            // button that always has this colour at its edge would pass.
            bar->backButton()->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return bar->backButton()->hasFocus(); }));
            EXPECT_NE(edge(), c.ring) << dark << " " << c.button->toolTip().toStdString();
            c.button->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return c.button->hasFocus(); }));
            EXPECT_EQ(edge(), c.ring) << dark << " " << c.button->toolTip().toStdString();
        }
    }
}

// A page opened in the dark theme whose switch turns it off, as on the
// settings page: the title keeps the bar's foreground, never the page's navy
// text on the navy bar.
TEST_F(app_theme, ATitleMadeInTheDarkThemeFollowsBackToTheLightOne) {
    root.theme().change(ThemeMode::Dark);
    QDialog page;
    auto* bar = new AppBar("Настройки", true, &page);
    page.show();
    QCoreApplication::processEvents();
    root.theme().change(ThemeMode::Light);
    QCoreApplication::processEvents();
    QLabel* title = bar->findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(Qt::white));
    // The palette says which colour should be used, the picture whether it was. Any light pixel is
    // enough, since smoothed text holds many mixed shades.
    const QImage shot = title->grab().toImage();
    bool drawn = false;  // some pixel of the text in the bar's foreground
    for (int y = 0; y < shot.height() && !drawn; ++y) {
        for (int x = 0; x < shot.width() && !drawn; ++x) {
            drawn = shot.pixelColor(x, y).lightness() > 200;
        }
    }
    EXPECT_TRUE(drawn);
}

TEST_F(app_theme, TheWindowComesBackWithItsSize) {
    root.window().resize(700, 580);
    root.saveWindowGeometry();
    // A second root stands in for the next start of the program. It must be created after the
    // save, as it takes its size from what was stored.
    MyApp next(application());
    EXPECT_EQ(next.window().size(), QSize(700, 580));
}

TEST(app_window, TheFirstWindowFitsTheScreensFreeArea) {
    // The window wants 960 by 720, centred, with 24 pixels free at each side, and never goes below
    // 560 by 520. On 1920 by 1080 that gives x = (1920 - 960) / 2 = 480 and y = 180; on 800 by 600
    // the margins leave 752 by 552.
    const struct {
        QRect available;
        QRect expected;
    } cases[] = {
        {{0, 0, 1920, 1080}, {480, 180, 960, 720}}, {{0, 0, 800, 600}, {24, 24, 752, 552}},
        {{0, 32, 1024, 736}, {32, 56, 960, 688}},   {{0, 0, 640, 480}, {24, 0, 592, 520}},
        {{100, 50, 500, 400}, {100, 50, 560, 520}},
    };
    // When the smallest size does not fit, the window starts at the area's own edge so that its
    // top left corner stays in view. A height of 480 leaves 432 between margins, so 520 is used
    // with y = 0; the 500 by 400 area at (100, 50) keeps that corner.
    for (const auto& c : cases) {
        EXPECT_EQ(firstWindowGeometry(c.available), c.expected)
            << c.available.width() << "x" << c.available.height();
    }
}

TEST_F(app_theme, SavedThemeIsAppliedOnlyWhenTheUserChoseOne) {
    // The store was emptied in SetUp, so loading finds no choice and has to leave the mode alone.
    // A stored false is different from no value: it selects Light, not System.
    root.theme().change(ThemeMode::System);
    root.theme().loadSaved();
    EXPECT_EQ(root.theme().mode(), ThemeMode::System);
    saveBoolSetting(kDarkThemeKey, true);
    root.theme().loadSaved();
    EXPECT_EQ(root.theme().mode(), ThemeMode::Dark);
    saveBoolSetting(kDarkThemeKey, false);
    root.theme().loadSaved();
    EXPECT_EQ(root.theme().mode(), ThemeMode::Light);
}

TEST_F(app_theme, WindowIsTitledAndReplacesItsScreen) {
    EXPECT_EQ(root.window().windowTitle(), "QUORVIN");
    auto* first = new QLabel("first");
    root.replaceScreen(first);
    // Turns null when the label is deleted, which makes the old screen's fate visible without
    // touching a dead pointer.
    QPointer<QLabel> watch(first);
    root.replaceScreen(new QLabel("second"));
    EXPECT_EQ(static_cast<QLabel*>(root.window().centralWidget())->text(), "second");
    // Deletions put off with deleteLater() wait for the event loop, which is not running here, so
    // they are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

TEST(app_font, MontserratFromTheDataFolderElseTheSystemFont) {
    // The next line deletes this folder with all its contents, so XDG_DATA_HOME must point to a
    // place made for the tests.
    const QString fonts = qEnvironmentVariable("XDG_DATA_HOME") + "/taluncipher/fonts";
    QDir(fonts).removeRecursively();
    const QString fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    // If the system already offers Montserrat, a missing file proves nothing about the fallback,
    // so that check is left out.
    if (!QFontDatabase::families().contains("Montserrat")) {
        EXPECT_EQ(loadAppFont(), fallback);
    }

    const QString real = qEnvironmentVariable("TALUN_TEST_REAL_DATA_HOME") + "/taluncipher/fonts";
    if (!QFile::exists(real + "/Montserrat-Regular.ttf")) {
        GTEST_SKIP() << "Montserrat is not installed (scripts/setup-deps installs it)";
    }
    ASSERT_TRUE(QDir().mkpath(fonts));
    // QFile::copy does not overwrite, which works here because the folder was emptied above.
    ASSERT_TRUE(QFile::copy(real + "/Montserrat-Regular.ttf", fonts + "/Montserrat-Regular.ttf"));
    EXPECT_EQ(loadAppFont(), "Montserrat");
}

// ---- Settings page ----

class app_settings_page : public testing::Test {
  protected:
    // Every test starts with no stored keys, which lets the checks tell a key written by the page
    // from one never touched.
    void SetUp() override {
        QSettings store;
        store.clear();
        store.sync();
    }
    // Reads the raw stored value through a new QSettings, past the page and the settings record. A
    // key that is absent gives an invalid QVariant.
    static QVariant stored(const char* key) { return QSettings().value(key); }
    PlatformPalette platform;
    MyApp root{application()};
    ScriptedScreenContext context;
};

TEST_F(app_settings_page, ShowsTheRecordItWasGiven) {
    ApplSettings settings;
    settings.askNullPasPhr = false;
    settings.darkTheme = true;
    settings.defWorkMode = WorkMode::ModeGR;
    // The store is empty at this point, so the non-default states below can only come from the
    // record passed in.
    SettingsPage page(settings, context, root.theme(), nullptr);
    EXPECT_FALSE(page.askNullPasPhrSwitch()->isChecked());
    // This field was left at its default, which is on.
    EXPECT_TRUE(page.askRepeatPasPhrSwitch()->isChecked());
    EXPECT_TRUE(page.darkThemeSwitch()->isChecked());
    EXPECT_TRUE(page.modeButton(WorkMode::ModeGR)->isChecked());
    EXPECT_FALSE(page.modeButton(WorkMode::ModeDS)->isChecked());
    for (const char* text :
         {"Предупреждать о пустой парольной фразе", "Повторный ввод парольной фразы", "Тёмная тема",
          "Режим по умолчанию"}) {
        const auto labels = page.findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) {
            return l->text() == text;
        })) << text;
    }
    EXPECT_EQ(page.folderButton()->text(), "Выбрать директорию по умолчанию");
    for (QWidget* control : page.findChildren<QAbstractButton*>()) {
        EXPECT_TRUE(control->isEnabled());
    }
}

TEST_F(app_settings_page, UnknownModeSelectsTheFirstToggle) {
    ApplSettings settings;
    // ModeUnknown has no toggle of its own. The page falls back to ModeDS and also reports that in
    // result(), so the unknown value does not survive a visit.
    settings.defWorkMode = WorkMode::ModeUnknown;
    SettingsPage page(settings, context, root.theme(), nullptr);
    EXPECT_TRUE(page.modeButton(WorkMode::ModeDS)->isChecked());
    EXPECT_EQ(page.result().defWorkMode, WorkMode::ModeDS);
}

TEST_F(app_settings_page, EveryChangeIsStoredAtOnce) {
    // Both questions are on by default, so one click on each switch must store false.
    SettingsPage page(ApplSettings{}, context, root.theme(), nullptr);
    page.askNullPasPhrSwitch()->click();
    EXPECT_EQ(stored(kAskNullPasPhrKey), false);
    page.askRepeatPasPhrSwitch()->click();
    EXPECT_EQ(stored(kAskRepeatPasPhrKey), false);
    page.modeButton(WorkMode::ModeTT)->click();
    // The mode is stored as a text with its type name in front, not as a number.
    EXPECT_EQ(stored(kDefWorkModeKey), "WorkMode.ModeTT");
    EXPECT_TRUE(page.modeButton(WorkMode::ModeTT)->isChecked());
    EXPECT_FALSE(page.modeButton(WorkMode::ModeDS)->isChecked());
    EXPECT_FALSE(stored(kDarkThemeKey).isValid());  // untouched keys stay absent

    const ApplSettings result = page.result();
    EXPECT_FALSE(result.askNullPasPhr);
    EXPECT_FALSE(result.askRepeatPasPhr);
    EXPECT_EQ(result.defWorkMode, WorkMode::ModeTT);
    // The record held by the page and one read afresh from the store must agree, with absent keys
    // filled in from the defaults.
    EXPECT_EQ(getSavedSettings(), result);
}

TEST_F(app_settings_page, DarkThemeSwitchChangesTheThemeBeforeLeaving) {
    // Starts from System so that the first click is a real change to Dark. Switching off again
    // gives Light and does not return to System.
    root.theme().change(ThemeMode::System);
    SettingsPage page(ApplSettings{}, context, root.theme(), nullptr);
    page.darkThemeSwitch()->click();
    EXPECT_EQ(root.theme().mode(), ThemeMode::Dark);
    EXPECT_TRUE(theme::isDark(QApplication::palette()));
    EXPECT_EQ(stored(kDarkThemeKey), true);
    page.darkThemeSwitch()->click();
    EXPECT_EQ(root.theme().mode(), ThemeMode::Light);
    EXPECT_EQ(stored(kDarkThemeKey), false);
}

TEST_F(app_settings_page, SwitchesAnswerTheKeyboard) {
    SettingsPage page(ApplSettings{}, context, root.theme(), nullptr);
    page.show();
    QTest::keyClick(page.askRepeatPasPhrSwitch(), Qt::Key_Space);
    EXPECT_FALSE(page.askRepeatPasPhrSwitch()->isChecked());
    EXPECT_EQ(stored(kAskRepeatPasPhrKey), false);
}

TEST_F(app_settings_page, ChosenFolderIsStoredAndAnnounced) {
    SettingsPage page(ApplSettings{}, context, root.theme(), nullptr);
    // The picker's answer is queued before the click, because the scripted context hands it out
    // while the click is handled.
    context.fileAnswers = {"/srv/out"};
    page.folderButton()->click();
    EXPECT_EQ(stored(kDefDirPathKey), "/srv/out");
    EXPECT_EQ(page.result().defDirPath, QString("/srv/out"));
    // The context logs what it was asked to show in order: entry 0 is the picker, entry 1 the
    // notice. ASSERT keeps the indexing in range.
    ASSERT_EQ(context.shown.size(), 2u);
    EXPECT_EQ(context.shown[1].kind, ShownKind::SnackBar);
    EXPECT_EQ(context.shown[1].text, "Директория выбрана");
}

TEST_F(app_settings_page, CancelledPickerChangesNothing) {
    // Saved before the page is built, since the default record passed to it carries no folder.
    saveDefDirPath("/home/before");
    SettingsPage page(ApplSettings{}, context, root.theme(), nullptr);
    context.fileAnswers = {std::nullopt};
    page.folderButton()->click();
    EXPECT_EQ(stored(kDefDirPathKey), "/home/before");
    EXPECT_EQ(page.result().defDirPath, QString("/home/before"));  // read when the page opened
    EXPECT_EQ(context.shown.size(), 1u);                           // the picker, no notice
}

TEST_F(app_settings_page, BackArrowLeavesThePage) {
    SettingsPage page(ApplSettings{}, context, root.theme(), nullptr);
    page.show();
    page.appBar()->backButton()->click();
    EXPECT_FALSE(page.isVisible());
}

// ---- About page ----

TEST(app_about_page, ShowsDescriptionAndVersion) {
    AboutPage page(nullptr);
    EXPECT_EQ(labelText(page, "AboutDescription"), kAppDescription);
    EXPECT_EQ(labelText(page, "AboutVersion"), "Версия 9.8.7");
}

// ---- Widget screen context ----

TEST(app_widget_screen_context, MessageBoxAnswersThroughTheContext) {
    QWidget window;
    window.show();
    WidgetScreenContext context(&window);
    // showMessage returns only with an answer, so the callback that gives one must be waiting
    // beforehand.
    onNextModal([](QWidget* modal) {
        auto* box = qobject_cast<MessageDialog*>(modal);
        ASSERT_NE(box, nullptr);
        box->cancelButton()->click();
    });
    EXPECT_EQ(context.showMessage({"Предупреждение", "Текст", "ОК", "Отмена"}), kAnswerCancel);
}

TEST(app_widget_screen_context, ProgressOpensReportsAndCloses) {
    QWidget window;
    window.show();
    WidgetScreenContext context(&window);
    context.openProgress({.text = kProgressText, .determinate = true, .cancellable = true});
    // Unlike showMessage, openProgress returns while its screen stays open, so the screen can be
    // picked up here as the active modal widget.
    auto* screen = qobject_cast<ProgressScreen*>(QApplication::activeModalWidget());
    ASSERT_NE(screen, nullptr);
    context.setProgress(1, 2);
    EXPECT_EQ(screen->bar()->value(), screen->bar()->maximum() / 2);
    EXPECT_FALSE(context.progressCancelRequested());
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(context.progressCancelRequested());
    // The screen pointer is not used from here on; the check that follows asks the application
    // instead.
    context.closeProgress();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    context.closeProgress();  // closing twice is harmless
}

TEST(app_widget_screen_context, NoticeAndClipboard) {
    QWidget window;
    window.resize(600, 400);
    window.show();
    WidgetScreenContext context(&window);
    context.showSnackBar("Получившийся файл не сохранится", 1000);
    // The notice is a child of the context's window, which is how it can be found by name.
    const auto* bar = window.findChild<QLabel*>("SnackBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), "Получившийся файл не сохранится");
    context.setClipboardText("A1B2C3");
    EXPECT_EQ(context.clipboardText(), "A1B2C3");
}

}  // namespace

// The bar's menu opens under its button, their right edges lined up, so a
// button at the window's right end keeps its menu inside the window.
TEST(app_app_bar, TheMenuOpensLeftwardsUnderItsButton) {
    AppBar bar("Блокнот", true);
    QMenu menu;
    menu.addAction("Настройки Блокнота");
    menu.addAction("Вернуться к шифрованию");
    QToolButton* button = bar.addMenuButton("NotepadMenu", &menu);
    bar.resize(800, 56);
    bar.show();
    // The point passed is the button's lower left corner, from which a menu would normally extend
    // to the right. Ending at the right edge therefore shows that its position was corrected.
    menu.popup(button->mapToGlobal(QPoint(0, button->height())));
    ASSERT_TRUE(menu.isVisible());
    const QPoint corner = button->mapToGlobal(QPoint(button->width(), button->height()));
    // QRect::right() is the last column inside the menu, so one is added before comparing it with
    // the corner's coordinate.
    EXPECT_EQ(menu.geometry().right() + 1, corner.x());
    EXPECT_EQ(menu.geometry().top(), corner.y());
    menu.close();
}

TEST(app_app_bar, F10OpensTheMenu) {
    QWidget window;
    auto* bar = new AppBar("Блокнот", true, &window);
    QMenu menu;
    menu.addAction("Настройки Блокнота");
    bar->addMenuButton("NotepadMenu", &menu);
    window.show();
    QApplication::setActiveWindow(&window);
    // A key shortcut works only in the active window, so the test waits for activation before
    // pressing F10.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The menu runs its own loop while open; the timer looks from inside it.
    bool shown = false;
    QTimer::singleShot(0, &menu, [&] {
        shown = menu.isVisible();
        menu.close();
    });
    QTest::keyClick(&window, Qt::Key_F10);
    // Gives anything the key press left in the queue its turn before the result is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown);
}

// Both lines of a two-line label stand centred, with or without an icon
// beside them, also under a style sheet: the middles of their ink agree.
TEST(app_centred_lines_button, EachLineIsCentred) {
    for (bool withIcon : {false, true}) {
        CentredLinesButton button("Зашифровать\nфайл");
        // Styled as the workspace styles its main button.
        button.setStyleSheet(
            "QPushButton { background: #469FB0; color: white; border-radius: 8px; "
            "font-size: 16px; padding: 4px 16px; }");
        if (withIcon) button.setIcon(glyphIcon(Glyph::ArrowDown, IconTone::Button));
        button.setIconSize(QSize(22, 22));
        button.resize(400, 64);
        const QImage shot = button.grab().toImage();
        // A sample from inside the left padding, clear of the rounded edge, the icon and the text;
        // every pixel of another colour counts as ink.
        const QColor background = shot.pixelColor(4, shot.height() / 2);
        const int iconRight = [&] {
            if (!withIcon) return 0;
            // The icon's ink is the first from the left, in the middle row.
            int x = 0;
            while (x < shot.width() && shot.pixelColor(x, shot.height() / 2) == background) ++x;
            // 22 is the icon width set above, so the search for text starts to the right of the
            // icon and does not mistake it for a letter.
            return x + 22;
        }();
        // Finds the outermost ink columns between the two rows and returns the point halfway: ink
        // from 120 to 280 gives 200. The last four columns are skipped because of the button's
        // edge.
        const auto middleOfInk = [&](int top, int bottom) {
            int left = shot.width(), right = -1;
            for (int y = top; y < bottom; ++y) {
                for (int x = iconRight + 1; x < shot.width() - 4; ++x) {
                    if (shot.pixelColor(x, y) == background) continue;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
            return (left + right) / 2.0;
        };
        // For a picture 64 pixels high this compares rows 6 to 30 with rows 33 to 57, leaving out
        // the border and the gap between the lines. Two pixels of slack allow for letters whose
        // ink is not symmetrical.
        const int half = shot.height() / 2;
        EXPECT_NEAR(middleOfInk(6, half - 1), middleOfInk(half + 1, shot.height() - 6), 2.0)
            << withIcon;
    }
}

// The check box's box is drawn in the page's text colour in both themes, and
// filled when checked.
TEST(app_check_box, TheBoxStandsOutInBothThemes) {
    for (bool dark : {false, true}) {
        OurCheckBox box("Ускоренный");
        // The palette is set on the box alone, so the application's theme stays as it was.
        box.setPalette(dark ? theme::darkPalette() : theme::lightPalette());
        box.resize(box.sizeHint());
        QStyleOptionButton option;
        // Gives the style the box's size and state, which it needs to say where the indicator is
        // drawn.
        option.initFrom(&box);
        const QRect indicator =
            box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        // Looks for one exact match inside the indicator. The box is painted anew for each call,
        // so the call after setChecked sees the new state.
        const auto holds = [&](const QColor& colour) {
            const QImage shot = box.grab().toImage();
            for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
                for (int x = indicator.left(); x <= indicator.right(); ++x) {
                    if (shot.pixelColor(x, y) == colour) return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(holds(box.palette().color(QPalette::WindowText))) << dark;
        // Without this the later check would prove little: teal must be absent before the box is
        // checked to count as its filling afterwards.
        EXPECT_FALSE(holds(theme::kTeal)) << dark;
        box.setChecked(true);
        EXPECT_TRUE(holds(theme::kTeal)) << dark;
    }
}

// A focused switch draws its ring whole, on or off: nothing reaches its edges.
TEST(app_toggle_switch, TheFocusRingIsNeverClipped) {
    QWidget window;
    auto* toggle = new ToggleSwitch(&window);
    toggle->resize(toggle->sizeHint());
    window.show();
    QApplication::setActiveWindow(&window);
    toggle->setFocus();
    // The ring is drawn only with focus. Without it the outer columns would be plain background
    // and the test would pass without testing anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle->hasFocus(); }));
    for (bool on : {false, true}) {
        toggle->setChecked(on);
        const QImage shot = toggle->grab().toImage();
        // The corner serves as the reference colour. The first and last columns must match it in
        // every row, since anything drawn there would be touching the widget's edge, where
        // painting is cut off.
        const QColor background = shot.pixelColor(0, 0);
        for (int y = 0; y < shot.height(); ++y) {
            EXPECT_EQ(shot.pixelColor(0, y), background) << on << " left, row " << y;
            EXPECT_EQ(shot.pixelColor(shot.width() - 1, y), background)
                << on << " right, row " << y;
        }
    }
}
