#include "settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "ini_text.h"
#include "whole_file.h"
#include "write_failure.h"

namespace platform {

namespace {

constexpr int kCannotSave = 1053;

// The program's store holds a few hundred short keys (some 10 KB); 64 MB is thousands of times
// that, hand-edited stores and other programs' sections included. A larger file is no store of
// this program: it is not read, and its size is told.
constexpr std::size_t kStoreMaxBytes = 64u << 20;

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
// a key the other saved meanwhile; two ended by one shutdown save at the same moment. The lock is
// on the folder: it needs no file, and so no space. A copy that does not let go within a while is
// not waited for any longer, after SIGTERM no longer than half a second from then (the end comes
// within a second): the save then goes on without the lock.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) qz::flockWithin(fd_, std::chrono::seconds(2), std::chrono::milliseconds(500));
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

// Writes this run's unsaved changes over the store as it is on the disk now. Gives 0, or the
// error number of the failure.
int writeUnsaved(Store& s) {
    const std::string folder = s.path.substr(0, s.path.rfind('/'));
    if (const int err = makeFolder(folder)) return err;
    FolderLock lock(folder);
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
