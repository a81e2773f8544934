#include "stored_text.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

namespace qz {

StoredTextLabel::StoredTextLabel(QWidget* parent, int roomChars, Qt::TextElideMode mode)
    : QLabel(parent), roomChars_(roomChars), mode_(mode) {
    setTextFormat(Qt::PlainText);
}

void StoredTextLabel::setRoomChars(int chars) {
    roomChars_ = chars;
    updateGeometry();
}

int StoredTextLabel::room() const {
    const int frame = 2 * (frameWidth() + margin());
    return fontMetrics().averageCharWidth() * roomChars_ + frame + 2;
}

QSize StoredTextLabel::sizeHint() const {
    QSize s = QLabel::sizeHint();
    s.setWidth(std::min(s.width(), room()));
    return s;
}

QSize StoredTextLabel::minimumSizeHint() const {
    QSize s = QLabel::minimumSizeHint();
    s.setWidth(std::min(s.width(), room()));
    return s;
}

QString StoredTextLabel::shownText() const {
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    return fontMetrics().elidedText(text(), mode_, r.width());
}

void StoredTextLabel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);  // the frame; the text below, elided
    QPainter p(this);
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&p, r, QStyle::visualAlignment(layoutDirection(), alignment()), palette(), isEnabled(),
                          shownText(), foregroundRole());
}

bool StoredTextLabel::event(QEvent* e) {
    // A cut text shows whole in the tool tip, unless the label was given one of its own.
    if (e->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (shownText() != text()) QToolTip::showText(help->globalPos(), plainToolTip(text()), this);
        else QToolTip::hideText();
        return true;
    }
    return QLabel::event(e);
}

namespace {

// '&' marks a shortcut in a button's caption or a box's title: a stored one is doubled.
QString literal(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

template <typename W, typename Set>
void setCaption(W* w, const QString& text, int width, Set set) {
    const QString shown = w->fontMetrics().elidedText(text, Qt::ElideRight, width);
    set(shown);
    w->setToolTip(shown == text ? QString() : plainToolTip(text));
}

}  // namespace

void setStoredCaption(QAbstractButton* button, const QString& text, int width) {
    setCaption(button, text, width, [button](const QString& t) { button->setText(literal(t)); });
}

void setStoredTitle(QGroupBox* box, const QString& text, int width) {
    setCaption(box, text, width, [box](const QString& t) { box->setTitle(literal(t)); });
}

QString plainToolTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

int channelNameWidth(const QFontMetrics& fm) {
    int widest = 0;
    // Six two-byte characters (at most an em each) are narrower than twelve of these; measuring
    // one would load a font of them into memory in every run.
    for (const QString& name : {QString(12, QLatin1Char('W')), QString(12, QLatin1Char('M'))})
        widest = std::max(widest, fm.horizontalAdvance(name));
    return widest + 2;  // the eliding measures in fractions of a pixel
}

void usePlainText(QWidget* root) {
    if (auto* l = qobject_cast<QLabel*>(root)) l->setTextFormat(Qt::PlainText);
    for (QLabel* l : root->findChildren<QLabel*>()) l->setTextFormat(Qt::PlainText);
}

}  // namespace qz
