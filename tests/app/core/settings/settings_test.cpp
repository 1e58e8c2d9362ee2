// The work folder and the settings store.
#include "core/settings/appl_settings.h"
#include "core/settings/work_folder.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Reads the permission bits of `path` through stat, which follows a symbolic link to its target. A
// failing stat is recorded without stopping the test; `info` starts zeroed, so the result is then
// 0 and a comparison with 0700 fails as well.
mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    // Drops the file type bits: a folder with st_mode 040700 gives 0700. Setuid, setgid and sticky
    // pass the mask, so an unexpected one shows up as a difference.
    return info.st_mode & 07777;
}

class app_work_folder : public testing::Test {
  protected:
    void SetUp() override { deleteAppDir(); }
    void TearDown() override { deleteAppDir(); }
    // Built from QStandardPaths and not from getAppDir, so the tests hold the function against an
    // independent value.
    static QString expectedPath() {
        return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/quorvin";
    }
};

TEST_F(app_work_folder, IsCreatedForTheOwnerOnlyWhateverTheUmask) {
    // With a umask of 0 nothing narrows the mode of a new folder, so 0700 can only come from
    // getAppDir itself. The mask belongs to the whole process and is put back right after the
    // call, or files made later would get open permissions.
    const mode_t saved = ::umask(0);
    const QString path = getAppDir();
    ::umask(saved);
    EXPECT_EQ(path, expectedPath());
    EXPECT_TRUE(path.startsWith(qEnvironmentVariable("XDG_CACHE_HOME")));
    EXPECT_EQ(modeOf(path), 0700u);
    EXPECT_EQ(getAppDir(), path);  // a second call finds it
}

TEST_F(app_work_folder, AnOpenFolderIsClosedAgain) {
    ASSERT_TRUE(QDir().mkpath(expectedPath()));
    // These flags make 0705: everything for the owner, read and enter for others.
    ASSERT_TRUE(QFile::setPermissions(expectedPath(), QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ExeOwner | QFile::ReadOther |
                                                          QFile::ExeOther));
    // The folder already exists here, so the call has to tighten a folder it did not create.
    getAppDir();
    EXPECT_EQ(modeOf(expectedPath()), 0700u);
}

TEST_F(app_work_folder, DeleteRemovesItWithItsContents) {
    const QString path = getAppDir();
    ASSERT_TRUE(QDir(path).mkpath("inner"));
    QFile file(path + "/inner/out.qrv");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    deleteAppDir();
    EXPECT_FALSE(QFileInfo::exists(path));
    deleteAppDir();  // absent: nothing to do
}

TEST_F(app_work_folder, DeleteRemovesALinkButNotWhatItPointsTo) {
    const QString elsewhere = QDir::temp().filePath("talun-workfolder-target");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    QFile kept(elsewhere + "/kept");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    // Only the parent folder is made, because the link needs the last name in the path to be free.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(expectedPath()).absolutePath()));
    ASSERT_TRUE(QFile::link(elsewhere, expectedPath()));

    EXPECT_EQ(getAppDir(), expectedPath());
    deleteAppDir();
    // isSymLink looks at the link itself, while exists() would follow it and also give false for a
    // link whose target is gone.
    EXPECT_FALSE(QFileInfo(expectedPath()).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/kept"));
    QDir(elsewhere).removeRecursively();
}

TEST_F(app_work_folder, AFileInItsPlaceIsAnError) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(expectedPath()).absolutePath()));
    QFile blocker(expectedPath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(getAppDir(), WorkFolderError);
    // What stands at the path is a plain file, so the test removes it itself and leaves the name
    // free for the next one.
    QFile::remove(expectedPath());
}

class app_settings : public testing::Test {
  protected:
    void SetUp() override {
        QSettings store;
        store.clear();
        // Writes the emptied state out now, so the objects opened by the functions under test
        // start from it.
        store.sync();
    }
};

TEST_F(app_settings, AFreshStoreGivesTheDefaults) {
    const ApplSettings settings = getSavedSettings();
    EXPECT_TRUE(settings.askNullPasPhr);
    EXPECT_TRUE(settings.askRepeatPasPhr);
    EXPECT_FALSE(settings.darkTheme);
    EXPECT_EQ(settings.defWorkMode, WorkMode::ModeDS);
    EXPECT_FALSE(settings.defDirPath);
    EXPECT_FALSE(getSavedDarkTheme());
    // Ties the store's fallbacks to the member defaults of the struct: changing one side alone
    // fails here.
    EXPECT_EQ(settings, ApplSettings{});
}

TEST_F(app_settings, EveryKeyRoundTripsInItsStoredForm) {
    saveBoolSetting(kAskNullPasPhrKey, false);
    saveBoolSetting(kAskRepeatPasPhrKey, false);
    saveBoolSetting(kDarkThemeKey, true);
    saveDefWorkMode(WorkMode::ModeTT);
    saveDefDirPath("/home/user/Документы");

    // What another run of the application reads from the file.
    const QSettings restarted(QSettings().fileName(), QSettings::NativeFormat);
    // The keys and the text are spelled out and not taken from the constants, so renaming a
    // constant's value or a stored text fails here instead of losing saved settings.
    EXPECT_EQ(restarted.value("defWorkMode").toString(), "WorkMode.ModeTT");
    EXPECT_EQ(restarted.value("defDirPath").toString(), "/home/user/Документы");
    EXPECT_EQ(restarted.value("askNullPasPhr").toBool(), false);
    EXPECT_EQ(restarted.value("darkTheme").toBool(), true);

    const ApplSettings settings = getSavedSettings();
    EXPECT_FALSE(settings.askNullPasPhr);
    EXPECT_FALSE(settings.askRepeatPasPhr);
    EXPECT_TRUE(settings.darkTheme);
    EXPECT_EQ(settings.defWorkMode, WorkMode::ModeTT);
    EXPECT_EQ(settings.defDirPath, QString("/home/user/Документы"));
    EXPECT_EQ(getSavedDarkTheme(), true);
}

TEST_F(app_settings, WorkModeTexts) {
    // Only exact texts count. An unknown ending, a missing "WorkMode." and a different case fall
    // back to ModeDS, while "WorkMode.ModeUnknown" is a known text and keeps its own value.
    const std::pair<const char*, WorkMode> cases[] = {
        {"WorkMode.ModeDS", WorkMode::ModeDS}, {"WorkMode.ModeTT", WorkMode::ModeTT},
        {"WorkMode.ModeGR", WorkMode::ModeGR}, {"WorkMode.ModeUnknown", WorkMode::ModeUnknown},
        {"WorkMode.ModeXX", WorkMode::ModeDS}, {"ModeTT", WorkMode::ModeDS},
        {"workmode.modett", WorkMode::ModeDS},
    };
    for (const auto& [stored, mode] : cases) {
        QSettings().setValue(kDefWorkModeKey, stored);
        EXPECT_EQ(getSavedSettings().defWorkMode, mode) << stored;
    }
    for (const WorkMode mode :
         {WorkMode::ModeDS, WorkMode::ModeTT, WorkMode::ModeGR, WorkMode::ModeUnknown}) {
        EXPECT_EQ(workModeFromStored(workModeToStored(mode)), mode);
    }
}

}  // namespace
