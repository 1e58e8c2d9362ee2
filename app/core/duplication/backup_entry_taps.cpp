#include "core/duplication/backup_entry_taps.h"

namespace {

// Title taps before the one that opens the backup page.
constexpr int kTitleTapsBeforeOpening = 2;

}  // namespace

bool BackupEntryTaps::titleTap() {
    if (titleTaps_ != pinTaps_) {
        titleTaps_ = 1;
        pinTaps_ = 0;
        return false;
    }
    if (titleTaps_ == kTitleTapsBeforeOpening) {
        // P keeps its count, so the next title tap is out of turn and
        // starts anew.
        titleTaps_ = 0;
        return true;
    }
    ++titleTaps_;
    return false;
}

void BackupEntryTaps::pinFieldTap() {
    if (titleTaps_ == pinTaps_ + 1) {
        ++pinTaps_;
    } else {
        otherTap();
    }
}

void BackupEntryTaps::otherTap() {
    titleTaps_ = 0;
    pinTaps_ = 0;
}
