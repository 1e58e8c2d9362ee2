/*
 * Picks the colour by the admin flag first, then by the palette's darkness.
 */
#include "gui/groups/group_colours.h"

#include "gui/theme/theme.h"

QColor groupColour(const GroupRecord& group, const QPalette& palette) {
    if (group.isAdmin) return theme::kSecondary;
    return theme::isDark(palette) ? theme::kDarkText : theme::kPrimaryLight;
}
