// "Сделать дубликат": the PUK and PIN of the main token and of the duplicate,
// and the hidden way to the backup page (see BackupEntryTaps).
#pragma once

#include "core/duplication/backup_entry_taps.h"
#include "gui/widgets/windows.h"

#include <array>

class AppSession;
class PasswordField;
class QLabel;
class QPushButton;
class ScreenContext;

class DublCardPage : public OurPage {
  public:
    enum Field { MainPuk, MainPin, DublPuk, DublPin };

    DublCardPage(ScreenContext& context, AppSession& session, QWidget* parent);

    PasswordField* field(Field which) const { return fields_[which]; }
    QPushButton* okButton() const { return ok_; }
    QLabel* titleLabel() const { return title_; }
    const BackupEntryTaps& taps() const { return taps_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void okPressed();
    void openBackupPage();
    ScreenContext& context_;
    AppSession& session_;
    std::array<PasswordField*, 4> fields_{};
    QPushButton* ok_;
    QLabel* title_;
    BackupEntryTaps taps_;
};
