// Settings files: the three layouts byte for byte, reading them back, what a reader refuses, the
// whole-file save, and which checked batch items each kind of channel takes.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <functional>
#include <QFileInfo>
#include <QTemporaryDir>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>

#include "another_user.h"
#include "csv_record.h"
#include "file_size_limit.h"
#include "item_codes.h"
#include "settings_file.h"
#include "settings_transfer.h"
#include "whole_file.h"

namespace {

using testsupport::folderForAnotherUser;
using testsupport::inChild;
using testsupport::kNoTracing;

// Lines joined with CR LF, the last one ended too.
std::string crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

std::vector<std::string> numbers(int first, int count, const std::function<int(int)>& value) {
    std::vector<std::string> out;
    for (int i = first; i < first + count; ++i) out.push_back(std::to_string(value(i)));
    return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int channelValue(int ch, int item) { return (item % 3 == 0 ? -1 : 1) * (ch * 100 + item); }

qz::ProgramState filledState() {
    qz::ProgramState s;
    for (int ch = 0; ch < qz::kChannels; ++ch)
        for (int item = 0; item < qz::kItems; ++item) s.DataSet[ch][item] = static_cast<qz::Int16>(channelValue(ch, item));
    s.ModelFlag[7] = -1;
    s.DataSet[7][10] = -32768;
    s.DataSet[7][56] = 32767;
    for (int item = 0; item < qz::kItems; ++item) s.LogSetting_data[item] = static_cast<qz::Int16>(item * 7 - 200);
    qz::markAllKnown(s);  // every value read from the controllers
    return s;
}

TEST(SettingsFileTest, LayoutsByteForByte) {
    const qz::ProgramState s = filledState();

    const auto channel3 = crlf(std::vector<std::string>{"\"QZ-510\""} +
                               numbers(10, 47, [](int item) { return channelValue(3, item); }));
    EXPECT_EQ(qz::channelFileText(s, 3), channel3);
    EXPECT_EQ(qz::channelFileText(s, 3).substr(0, 26), "\"QZ-510\"\r\n310\r\n311\r\n-312\r\n");

    auto channel7 = std::vector<std::string>{"\"RMX-510\"", "-32768"} +
                    numbers(11, 45, [](int item) { return channelValue(7, item); }) + std::vector<std::string>{"32767"};
    EXPECT_EQ(qz::channelFileText(s, 7), crlf(channel7));

    std::string all;
    for (int ch = 0; ch < qz::kChannels; ++ch) all += qz::channelFileText(s, ch);
    EXPECT_EQ(qz::allChannelFileText(s), all);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 4560);

    // Items 10..54 of the batch values, under the primary tag whatever the channels are.
    const auto batch = crlf(std::vector<std::string>{"\"QZ-510\""} + numbers(10, 45, [](int item) { return item * 7 - 200; }));
    EXPECT_EQ(qz::batchFileText(s), batch);
    EXPECT_EQ(std::count(batch.begin(), batch.end(), '\n'), 46);
}

// The output switch, auto/manual and the manual MV (items 45..47) come with the status word and
// the poll; one not read is saved as any value not read, an empty line. A load never sends them,
// so the save does not name them. The second family has none of them.
TEST(SettingsFileTest, SwitchesAndManualMvAreSavedOnlyWhereRead) {
    const struct Case {
        const char* name;
        int ch;
        std::vector<int> notRead;
        std::vector<int> emptyLines;
    } cases[] = {
        {"status word not read, manual MV refused", 3, {45, 46, 47}, {45, 46, 47}},
        {"automatic mode: manual MV not asked", 3, {47}, {47}},
        {"all read", 3, {}, {}},
        {"second family", 7, {45, 46, 47}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qz::ProgramState s = filledState();
        for (int item : qz::itemsNotOnRmx()) s.ItemNotOnRMX[item] = -1;
        for (int item : c.notRead) s.Known[c.ch][item] = false;
        std::vector<std::string> lines;
        const std::string text = qz::channelFileText(s, c.ch);
        for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(text.substr(at, end - at));
        ASSERT_EQ(lines.size(), 48u);
        for (int item = 45; item <= 47; ++item) {
            const bool empty = std::count(c.emptyLines.begin(), c.emptyLines.end(), item) > 0;
            EXPECT_EQ(lines[item - 9], empty ? "" : std::to_string(channelValue(c.ch, item))) << "item " << item;
        }
        qz::ChannelItems named;
        qz::addNotRead(named, s, c.ch, qz::channelBlock(s, c.ch));
        EXPECT_TRUE(named.empty());
    }
}

TEST(SettingsFileTest, WhatIsWrittenReadsBack) {
    const qz::ProgramState s = filledState();
    struct Case {
        std::string text;
        int blocks, values;
    } cases[] = {{qz::channelFileText(s, 7), 1, 47}, {qz::allChannelFileText(s), 95, 47}, {qz::batchFileText(s), 1, 45}};
    for (const auto& c : cases) {
        std::vector<qz::SettingsBlock> read;
        ASSERT_EQ(qz::readSettingsBlocks(c.text, c.blocks, c.values, read).kind, qz::ReadProblem::None);
        ASSERT_EQ(read.size(), static_cast<size_t>(c.blocks));
        EXPECT_EQ(read.front().values.size(), static_cast<size_t>(c.values));
    }
    std::vector<qz::SettingsBlock> all;
    qz::readSettingsBlocks(qz::allChannelFileText(s), 95, 47, all);
    for (int ch = 0; ch < qz::kChannels; ++ch) {
        EXPECT_EQ(all[ch].tag, ch == 7 ? "RMX-510" : "QZ-510");
        for (int k = 0; k < 47; ++k) ASSERT_EQ(all[ch].values[k], s.DataSet[ch][10 + k]) << ch << " " << k;
    }
    // A longer file gives its first block; bare LF line ends and blanks around a number read too.
    std::vector<qz::SettingsBlock> batch;
    EXPECT_EQ(qz::readSettingsBlocks("\"RMX-510\"\n 12 \n-3\n", 1, 2, batch).kind, qz::ReadProblem::None);
    EXPECT_EQ(batch[0].tag, "RMX-510");
    EXPECT_EQ(batch[0].values, (std::vector<qz::Int16>{12, -3}));
}

TEST(SettingsFileTest, BadFieldsGiveNothingAndTheirLine) {
    struct Case {
        const char* name;
        std::string text;
        qz::ReadProblem::Kind kind;
        int line;
        int blocks = 1;
    } cases[] = {
        {"empty", "", qz::ReadProblem::EndsEarly, 1},
        {"tag only", crlf({"\"QZ-510\""}), qz::ReadProblem::EndsEarly, 2},
        {"one value short", crlf({"\"QZ-510\"", "1", "2"}), qz::ReadProblem::EndsEarly, 4},
        {"last line without its end", "\"QZ-510\"\r\n1\r\n2\r\n3", qz::ReadProblem::None, 0},
        {"word", crlf({"\"QZ-510\"", "1", "abc", "3"}), qz::ReadProblem::NotANumber, 3},
        // A value saved as not read.
        {"empty line", crlf({"\"QZ-510\"", "1", "", "3"}), qz::ReadProblem::NotRead, 3},
        {"blanks only", crlf({"\"QZ-510\"", "1", "2", " \t"}), qz::ReadProblem::NotRead, 4},
        {"decimals", crlf({"\"QZ-510\"", "1", "2.5", "3"}), qz::ReadProblem::NotANumber, 3},
        {"quoted number", crlf({"\"QZ-510\"", "\"1\"", "2", "3"}), qz::ReadProblem::NotANumber, 2},
        {"sign alone", crlf({"\"QZ-510\"", "1", "2", "-"}), qz::ReadProblem::NotANumber, 4},
        {"binary", std::string("\x01\xff\x00\x7f\r\n\x80\x81\r\n", 10) + "2\r\n3\r\n", qz::ReadProblem::NotANumber, 2},
        {"above 16 bits", crlf({"\"QZ-510\"", "32768", "2", "3"}), qz::ReadProblem::OutOfRange, 2},
        {"below 16 bits", crlf({"\"QZ-510\"", "1", "-32769", "3"}), qz::ReadProblem::OutOfRange, 3},
        {"far above", crlf({"\"QZ-510\"", "1", "2", "99999999999999999999"}), qz::ReadProblem::OutOfRange, 4},
        {"the ends of the range", crlf({"\"QZ-510\"", "-32768", "32767", "+5"}), qz::ReadProblem::None, 0},
        // Every block is checked, not only the first.
        {"word in a later block", crlf({"\"QZ-510\"", "1", "2", "3", "\"RMX-510\"", "4", "x", "6"}),
         qz::ReadProblem::NotANumber, 7, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qz::SettingsBlock> read{{"kept", {9}, {true}}};
        const qz::ReadProblem problem = qz::readSettingsBlocks(c.text, c.blocks, 3, read);
        EXPECT_EQ(problem.kind, c.kind);
        EXPECT_EQ(problem.line, c.line);
        if (c.kind != qz::ReadProblem::None) {
            EXPECT_EQ(read.front().tag, "kept");
        }
    }
    EXPECT_EQ(qz::readProblemText({qz::ReadProblem::NotANumber, 17}),
              "The selected file holds a setting value that is not a whole number. Nothing was loaded.\nLine: 17");
    EXPECT_EQ(qz::readProblemText({qz::ReadProblem::NotRead, 5}),
              "The selected file holds a setting value that was not read from the controller when the file was "
              "saved. Nothing was loaded.\nLine: 5");
}

// Every file written whole: the new text in place only once it is all on the disk; otherwise
// the old file byte for byte, nothing beside it, and the reason.
TEST(WholeFileTest, ReplacesTheFileOnlyWhenAllIsWritten) {
    const std::string old = "old text\r\n", text(5000, 'n');
    struct Case {
        const char* what;
        const char* name;        // written to, in a folder of its own
        bool exists;             // a file of the name is there before
        rlim_t limit;            // a file-size limit during the write; 0 for none
        int error;
    } cases[] = {
        {"a new file", "a.dat", false, 0, 0},
        {"over an old file", "a.dat", true, 0, 0},
        {"a disk that fills part-way", "a.dat", true, 4096, EFBIG},
        {"a disk that is full", "a.dat", true, 1, EFBIG},
        {"a new file on a full disk", "a.dat", false, 1, EFBIG},
        {"a folder that is not there", "missing/a.dat", false, 0, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(c.name);
        if (c.exists) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old.c_str());
            f.close();
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        }
        int err;
        {
            std::optional<testsupport::FileSizeLimit> limit;
            if (c.limit) limit.emplace(c.limit);
            err = qz::replaceWhole(QFile::encodeName(path).toStdString(), text);
        }
        EXPECT_EQ(err, c.error) << std::strerror(err);
        std::string bytes;
        const bool there = qz::readSettingsFile(path, 10000, bytes);
        if (c.error == 0) {
            EXPECT_EQ(bytes, text);
        } else {
            EXPECT_EQ(there, c.exists);
            EXPECT_EQ(bytes, c.exists ? old : "");
        }
        // The permissions of the file it replaces stay.
        struct stat st {};
        if (c.exists && ::stat(QFile::encodeName(path).constData(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
        // Nothing is left beside the target.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), there ? QStringList{"a.dat"} : QStringList{});
    }
}

// Through symbolic links the file they name is written, also one not there yet, and the links stay.
TEST(WholeFileTest, ALinkIsFollowed) {
    struct Case {
        const char* what;
        bool targetThere;
        bool relative;
        bool chain;  // a link to a link to the file
    } cases[] = {
        {"to a file", true, false, false},
        {"to a file not there yet", false, false, false},
        {"relative, to a file not there yet", false, true, false},
        {"through another link, to a file not there yet", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir("data"));
        const QString target = dir.filePath("data/target.dat"), link = dir.filePath("link.dat");
        if (c.targetThere) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const QString to = c.relative ? "data/target.dat" : target;
        if (c.chain) {
            ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(dir.filePath("middle")).constData()), 0);
            ASSERT_EQ(::symlink("middle", QFile::encodeName(link).constData()), 0);
        } else {
            ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(link).constData()), 0);
        }
        ASSERT_EQ(qz::replaceWhole(QFile::encodeName(link).toStdString(), "new\r\n"), 0);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        std::string bytes;
        ASSERT_TRUE(qz::readSettingsFile(target, 100, bytes));
        EXPECT_EQ(bytes, "new\r\n");
    }
}

std::string fileText(const QString& path) {
    std::string bytes;
    qz::readSettingsFile(path, 100000, bytes);
    return bytes;
}

// A file the user may not write is never replaced, though the folder lets the user make and rename
// files: the save is refused with the reason and the file stays as it was. A file nobody may write
// is kept from the superuser too. One the user may write is replaced as ever; where its group
// cannot be kept, that group's rights are not handed to the user's own group.
TEST(WholeFileTest, AFileTheUserMayNotWriteIsKept) {
    const bool anotherUser = ::geteuid() == 0;  // else the test's user owns the file
    const struct Case {
        mode_t mode;
        bool inChildAsAnotherUser;  // else by this process, the superuser where the suite runs as one
        int error;
        mode_t madeMode;
    } cases[] = {
        {0444, false, EACCES, 0},
        {0444, true, EACCES, 0},
        {0666, true, 0, 0666},
        {0672, true, 0, anotherUser ? 0622u : 0672u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::oct << c.mode);
        SCOPED_TRACE(c.inChildAsAnotherUser ? "by another user" : "by this user");
        const std::unique_ptr<QTemporaryDir> dir =
            c.inChildAsAnotherUser ? folderForAnotherUser() : std::make_unique<QTemporaryDir>();
        if (!dir) GTEST_SKIP() << "no folder here that another user may reach";
        const QString path = dir->filePath("a.dat");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old\r\n");
        }
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        const auto save = [&] { return qz::replaceWhole(QFile::encodeName(path).toStdString(), "new\r\n"); };
        const int err = c.inChildAsAnotherUser ? inChild(save, true) : save();
        EXPECT_EQ(err, c.error) << std::strerror(err);
        EXPECT_EQ(fileText(path), c.error ? "old\r\n" : "new\r\n");
        EXPECT_EQ(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.dat"});
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.error ? c.mode : c.madeMode);
    }
}

// In a folder shared with a group (2775), a member swaps the owner's own link for one of the
// member's to the owner's private file, back and forth, while the owner saves and appends through
// the owner's link: the link followed is the one whose owner was checked, so a write either goes
// to the owner's file or is refused, and nothing ever lands in the private file.
TEST(WholeFileTest, ALinkSwappedDuringTheSaveIsNeverFollowedToAnotherFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's link needs the superuser";
    const std::string kPrivate = "the owner's own\r\n";
    const struct Writer {
        const char* what;
        std::function<int(const std::string& path)> write;
    } writers[] = {
        {"whole-file saves", [](const std::string& path) { return qz::replaceWhole(path, "saved\r\n"); }},
        {"appends, as the log and the history write", [](const std::string& path) { return qz::appendWhole(path, "row\r\n"); }},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.what);
        const std::unique_ptr<QTemporaryDir> base = folderForAnotherUser();
        if (!base) GTEST_SKIP() << "no folder here that another user may reach";
        const QByteArray share = QFile::encodeName(base->filePath("share")), hidden = QFile::encodeName(base->filePath("private"));
        const QByteArray secret = hidden + "/secret.dat", own = QFile::encodeName(base->filePath("own.dat"));
        ASSERT_EQ(::mkdir(share.constData(), 0755), 0);
        ASSERT_EQ(::chown(share.constData(), 0, testsupport::kAnotherUser.gid), 0);
        ASSERT_EQ(::chmod(share.constData(), 02775), 0);
        ASSERT_EQ(::mkdir(hidden.constData(), 0700), 0);
        const auto putPrivate = [&] {
            QFile f(QFile::decodeName(secret));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(kPrivate.c_str());
        };
        putPrivate();
        ASSERT_EQ(::chmod(secret.constData(), 0600), 0);
        const QByteArray link = share + "/QZCHART1.DAT";
        ASSERT_EQ(::symlink(own.constData(), link.constData()), 0);
        ASSERT_EQ(inChild([&] { return ::symlink(secret.constData(), (share + "/decoy").constData()); }, true), 0);

        std::fflush(nullptr);
        const pid_t member = ::fork();
        if (member == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (!testsupport::becomeUser(testsupport::kAnotherUser)) ::_exit(1);
            for (;;) ::renameat2(AT_FDCWD, link.constData(), AT_FDCWD, (share + "/decoy").constData(), RENAME_EXCHANGE);
        }
        ASSERT_GT(member, 0);
        // A second of writes, longer until the member's link has been met and the owner's too.
        int written = 0, refused = 0, intoPrivate = 0, otherwise = 0;
        const auto from = std::chrono::steady_clock::now();
        while ((std::chrono::steady_clock::now() - from < std::chrono::seconds(1) || written == 0 || refused == 0) &&
               std::chrono::steady_clock::now() - from < std::chrono::seconds(30)) {
            const int err = writer.write(link.toStdString());
            (err == 0 ? written : err == EACCES ? refused : otherwise)++;
            if (fileText(QFile::decodeName(secret)) != kPrivate) {
                ++intoPrivate;
                putPrivate();
            }
        }
        ::kill(member, SIGKILL);
        ::waitpid(member, nullptr, 0);
        EXPECT_EQ(intoPrivate, 0) << "writes went into the private file, of " << written + refused + otherwise;
        EXPECT_GT(written, 0);
        EXPECT_GT(refused, 0);
        EXPECT_EQ(otherwise, 0);
    }
}

// A save over a group's file by a user outside that group (where the suite runs as the superuser):
// the new file is made for its maker alone, with no more than the old owner's rights, and takes
// the old permissions only once it has the old owner and group. Were it made with the old
// permissions, the maker's own group could open it before that and read the new text.
TEST(WholeFileTest, TheNewFileIsPrivateUntilItHasTheOldGroup) {
    const struct Case {
        mode_t mode;
        mode_t madeMode;  // the new file's when made
    } cases[] = {{0662, 0600}, {0262, 0200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::oct << c.mode);
        const std::unique_ptr<QTemporaryDir> dir = folderForAnotherUser();
        if (!dir) GTEST_SKIP() << "no folder here that another user may reach";
        const QString path = dir->filePath("a.dat");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old\r\n");
        }
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        // The first mode the new file is seen with, the child stopped at the system call after the
        // one that made it.
        std::optional<mode_t> made;
        const auto lookForTheNewFile = [&] {
            if (made) return;
            DIR* d = ::opendir(QFile::encodeName(dir->path()).constData());
            ASSERT_NE(d, nullptr);
            while (const dirent* e = ::readdir(d)) {
                struct stat st {};
                if (e->d_name[0] == '.' && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
                    ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    made = st.st_mode & 07777;
            }
            ::closedir(d);
        };
        const int err = inChild(
            [&] {
                ::umask(0);  // the mode asked for when made, whole
                return qz::replaceWhole(QFile::encodeName(path).toStdString(), "new\r\n");
            },
            true, lookForTheNewFile);
        if (err == kNoTracing) GTEST_SKIP() << "this system lets no process be traced";
        EXPECT_EQ(err, 0) << std::strerror(err);
        ASSERT_TRUE(made) << "the new file was never seen";
        EXPECT_EQ(*made, c.madeMode) << std::oct << *made;
    }
}

// Access lists (ACL) as the file system keeps them: a 4-byte version, then entries of a 2-byte tag,
// 2-byte permissions and a 4-byte id, little-endian, in the order of their tags and ids.
struct AclEntry {
    enum Tag : std::uint16_t { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Mask = 0x10, Other = 0x20 };
    std::uint16_t tag, perm;
    std::uint32_t id = 0xFFFFFFFF;  // a named user's; none for the others
};
std::string aclBytes(std::initializer_list<AclEntry> entries) {
    if (entries.size() == 0) return {};
    std::string bytes{2, 0, 0, 0};
    const auto put = [&](std::uint32_t v, int width) {
        for (int i = 0; i < width; ++i) bytes += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return bytes;
}
constexpr char kAccessList[] = "system.posix_acl_access";
// The list `name` of `path`; empty for none.
std::string aclOf(const QString& path, const char* name = kAccessList) {
    char bytes[1024];
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), name, bytes, sizeof bytes);
    return n < 0 ? std::string() : std::string(bytes, static_cast<std::size_t>(n));
}

// Whether the user inChild runs as may read the file at `path` by its permissions and list (it is
// neither its owner nor in its group here).
bool anotherMayReadBy(const QString& path, std::uint32_t another) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    const std::string list = aclOf(path);
    if (list.empty()) return (st.st_mode & 004) != 0;
    const auto at = [&](std::size_t i, int width) {
        std::uint32_t v = 0;
        for (int b = width - 1; b >= 0; --b) v = v << 8 | static_cast<unsigned char>(list[i + static_cast<std::size_t>(b)]);
        return v;
    };
    std::uint32_t mask = 7, named = 8, other = 0;
    for (std::size_t i = 4; i + 8 <= list.size(); i += 8) {
        if (at(i, 2) == AclEntry::Mask) mask = at(i + 2, 2);
        if (at(i, 2) == AclEntry::User && at(i + 4, 4) == another) named = at(i + 2, 2);
        if (at(i, 2) == AclEntry::Other) other = at(i + 2, 2);
    }
    return ((named != 8 ? named & mask : other) & 4) != 0;
}

// A replaced file keeps its access list: a user it keeps out stays out, one it lets in stays in,
// and the new file never lets the one kept out read it, not for a moment either. A file without a
// list gets none, also in a folder whose default list would give the new file one. Saved by a user
// outside the file's group, the list's entry for that group gets no more than anybody has, as the
// group's permissions do.
TEST(WholeFileTest, AFilesAccessListIsKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's access is tried where the suite runs as the superuser";
    using E = AclEntry;
    constexpr std::uint32_t kAnother = 65534;  // the user inChild runs as
    const struct Case {
        const char* what;
        std::string list;           // the old file's; empty for none
        std::string folderDefault;  // the folder's default list; empty for none
        bool byAnotherUser;
        std::string listAfter;
        bool anotherMayRead;  // once saved
    } cases[] = {
        {"a user kept out", aclBytes({{E::UserObj, 6}, {E::User, 0, kAnother}, {E::GroupObj, 4}, {E::Mask, 4}, {E::Other, 4}}),
         {}, false, aclBytes({{E::UserObj, 6}, {E::User, 0, kAnother}, {E::GroupObj, 4}, {E::Mask, 4}, {E::Other, 4}}),
         false},
        {"a user let in", aclBytes({{E::UserObj, 6}, {E::User, 6, kAnother}, {E::GroupObj, 0}, {E::Mask, 6}, {E::Other, 0}}),
         {}, false, aclBytes({{E::UserObj, 6}, {E::User, 6, kAnother}, {E::GroupObj, 0}, {E::Mask, 6}, {E::Other, 0}}),
         true},
        {"none, in a folder whose default lets a user in", {},
         aclBytes({{E::UserObj, 7}, {E::User, 7, kAnother}, {E::GroupObj, 5}, {E::Mask, 7}, {E::Other, 5}}), false, {},
         false},
        {"saved by a user outside the group",
         aclBytes({{E::UserObj, 6}, {E::User, 6, kAnother}, {E::GroupObj, 6}, {E::Mask, 6}, {E::Other, 0}}), {}, true,
         aclBytes({{E::UserObj, 6}, {E::User, 6, kAnother}, {E::GroupObj, 0}, {E::Mask, 6}, {E::Other, 0}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<QTemporaryDir> dir = folderForAnotherUser();
        if (!dir) GTEST_SKIP() << "no folder here that another user may reach";
        const QString path = dir->filePath("a.dat");
        const QByteArray file = QFile::encodeName(path), folder = QFile::encodeName(dir->path());
        const auto set = [](const QByteArray& where, const char* name, const std::string& list) {
            return ::setxattr(where.constData(), name, list.data(), list.size(), 0) == 0 ? 0 : errno;
        };
        if (!c.folderDefault.empty()) {
            const int err = set(folder, "system.posix_acl_default", c.folderDefault);
            if (err == ENOTSUP) GTEST_SKIP() << "the file system here takes no access lists";
            ASSERT_EQ(err, 0) << std::strerror(err);
        }
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old\r\n");
        }
        if (c.list.empty()) {
            ::removexattr(file.constData(), kAccessList);  // what the folder's default gave it
            ASSERT_EQ(::chmod(file.constData(), 0640), 0);
        } else {
            const int err = set(file, kAccessList, c.list);
            if (err == ENOTSUP) GTEST_SKIP() << "the file system here takes no access lists";
            ASSERT_EQ(err, 0) << std::strerror(err);
        }
        ASSERT_EQ(aclOf(path), c.list);
        struct stat before {};
        ASSERT_EQ(::stat(file.constData(), &before), 0);

        const auto save = [&] { return qz::replaceWhole(file.toStdString(), "new\r\n"); };
        // Each state the new file is in, the save stopped at each system call.
        bool newFileLetAnotherIn = false;
        const auto lookAtTheNewFile = [&] {
            for (const QString& name : QDir(dir->path()).entryList({".a.dat.qz510-tmp.*"}, QDir::Files | QDir::Hidden))
                newFileLetAnotherIn = newFileLetAnotherIn || anotherMayReadBy(dir->filePath(name), kAnother);
        };
        const int err = c.byAnotherUser ? inChild(save, true) : inChild(save, false, lookAtTheNewFile);
        if (err == kNoTracing) GTEST_SKIP() << "this system lets no process be traced";
        ASSERT_EQ(err, 0) << std::strerror(err);
        if (!c.anotherMayRead) {
            EXPECT_FALSE(newFileLetAnotherIn);
        }
        EXPECT_EQ(fileText(path), "new\r\n");
        EXPECT_EQ(aclOf(path), c.listAfter);
        struct stat after {};
        ASSERT_EQ(::stat(file.constData(), &after), 0);
        if (!c.byAnotherUser) {
            EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << std::oct << after.st_mode;
        }
        const int read = inChild([&] {
            const int fd = ::open(file.constData(), O_RDONLY);
            if (fd < 0) return errno;
            ::close(fd);
            return 0;
        }, true);
        EXPECT_EQ(read == 0, c.anotherMayRead) << std::strerror(read);
    }
}

// A save cut off (here by the file-size limit's signal) leaves its new file behind. That file never
// allowed more than the old one did, and the next save of the name removes it.
TEST(WholeFileTest, ANewFileAllowsNoMoreThanTheOldOneAndItsLeftoverGoes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.dat");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\r\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    const std::string text(5000, 'n');
    EXPECT_EQ(inChild([&] {
                  std::signal(SIGXFSZ, SIG_DFL);
                  const rlimit limit{16, 16};
                  ::setrlimit(RLIMIT_FSIZE, &limit);
                  return qz::replaceWhole(QFile::encodeName(path).toStdString(), text);
              }),
              -1)
        << "the save was not cut off";
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeOne("a.dat");
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0].startsWith(".a.dat.qz510-tmp."));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(left[0])).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fileText(path), "old\r\n");

    ASSERT_EQ(qz::replaceWhole(QFile::encodeName(path).toStdString(), text), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.dat"});
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What is removed as a leftover of a cut-off save: only names of the writer's own shape, with its
// mark, of a process that has gone; at a save only those of the name saved; at start any name, and
// those with this process's number, since it has written nothing yet. An operator's file whose name
// looks alike but for the mark stays.
TEST(WholeFileTest, OnlyLeftoversOfGoneSavesAreRemoved) {
    // The number of a process that has ended.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child), self = std::to_string(::getpid()), mark = ".qz510-tmp.";
    struct Case {
        std::string name;
        bool goneAtSave;   // at a save of a.dat
        bool goneAtStart;
    } cases[] = {
        {".a.dat" + mark + dead + ".0", true, true},
        {".a.dat" + mark + dead + ".99", true, true},
        {".b.dat" + mark + dead + ".0", false, true},
        {".a.dat" + mark + self + ".0", false, true},
        {".a.dat" + mark + "1.0", false, false},  // its process runs
        {".a.dat" + mark + dead + ".100", false, false},
        {".a.dat" + mark + dead + ".x", false, false},
        {".a.dat" + mark + "0" + dead + ".0", false, false},
        {"a.dat" + mark + dead + ".0", false, false},
        {mark + dead + ".0", false, false},
        {"notes.txt", false, false},
        // An operator's files.
        {".a.dat." + dead + ".0", false, false},
        {".backup." + dead + ".1", false, false},
        {".backup.2024.1", false, false},
    };
    for (bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "at start" : "at a save");
        QTemporaryDir dir;
        for (const Case& c : cases) {
            QFile f(dir.filePath(QString::fromStdString(c.name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // A folder of the shape is not a file the writer made.
        const QString folderOfTheShape = QString::fromStdString(".a.dat" + mark + dead + ".1");
        ASSERT_TRUE(QDir(dir.path()).mkdir(folderOfTheShape));
        const std::string folder = QFile::encodeName(dir.path()).toStdString();
        if (atStart) qz::removeLeftovers(folder, {}, true);
        else ASSERT_EQ(qz::replaceWhole(folder + "/a.dat", "new\r\n"), 0);
        for (const Case& c : cases)
            EXPECT_EQ(QFileInfo::exists(dir.filePath(QString::fromStdString(c.name))), !(atStart ? c.goneAtStart : c.goneAtSave))
                << c.name;
        EXPECT_TRUE(QFileInfo(dir.filePath(folderOfTheShape)).isDir());
    }
}

// A name that stands for a FIFO, a device or a folder, also through a link, is not replaced by a
// plain file: the save is refused with the reason and the name stays as it was, nothing beside it.
// A read of it gives the same reason, and so does an append (a log row, a history record), which
// writes nothing into it.
TEST(WholeFileTest, ANameThatIsNotARegularFileIsKept) {
    const struct Case {
        const char* what;
        mode_t type;       // of "thing"
        bool throughLink;  // saved as "link.dat", a link to it
        int error;
    } cases[] = {
        {"a FIFO", S_IFIFO, false, ENOTSUP},
        {"a link to a FIFO", S_IFIFO, true, ENOTSUP},
        {"a folder", S_IFDIR, false, EISDIR},
        // A node of its own, never the system's /dev/null, should the save replace it.
        {"a link to a character device", S_IFCHR, true, ENOTSUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QByteArray thing = QFile::encodeName(dir.filePath("thing"));
        if (c.type == S_IFDIR) {
            ASSERT_EQ(::mkdir(thing.constData(), 0755), 0);
        } else if (::mknod(thing.constData(), c.type | 0666, c.type == S_IFCHR ? ::makedev(1, 3) : 0) != 0) {
            ASSERT_EQ(c.type, S_IFCHR) << std::strerror(errno);
            GTEST_SKIP() << "making a device node needs the superuser";
        }
        struct stat before {};
        ASSERT_EQ(::lstat(thing.constData(), &before), 0);
        QString saved = QFile::decodeName(thing);
        if (c.throughLink) {
            saved = dir.filePath("link.dat");
            ASSERT_EQ(::symlink("thing", QFile::encodeName(saved).constData()), 0);
        }
        const QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

        std::string bytes;
        const int readErr = qz::readWhole(QFile::encodeName(saved).toStdString(), bytes, 100);
        EXPECT_EQ(readErr, c.error) << "read: " << std::strerror(readErr);
        const int err = qz::replaceWhole(QFile::encodeName(saved).toStdString(), "new\r\n");
        EXPECT_EQ(err, c.error) << std::strerror(err);
        const int appendErr = qz::appendWhole(QFile::encodeName(saved).toStdString(), "row\r\n");
        EXPECT_EQ(appendErr, c.error) << "append: " << std::strerror(appendErr);
        struct stat after {};
        ASSERT_EQ(::lstat(thing.constData(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, c.type);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        if (c.throughLink) {
            EXPECT_TRUE(QFileInfo(saved).isSymLink());
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot), names);
    }
}

// A FIFO that another user put at a record file's name (mode 0622: this user may only write it):
// the append refuses it at once with the reason, where an open to write would wait for a reader
// for ever.
TEST(WholeFileTest, AnAppendNeverWaitsOnAFifo) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's FIFO needs the superuser";
    const std::unique_ptr<QTemporaryDir> dir = folderForAnotherUser();
    if (!dir) GTEST_SKIP() << "no folder here that another user may reach";
    const QByteArray fifo = QFile::encodeName(dir->filePath("His_2026_3_12_12_0.txt"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    ASSERT_EQ(::chmod(fifo.constData(), 0622), 0);
    constexpr unsigned kWaited = 10;
    const int err = inChild(
        [&] {
            ::alarm(kWaited);  // ends a wait for a reader
            return qz::appendWhole(fifo.toStdString(), "row\r\n");
        },
        true);
    EXPECT_EQ(err, ENOTSUP) << (err == -1 ? "still waiting after " + std::to_string(kWaited) + " s" : std::strerror(err));
}

// The largest channel file is the second family's with every value at its widest.
TEST(SettingsFileTest, LargestChannelFileIsTheWidestTheProgramWrites) {
    qz::ProgramState s;
    qz::markAllKnown(s);
    s.ModelFlag[0] = -1;
    for (int item = 10; item <= 56; ++item) s.DataSet[0][item] = -32768;
    EXPECT_EQ(qz::channelFileText(s, 0).size(), static_cast<size_t>(qz::kChannelFileMaxBytes));
    EXPECT_EQ(qz::kChannelFileMaxBytes, 387);
    EXPECT_EQ(qz::kAllChannelFileMaxBytes, 95 * 387);
    for (int ch = 0; ch < qz::kChannels; ++ch) {
        s.ModelFlag[ch] = -1;
        for (int item = 10; item <= 56; ++item) s.DataSet[ch][item] = -32768;
    }
    EXPECT_EQ(qz::allChannelFileText(s).size(), static_cast<size_t>(qz::kAllChannelFileMaxBytes));
}

// Only a regular file within its bounds is read, and no more of it than the bound: a FIFO is
// neither waited on nor read, a huge file is not read.
TEST(SettingsFileTest, OnlyRegularFilesWithinTheirBoundsAreRead) {
    QTemporaryDir dir;
    const auto make = [&](const char* name, qint64 size) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(std::string(static_cast<size_t>(std::min<qint64>(size, 64)), '7').c_str());
        EXPECT_TRUE(f.resize(size));  // sparse beyond the first bytes
        return dir.filePath(name);
    };
    const QString fifo = dir.filePath("fifo.dat");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char* name;
        QString path;
        qz::FileCheck check;
        bool read;
    } cases[] = {
        {"at the bound", make("max.dat", 100), qz::FileCheck::Fits, true},
        {"at the lower bound", make("min.dat", 10), qz::FileCheck::Fits, true},
        {"one byte over", make("over.dat", 101), qz::FileCheck::OutOfSize, false},
        {"one byte under", make("under.dat", 9), qz::FileCheck::OutOfSize, true},
        {"huge", make("huge.dat", qint64(1) << 33), qz::FileCheck::OutOfSize, false},
        {"FIFO", fifo, qz::FileCheck::NotRegular, false},
        {"folder", dir.path(), qz::FileCheck::NotRegular, false},
        {"missing", dir.filePath("missing.dat"), qz::FileCheck::NotRegular, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qz::checkSettingsFile(c.path, 10, 100), c.check);
        std::string bytes = "kept";
        EXPECT_EQ(qz::readSettingsFile(c.path, 100, bytes), c.read);
        if (c.read) {
            EXPECT_EQ(bytes.size(), static_cast<size_t>(QFileInfo(c.path).size()));
        } else {
            EXPECT_EQ(bytes, "kept");
        }
    }
}

TEST(SettingsFileTest, BatchItemsByChannel) {
    qz::ProgramState s;
    qz::markAllKnown(s);
    // Channels: 0 primary family, no options, input type 29; 1 primary, input type 30;
    // 2 second family; 3..6 one option bit each.
    s.DataSet[0][51] = 29;
    s.DataSet[1][51] = 30;
    s.ModelFlag[2] = -1;
    s.Info00A1[3] = 0x02;
    s.Info00A1[4] = 0x08;
    s.Info00A1[5] = 0x40;
    s.Info00A1[6] = static_cast<qz::Int16>(0x80 | 0x0100);
    struct Case {
        std::vector<int> items;
        std::vector<int> channels;  // of channels 0..6, those that take the items
    } cases[] = {
        {{11, 46, 47, 51, 55, 56}, {}},
        {{13, 17, 27, 35, 36, 38}, {3}},
        {{19, 40, 42, 44, 49}, {4}},
        {{20}, {5}},
        {{21, 22}, {6}},
        {{28, 29}, {1, 2}},
        {{10, 12, 14, 15, 16, 18, 23, 24, 25, 26, 30, 31, 32, 33, 34, 37, 39, 41, 43, 45, 48, 50, 52, 53, 54},
         {0, 1, 2, 3, 4, 5, 6}},
    };
    int itemsSeen = 0;
    for (const auto& c : cases) {
        for (int item : c.items) {
            ++itemsSeen;
            for (int ch = 0; ch <= 6; ++ch) {
                const bool expect = std::find(c.channels.begin(), c.channels.end(), ch) != c.channels.end();
                EXPECT_EQ(qz::batchItemApplies(s, ch, item), expect) << "item " << item << " channel " << ch;
            }
        }
    }
    EXPECT_EQ(itemsSeen, 47);  // every item 10..56 once
    for (int item : {0, 9, 57}) EXPECT_FALSE(qz::batchItemApplies(s, 0, item));
}

}  // namespace
