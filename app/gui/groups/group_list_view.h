// The list of groups on the group screen: one line per group with dividers
// between them, administered groups in the accent colour, the selected line
// on a highlighted background. It grows with its lines from 56 to 400
// pixels and scrolls inside beyond that.
#pragma once

#include "core/groups/group_list.h"

#include <QListWidget>

#include <optional>

class GroupListView : public QListWidget {
  public:
    explicit GroupListView(QWidget* parent = nullptr);

    // Shows `groupList` as it is now, with `selected` highlighted.
    void showGroups(const GroupList& groupList, std::optional<int> selected);

    static constexpr int kMinHeight = 56;
    static constexpr int kMaxHeight = 400;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void applyColours();
    GroupList shown_;
};
