// The colour a group's name is written in, on the group screen and in the
// workspace's group selector alike.
#pragma once

#include "core/groups/group_list.h"

#include <QColor>
#include <QPalette>

// Administered groups in the accent colour, the others in the theme's text
// colour.
QColor groupColour(const GroupRecord& group, const QPalette& palette);
