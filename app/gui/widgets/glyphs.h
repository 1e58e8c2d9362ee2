// Icons drawn in code, so that they follow the theme.
#pragma once

#include <QIcon>

enum class Glyph {
    Back,
    Menu,
    Eye,
    EyeOff,
    Person,
    TwoPersons,
    Crowd,
    Copy,
    Folder,     // choose a file
    Clear,      // empty the forms
    Preview,    // look at a file
    ArrowDown,  // encrypt: the text goes down into the encrypted form
    ArrowUp,    // decrypt
    ChevronUp,  // scroll a column of tools
    ChevronDown,
};
// Where the icon stands, which sets its colour at paint time: on the page,
// on the app bar, or on a filled button.
enum class IconTone { Text, AppBar, Button };
QIcon glyphIcon(Glyph glyph, IconTone tone = IconTone::Text);
