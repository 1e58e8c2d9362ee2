// The hidden way from the duplication page to the backup page: the taps
// title, PIN field, title, PIN field, title. Any other tap in between starts
// the count again; a title tap out of turn counts as the first one.
#pragma once

class BackupEntryTaps {
  public:
    // A tap on the page's title; true when it opens the backup page.
    bool titleTap();
    // A tap into the field "ПИН основного ТАЛУН".
    void pinFieldTap();
    // A tap into any other field, or the "OK" button.
    void otherTap();

    int titleTaps() const { return titleTaps_; }
    int pinTaps() const { return pinTaps_; }

  private:
    int titleTaps_ = 0;  // T
    int pinTaps_ = 0;    // P
};
