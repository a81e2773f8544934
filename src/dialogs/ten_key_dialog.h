#pragma once
// The ten-key pad that every value entry dialog is built on: the entry buffer, the keys, the
// entry box, CE, the sign key, Cancel and OK's first check. A window adds how it shows the
// entry and what its OK applies.

#include <QDialog>
#include <QString>
#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class TenKeyDialog : public QDialog {
public:
    // Where the window's design differs: the width of the current value, the left of the
    // range text and the top of OK (twips). `suffix` is the window's control-name suffix.
    struct Design {
        int nowWidth;
        int limitLeft;
        int okTop;
        const char* suffix;
    };

    QLabel* Label1;
    QLabel* Now_data;
    QLabel* Label2;
    QLabel* Limit_data;
    QLineEdit* Disp_setdata;  // the entry as shown; keys reach only Disp_setdata_KeyPress
    QLabel* change_data;      // the entry buffer, never shown
    std::array<QPushButton*, 10> Ten_key;
    QPushButton* Command1;  // +/-
    QPushButton* Command2;  // CE
    QPushButton* Command3;  // OK
    QPushButton* Command4;  // Cancel

    // The platform's beep; tests count it.
    std::function<void()> beep;

    void Ten_key_Click(int Index);
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Disp_setdata_KeyPress(int KeyAscii);

    // The value the buffer spells (0 when empty).
    int bufferValue() const;

protected:
    TenKeyDialog(const Design& design, QWidget* parent);

    // The sign key keeps the value within these.
    virtual int signHigh() const { return 9999; }
    virtual int signLow() const { return -1999; }
    // Whether a beep follows the empty-entry message.
    virtual bool beepsOnEmpty() const { return false; }
    // The entry box from the buffer; integer display by default.
    virtual void refreshEntry();
    // OK with an entry: check it and apply it (the empty entry is handled already).
    virtual void okWithEntry(int value) = 0;

    void setBuffer(int value);
    void emptyEntry();
    // An entry that cannot be taken: said, emptied, and the box ready for the next one.
    void refuse(int id);
    // Empties the entry, sets the labels and shows the dialog modeless, in front.
    void present(const QString& nowText, const QString& limitText);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void fitWidth();
    const Design design_;
};

