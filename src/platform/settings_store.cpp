#include "settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "ini_text.h"
#include "termination.h"
#include "whole_file.h"
#include "write_failure.h"

namespace platform {

namespace {

constexpr int kCannotSave = 1053;

// The program's store holds a few hundred short keys (some 10 KB); 128 MB is many thousand times
// that, hand-edited stores and other programs' sections included. A larger file is no store of
// this program: it is not read, and its size is told.
constexpr std::size_t kStoreMaxBytes = 128u << 20;

// Which file was read: a file replaced by a save is another file, one written in place has
// another size or time.
struct FileMark {
    bool there = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};

    static FileMark of(const std::string& path) {
        FileMark m;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return m;
        m = {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
        return m;
    }
    bool operator==(const FileMark& o) const {
        const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
        return there == o.there && dev == o.dev && ino == o.ino && size == o.size && same(mtime, o.mtime) && same(ctime, o.ctime);
    }
};

using GroupKey = std::pair<std::string, std::string>;  // section, key folded

struct Seen {
    bool there = false;  // read there, or stored
    // Read or stored; none once deleted. For a key read where it was not there, the default those
    // reads gave: none where they gave different ones (for one reader it stands for another text).
    std::optional<std::string> value;
    bool defaulted = false;
};

struct Store {
    std::string path;
    std::optional<FileMark> readFrom;  // none: read the file again at the next look
    // The values by section and folded key, as on the disk but for `unsaved`: the display reads
    // channel names on every poll step, so a look-up must not read the file.
    std::map<std::string, std::map<std::string, std::string>> values;
    // This run's changes that no save has put on the disk yet: the key as the program spells it
    // (a key not in the file yet is written so), and a value, or none for a key deleted. They stay
    // what the operator set, and the next save that succeeds writes them too.
    struct Change {
        std::string key;
        std::optional<std::string> value;
    };
    std::map<GroupKey, Change> unsaved;
    // What this run last had of a key: read (the default where the key was not there) or stored.
    // Storing that again changes nothing, so another copy's change to the key stays.
    std::map<GroupKey, Seen> seen;
    std::unique_ptr<qz::WriteFailureNotice> failures;
    std::uint64_t tooLarge = 0;  // the size of the file that the last read refused as too large
};

void remember(Store& s, const GroupKey& k, const std::optional<std::string>& value) {
    if (value) s.values[k.first][k.second] = *value;
    else if (auto g = s.values.find(k.first); g != s.values.end()) g->second.erase(k.second);
}

void readValues(Store& s, const FileMark& mark) {
    std::string bytes;
    s.tooLarge = 0;
    // A store that cannot be read is told; the run goes on with the defaults, and no save writes
    // over its keys (see writeUnsaved).
    if (const int err = qz::readWhole(s.path, bytes, kStoreMaxBytes, &s.tooLarge); err != 0 && err != ENOENT)
        s.failures->failed(err, qz::readFailureReason(err, s.tooLarge));
    s.values.clear();
    // Of keys equal but for case, the greatest wins, as the store had it.
    std::map<GroupKey, std::string> keyRead;
    IniText::parse(bytes).forEach([&](const std::string& group, const std::string& key, const std::string& value) {
        const GroupKey k{group, foldedKey(key)};
        auto [it, made] = keyRead.try_emplace(k, key);
        if (!made && key < it->second) return;
        it->second = key;
        s.values[group][k.second] = value;
    });
    for (const auto& [k, c] : s.unsaved) remember(s, k, c.value);
    s.readFrom = mark;
}

// The store of XDG_CONFIG_HOME as it is now (tests point it at folders of their own), read again
// when its file changed on the disk, by a save or another copy of the program.
Store& store() {
    static Store s;
    const std::string path = settingsFilePath();
    if (path != s.path) {
        s = Store{};
        s.path = path;
        s.failures = std::make_unique<qz::WriteFailureNotice>(kCannotSave, path);
    }
    const FileMark now = FileMark::of(path);
    if (!s.readFrom || !(*s.readFrom == now)) readValues(s, now);
    return s;
}

// Makes `folder` and the folders above it that are not there, as QSettings did; not through
// another user's link in a folder shared with others, as every file is written.
int makeFolder(const std::string& folder) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        if (const int err = qz::makeFolder(folder.substr(0, at))) return err;
    }
    return 0;
}

// Two copies of the program that share the store save one at a time, so that neither writes over
// a key the other saved meanwhile. The turn is the flock of a file beside the store that nobody
// else may read, and that only those who may save the store may write: one who may only read the
// store or its folder can hold nothing that lets two copies save at once, or holds a save up. The
// file goes with the save that made or found it; a copy ended before leaves it for the next.
class StoreTurn {
public:
    StoreTurn() = default;
    ~StoreTurn() {
        if (fd_ < 0) return;
        // Only the holder removes the file, while it holds it: it removes no other's turn.
        if (held_ && isAtName()) ::unlink(path_.c_str());
        ::close(fd_);
    }
    StoreTurn(const StoreTurn&) = delete;
    StoreTurn& operator=(const StoreTurn&) = delete;

    // Takes the turn for the store `name` in `folder`, waiting at most 2 s for another copy's save;
    // once SIGTERM has come, while another copy's save goes on, within the end's bound. Gives 0, or
    // the error number of a wait that ran out: the save is then not made. Where the turn's file
    // cannot be had the save goes on without it, and tells its own failure where it has one.
    int take(const std::string& folder, const std::string& name) {
        path_ = folder + "/." + name + ".lock";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Each time round another copy's save has ended and taken its file away: the next is taken.
        for (int turns = 0; turns < 1000; ++turns) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
            if (qz::openFile(path_, O_WRONLY | O_CREAT, 0600, fd_) != 0) return 0;
            struct stat folderStat {};
            if (::fstat(fd_, &file_) != 0 || ::stat(folder.c_str(), &folderStat) != 0) return 0;
            // Removed by the copy whose save just ended, between the open and now: the next one.
            if (file_.st_nlink == 0) continue;
            // A link to another file (the store, say) would be a lock that its readers can hold.
            if (file_.st_nlink != 1) return 0;
            fitRights(folderStat);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (const int err = qz::flockWithin(fd_, std::max(left, std::chrono::milliseconds(0)), kFinishingBound))
                return err;
            if ((held_ = isAtName())) return 0;
        }
        return EWOULDBLOCK;
    }

private:
    // The file held is the one at the turn's name.
    bool isAtName() const {
        struct stat now {};
        return ::stat(path_.c_str(), &now) == 0 && now.st_dev == file_.st_dev && now.st_ino == file_.st_ino;
    }

    // Rights on a turn of the user's own: read by nobody else, written by those who may replace
    // the store (who may write its folder, where it is not sticky) and by no one else. Another
    // user's turn is taken as it is.
    void fitRights(const struct stat& folder) {
        if (file_.st_uid != ::geteuid()) return;
        const auto replace = [&](mode_t write, mode_t search) {
            return (folder.st_mode & S_ISVTX) == 0 && (folder.st_mode & (write | search)) == (write | search);
        };
        mode_t mode = S_IRUSR | S_IWUSR;
        if (replace(S_IWGRP, S_IXGRP) &&
            (file_.st_gid == folder.st_gid || ::fchown(fd_, static_cast<uid_t>(-1), folder.st_gid) == 0))
            mode |= S_IWGRP;
        if (replace(S_IWOTH, S_IXOTH)) mode |= S_IWOTH;
        if ((file_.st_mode & 07777) != mode) ::fchmod(fd_, mode);
    }

    std::string path_;
    struct stat file_ {};
    bool held_ = false;
    int fd_ = -1;
};

// Writes this run's unsaved changes over the store as it is on the disk now. Gives 0, or the
// error number of the failure.
int writeUnsaved(Store& s) {
    const std::string folder = s.path.substr(0, s.path.rfind('/'));
    if (const int err = makeFolder(folder)) return err;
    StoreTurn turn;
    if (const int err = turn.take(folder, s.path.substr(folder.size() + 1))) return err;
    // With the turn had the save makes progress (read, merge, write): an end after SIGTERM lets it
    // finish.
    const FinishingWork finishing;
    std::string bytes;
    s.tooLarge = 0;
    if (const int err = qz::readWhole(s.path, bytes, kStoreMaxBytes, &s.tooLarge); err != 0 && err != ENOENT)
        return err;  // keys it holds would be lost
    IniText ini = IniText::parse(bytes);
    for (const auto& [k, c] : s.unsaved) c.value ? ini.set(k.first, c.key, *c.value) : ini.remove(k.first, c.key);
    const std::string text = ini.text();
    if (text == bytes) return 0;
    s.readFrom.reset();  // what another copy saved comes in with it
    return qz::replaceWhole(s.path, text);
}

// Batches that live now: while there is one, a change waits in `unsaved` for the last one's end.
int batches = 0;
bool changedInBatch = false;

// A save: what is unsaved goes to the disk, or the failure is told.
void save(Store& s) {
    if (const int err = writeUnsaved(s)) {
        s.failures->failed(err, qz::readFailureReason(err, s.tooLarge));
        return;
    }
    s.unsaved.clear();
    s.failures->written();
}

void change(const std::string& section, const std::string& key, const std::optional<std::string>& value) {
    Store& s = store();
    const GroupKey k{section, foldedKey(key)};
    if (const auto last = s.seen.find(k); last != s.seen.end() && (value ? last->second.value == value : !last->second.there))
        return;
    s.seen[k] = Seen{value.has_value(), value};
    s.unsaved[k] = {key, value};
    remember(s, k, value);
    if (batches > 0) changedInBatch = true;
    else save(s);
}

}  // namespace

std::string GetSetting(const std::string& section, const std::string& key, const std::string& defaultValue) {
    Store& s = store();
    const GroupKey k{section, foldedKey(key)};
    const std::string* stored = nullptr;
    if (const auto group = s.values.find(section); group != s.values.end())
        if (const auto found = group->second.find(k.second); found != group->second.end()) stored = &found->second;
    if (stored) {
        s.seen[k] = Seen{true, *stored};
        return *stored;
    }
    Seen& seen = s.seen[k];
    if (!seen.defaulted) seen = Seen{false, defaultValue, true};
    else if (seen.value != defaultValue) seen.value.reset();
    return defaultValue;
}

void SaveSetting(const std::string& section, const std::string& key, const std::string& value) {
    change(section, key, value);
}

void DeleteSetting(const std::string& section, const std::string& key) { change(section, key, std::nullopt); }

SettingsBatch::SettingsBatch() { ++batches; }

SettingsBatch::~SettingsBatch() {
    // A batch that changed nothing saves nothing; one that did is one save of all its changes.
    if (--batches > 0 || !changedInBatch) return;
    changedInBatch = false;
    save(store());
}

std::string settingsFilePath() {
    // XDG_CONFIG_HOME when it names a folder by its full path, else ~/.config.
    const QString configHome = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    const QString folder = configHome.startsWith(u'/') ? QDir::cleanPath(configHome) : QDir::homePath() + "/.config";
    return QFile::encodeName(folder).toStdString() + "/" + kAppName + ".ini";
}

}  // namespace platform
