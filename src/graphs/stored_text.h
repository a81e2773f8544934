#pragma once
// Stored texts on the screen (channel names, texts that come with them): always plain text,
// and never wider than the room they were given, so that no stored text can grow a window.
// What does not fit is elided; the full text is the tool tip.

#include <QLabel>
#include <QString>

class QAbstractButton;
class QGroupBox;
class QWidget;

namespace qz {

class StoredTextLabel : public QLabel {
public:
    // `roomChars`: the widest the label asks a layout for, in average characters.
    explicit StoredTextLabel(QWidget* parent = nullptr, int roomChars = 16, Qt::TextElideMode mode = Qt::ElideRight);
    void setRoomChars(int chars);
    // The text as painted: the whole text when it fits, else elided.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* e) override;

private:
    int room() const;
    int roomChars_;
    Qt::TextElideMode mode_;
};

// A stored text as a caption that is not a label: elided to `width` pixels, the full text as
// the tool tip when cut (no tool tip when whole).
void setStoredCaption(QAbstractButton* button, const QString& text, int width);
void setStoredTitle(QGroupBox* box, const QString& text, int width);

// The width of the widest channel name the names dialog accepts (12 bytes: twelve of the widest
// one-byte characters, or six two-byte ones), so that a name that fits the dialog fits the window.
int channelNameWidth(const QFontMetrics& fm);

// A tool tip that shows `text` as it stands: a tool tip would read markup in it.
QString plainToolTip(const QString& text);

// Every label under `root` (and `root` itself when it is one) shows its text as plain text.
void usePlainText(QWidget* root);

}  // namespace qz
