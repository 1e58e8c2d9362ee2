/*
 * Builds the widgets that the notepad's pages have in common. A page that edits fields calls
 * addFieldListFrame once, then fills a widget from makeFieldList and hands it to showFieldList,
 * which repairs the Tab order each time. The type chooser stores type codes as item data, and
 * chosenType turns them back into types.
 */
#include "gui/notepad/notepad_widgets.h"

#include "core/ui/texts.h"
#include "gui/theme/theme.h"
#include "gui/widgets/app_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr NotepadColumnType kTypes[] = {NotepadColumnType::TypeText, NotepadColumnType::TypeURL,
                                        NotepadColumnType::TypeSecret};
constexpr int kRoundButtonSide = 52;

}  // namespace

QComboBox* makeTypeChooser(NotepadColumnType type, QWidget* parent) {
    auto* chooser = new QComboBox(parent);
    for (const NotepadColumnType each : kTypes) {
        chooser->addItem(toString(each), columnTypeCode(each));
        // The item just added is the last one: for TypeURL the count is 2 here, so index 1 is
        // selected.
        if (each == type) chooser->setCurrentIndex(chooser->count() - 1);
    }
    chooser->setMinimumHeight(kRowButtonSide);
    return chooser;
}

NotepadColumnType chosenType(const QComboBox* chooser) {
    // Reads the stored code, not the caption or the position. A code that matches no type counts
    // as plain text.
    return columnTypeFromCode(chooser->currentData().toInt()).value_or(NotepadColumnType::TypeText);
}

QToolButton* makeRowButton(const QIcon& icon, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(kRowButtonSide, kRowButtonSide);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    // Reachable with Tab, but a mouse click leaves the focus in the field being edited.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

void addAppBarWidget(AppBar* bar, QWidget* widget, int position) {
    // The cast is unchecked, so the bar's layout must be a box layout. Position -1 appends.
    static_cast<QBoxLayout*>(bar->layout())->insertWidget(position, widget, 0, Qt::AlignVCenter);
    // The bar colours its children when its palette changes.
    QEvent change(QEvent::PaletteChange);
    // Sent, not posted, so the bar has handled it before this function returns.
    QCoreApplication::sendEvent(bar, &change);
}

QToolButton* makeRoundAddButton(const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(notepadIcon(NotepadGlyph::Plus, Qt::white));
    button->setIconSize(QSize(26, 26));
    button->setFixedSize(kRoundButtonSide, kRoundButtonSide);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    // Drawn by the theme's style sheet, with a ring when focused.
    button->setObjectName(QStringLiteral("RoundAddButton"));
    return button;
}

FieldListFrame addFieldListFrame(OurPage* page) {
    FieldListFrame frame{};
    frame.scroll = new QScrollArea(page);
    // Only a frame: the keyboard goes to the fields it holds.
    frame.scroll->setFocusPolicy(Qt::NoFocus);
    frame.scroll->setWidgetResizable(true);
    frame.scroll->setFrameShape(QFrame::NoFrame);
    // The stretch gives the list the spare height and keeps the buttons at the bottom.
    page->body()->addWidget(frame.scroll, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    frame.cancel = new QPushButton(texts::kCancel, page);
    frame.ok = new QPushButton(texts::kOk, page);
    for (QPushButton* button : {frame.cancel, frame.ok}) {
        // Otherwise Enter in a line edit could press one of these buttons.
        button->setAutoDefault(false);
        button->setMinimumSize(110, 36);
        buttons->addWidget(button);
    }
    page->body()->addLayout(buttons);
    return frame;
}

void showFieldList(const FieldListFrame& frame, QWidget* list) {
    // The scroll area takes ownership and deletes the list it held before, so pointers to the old
    // rows are no longer valid. This comes first because setTabOrder needs both widgets in the
    // same window.
    frame.scroll->setWidget(list);
    // A list made after the buttons joins the Tab chain after them.
    QWidget* last = list;
    // Follows the focus chain to the last widget inside the list. For an empty list the loop ends
    // at once and the list itself precedes the buttons.
    for (QWidget* w = list->nextInFocusChain(); list->isAncestorOf(w); w = w->nextInFocusChain()) {
        last = w;
    }
    QWidget::setTabOrder(last, frame.cancel);
    QWidget::setTabOrder(frame.cancel, frame.ok);
}

QWidget* makeFieldList(QVBoxLayout*& column) {
    // Has no parent until showFieldList passes it to the scroll area.
    auto* list = new QWidget;
    column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);
    return list;
}

QWidget* makeDivider(QWidget* parent) {
    auto* divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    return divider;
}

void scrollToEndLater(QScrollArea* scroll) {
    // A zero timer fires from the event loop; read right now, the maximum could still be that of
    // the old content. With the scroll area as context, the call is dropped if the area is
    // destroyed first.
    QTimer::singleShot(0, scroll, [scroll] {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    });
}

QColor notepadWarningColour() {
    return theme::errorColor(QGuiApplication::palette());
}
