// The group records as the token reports them.
#include "core/groups/group_list.h"

#include <gtest/gtest.h>

namespace {

// The first character is dropped whatever it is, and only the value 1 means administered: "xName"
// gives "Name" without the flag. An empty entry yields an empty name.
TEST(app_group_records, TheMarkerTellsTheAdministeredGroups) {
    EXPECT_EQ(GroupRecord::fromTokenEntry(QString(QChar(1)) + "Отдел"),
              (GroupRecord{"Отдел", true}));
    EXPECT_EQ(GroupRecord::fromTokenEntry(QString(QChar(2)) + "Joined"),
              (GroupRecord{"Joined", false}));
    EXPECT_EQ(GroupRecord::fromTokenEntry("xName"), (GroupRecord{"Name", false}));
    EXPECT_EQ(GroupRecord::fromTokenEntry(""), (GroupRecord{"", false}));
}

}  // namespace
