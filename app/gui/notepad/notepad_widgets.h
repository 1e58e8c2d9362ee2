// Pieces the notepad's pages and dialogs share: the type chooser, the small
// icon buttons of a field's row, the round add button and the frame of the
// two small dialogs.
#pragma once

#include "core/notepad/notepad.h"
#include "gui/notepad/notepad_glyphs.h"
#include "gui/widgets/windows.h"

class AppBar;
class OurPage;
class QScrollArea;
class QComboBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// "Текст", "Ссылка" and "Скрытое", set to `type`.
QComboBox* makeTypeChooser(NotepadColumnType type, QWidget* parent);
NotepadColumnType chosenType(const QComboBox* chooser);

// A flat button with an icon and a tooltip, the size of a field's row.
QToolButton* makeRowButton(const QIcon& icon, const QString& tooltip, QWidget* parent);
// The width a row button takes, for the empty space that stands in for one.
inline constexpr int kRowButtonSide = 34;

// Puts a button on the app bar: after its title at `position`, or at its
// right end (-1); the bar gives it its colours.
void addAppBarWidget(AppBar* bar, QWidget* widget, int position = -1);

// A round button with a plus sign.
QToolButton* makeRoundAddButton(const QString& tooltip, QWidget* parent);

// The colour of the notepad's warnings: the sign and the text.
QColor notepadWarningColour();

// The body of a page that edits a list of fields: the list, scrolling, and
// "Отмена" and "ОК" under it.
struct FieldListFrame {
    QScrollArea* scroll;
    QPushButton* cancel;
    QPushButton* ok;
};
FieldListFrame addFieldListFrame(OurPage* page);
// A fresh widget for the list's rows, with its column.
QWidget* makeFieldList(QVBoxLayout*& column);
// Shows `list` in the frame's scroll area; the keyboard goes through the
// list's fields before "Отмена" and "ОК".
void showFieldList(const FieldListFrame& frame, QWidget* list);
// The line between two rows.
QWidget* makeDivider(QWidget* parent);
// Scrolls to the list's end once it has been laid out.
void scrollToEndLater(QScrollArea* scroll);
