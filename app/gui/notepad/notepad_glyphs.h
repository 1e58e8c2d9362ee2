// The notepad pages' own icons, drawn in code in the colour they are given
// (the pages draw them again when the theme or their state changes).
#pragma once

#include <QIcon>

enum class NotepadGlyph { Save, Delete, Warning, Edit, Plus, Link };

QIcon notepadIcon(NotepadGlyph glyph, const QColor& colour);
