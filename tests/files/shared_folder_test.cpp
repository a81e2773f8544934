// Every writer in a program folder shared with a group: a symbolic link that a member of the group
// put there is not followed to the owner's private files, and the owner's own link still is.

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <cerrno>
#include <cstring>
#include <functional>

#include "another_user.h"
#include "chart_setup.h"
#include "controller_link.h"
#include "csv_logging.h"
#include "log_fixture.h"
#include "settings_transfer.h"
#include "startup.h"

namespace {

using testsupport::fileText;

constexpr gid_t kShareGroup = 65534;  // the group inChild's other user is in
const std::string kPrivate = "the owner's own\r\n";

class SharedFolderTest : public testsupport::WindowFixture {
protected:
    // The reason told after one of the messages `ids`, or "" where none was shown.
    std::string toldReason(std::initializer_list<int> ids) const {
        for (const auto& m : msgs.shown)
            for (int id : ids)
                if (m.text.starts_with(platform::ResText(id) + "\n")) return m.text.substr(m.text.rfind('\n') + 1);
        return {};
    }
    // The program folder `owner:share 2775` and beside it a 0700 folder with a 0600 file `name`;
    // a window of its own on that program folder, since a failure is told once until a write
    // succeeds. False where another user cannot reach a folder here.
    bool sharedFolders(const char* name) {
        w.reset();
        base = testsupport::folderForAnotherUser();
        if (!base) return false;
        share = base->filePath("share");
        hidden = base->filePath("private");
        secret = hidden + "/" + name;
        EXPECT_TRUE(QDir().mkdir(share) && QDir().mkdir(hidden));
        EXPECT_EQ(::chown(QFile::encodeName(share).constData(), 0, kShareGroup), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(share).constData(), 02775), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(hidden).constData(), 0700), 0);
        QFile f(secret);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kPrivate.c_str());
        f.close();
        EXPECT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
        setenv("QZ510_HOME", QFile::encodeName(share).constData(), 1);
        w = std::make_unique<MainDisp>(s);
        w->regRead();
        msgs.shown.clear();
        return true;
    }
    // A symbolic link at `at` to `to`, made by a member of the folder's group or by the owner.
    static int makeLink(const QString& to, const QString& at, bool byMember) {
        const auto make = [&] {
            return ::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()) == 0 ? 0 : errno;
        };
        return byMember ? testsupport::inChild(make, true) : make();
    }
    // The private file as it was, with nothing made beside it.
    void privateFileKept() const {
        EXPECT_EQ(fileText(secret), kPrivate);
        EXPECT_EQ(QDir(hidden).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString(),
                  QFileInfo(secret).fileName().toStdString());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(secret).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }

    std::unique_ptr<QTemporaryDir> base;
    QString share, hidden, secret;
};

TEST_F(SharedFolderTest, AGroupMembersLinkIsNotFollowedAndTheOwnersIs) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's link needs the superuser";
    struct Writer {
        const char* what;
        const char* name;
        std::function<std::string(const QString& path)> save;  // the reason it told, or ""
    } writers[] = {
        {"chart file at start", "QZCHART1.DAT",
         [&](const QString& path) {
             const qz::ChartFilesSetUp done = qz::system_init_files(s, QFileInfo(path).path());
             return done.failed.contains("QZCHART1.DAT") ? std::string(std::strerror(done.failedError)) : "";
         }},
        {"settings file", "ch1.dat",
         [&](const QString& path) {
             qz::saveSettingsFile(path, "\"QZ-510\"\r\n1\r\n");
             return toldReason({985, 1050});
         }},
        {"export", "all.csv",
         [&](const QString& path) {
             msgs.fileAnswers.push_back(path.toStdString());
             w->mnuSave_CSV->trigger();
             return toldReason({970});
         }},
        {"log", "log.csv",
         [&](const QString& path) {
             present(0);
             w->Check1->setChecked(true);
             w->Savename_text->setText(path);
             w->Logging_time->setCurrentIndex(9);
             w->logging->Command1_Click(0);
             w->logging->Command1_Click(1);
             return toldReason({555});
         }},
        {"alarm history", "His_2026_3_12_12_0.txt",
         [&](const QString& path) {
             s.HistoryFile = path.toStdString();
             w->link->History_Start(historyFileHead(QDate(2026, 3, 12)));
             w->link->History_Write("NAK", 14, 0);
             return toldReason({414});
         }},
    };
    enum class Link { ToPrivateFile, ToNameNotThere, InPlaceOfFolder };
    const struct Case {
        const char* what;
        Link link;
        bool byMember;  // else by the owner
    } cases[] = {
        {"a member's link to the owner's private file", Link::ToPrivateFile, true},
        {"a member's link to a name not there in the owner's private folder", Link::ToNameNotThere, true},
        {"a member's link in place of a folder, to the owner's private folder", Link::InPlaceOfFolder, true},
        {"the owner's own link to the private file", Link::ToPrivateFile, false},
        {"the owner's own link in place of a folder", Link::InPlaceOfFolder, false},
    };
    for (const Writer& writer : writers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(writer.what);
            SCOPED_TRACE(c.what);
            if (!sharedFolders(writer.name)) GTEST_SKIP() << "no folder here that another user may reach";
            const bool folderLink = c.link == Link::InPlaceOfFolder;
            const QString link = share + (folderLink ? "/sub" : QString("/") + writer.name);
            const QString to = folderLink ? hidden : c.link == Link::ToNameNotThere ? hidden + "/new" : secret;
            ASSERT_EQ(makeLink(to, link, c.byMember), 0);
            const QString path = folderLink ? link + "/" + writer.name : link;

            const std::string told = writer.save(path);
            EXPECT_TRUE(QFileInfo(link).isSymLink());
            if (c.byMember) {
                EXPECT_EQ(told, "Permission denied");
                privateFileKept();
            } else {
                EXPECT_EQ(told, "");
                EXPECT_NE(fileText(secret), kPrivate);
            }
        }
    }
}

// The month's log folders are made in the program folder, not through a member's link in place
// of `Logging`; through the owner's own link they are.
TEST_F(SharedFolderTest, TheLogsFoldersAreNotMadeThroughAMembersLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's link needs the superuser";
    for (const bool byMember : {true, false}) {
        SCOPED_TRACE(byMember ? "a member's link" : "the owner's own link");
        if (!sharedFolders("notes.txt")) GTEST_SKIP() << "no folder here that another user may reach";
        ASSERT_EQ(makeLink(hidden, share + "/Logging", byMember), 0);
        present(0);
        w->Check1->setChecked(true);
        w->Logging_time->setCurrentIndex(9);
        w->logging->Command1_Click(0);
        w->logging->Command1_Click(1);
        if (byMember) {
            EXPECT_EQ(toldReason({555}), "Permission denied");
            privateFileKept();
        } else {
            EXPECT_EQ(toldReason({555}), "");
            EXPECT_EQ(QDir(hidden + "/2026/03").entryList(QDir::Files).size(), 1);
        }
    }
}

}  // namespace
