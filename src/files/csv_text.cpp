#include "csv_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <cerrno>

namespace qz {

namespace {

QDateTime toDateTime(const std::tm& t) {
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec));
}

// The long time form without a time zone: the time of day as the clock shows it.
QString timeForm() {
    QString f = QLocale::system().timeFormat(QLocale::LongFormat);
    f.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    return f.trimmed();
}

}  // namespace

std::string shortDateText(const std::tm& t) {
    static const QString form = QLocale::system().dateFormat(QLocale::ShortFormat);
    return QLocale::system().toString(toDateTime(t).date(), form).toStdString();
}

std::string longTimeText(const std::tm& t) {
    static const QString form = timeForm();
    return QLocale::system().toString(toDateTime(t).time(), form).toStdString();
}

int appendWhole(const std::string& path, const std::string& text, bool replace) {
    const int flags = O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : 0);
    int fd = ::open(path.c_str(), O_RDWR | flags, 0666);
    bool canRead = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | flags, 0666);
    if (fd < 0) return errno;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    std::string out;
    char last = '\n';
    if (end > 0 && canRead && ::pread(fd, &last, 1, end - 1) == 1 && last != '\n') out = "\r\n";
    out += text;
    std::size_t done = 0;
    int err = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (done < out.size() && ::ftruncate(fd, end) != 0) {
        // Nothing more can be done; the next record still starts on a line of its own.
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
        // A file system may report a lost write only at the close: take the whole text back.
        if (::truncate(path.c_str(), end) != 0) {
        }
    }
    return err;
}

}  // namespace qz
