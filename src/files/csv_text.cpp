#include "csv_text.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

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

}  // namespace qz
