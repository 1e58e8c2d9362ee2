// Icons drawn in code, so that they follow the theme.
#pragma once

#include <QIcon>

enum class Glyph { Back, Menu, Eye, EyeOff, Person, TwoPersons, Crowd, Copy };
// Where the icon stands, which sets its colour at paint time.
enum class IconTone { Text, AppBar };
QIcon glyphIcon(Glyph glyph, IconTone tone = IconTone::Text);
