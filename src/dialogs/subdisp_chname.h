#pragma once
// SubDisp_Chname: the 95 channel names, each at most 12 bytes as the 8-bit Japanese code page
// counts them. OK saves all 95 and has the main window show them.

#include <QDialog>
#include <QString>
#include <array>
#include <functional>

#include "program_state.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Bytes of a text in the 8-bit Japanese code page: ASCII and half-width katakana 1, any
// other character 2.
int ansiByteCount(const QString& text);

// The stored name of a channel as the operator typed it, empty too ("Ch01".. when none is stored).
QString storedChannelName(int ch);

class SubDisp_Chname : public QDialog {
public:
    static constexpr int kLongestName = 12;  // bytes

    // Deletes itself when it closes (OK, Cancel, close box).
    explicit SubDisp_Chname(QWidget* parent = nullptr);

    std::array<QLineEdit*, qz::kChannels> ChName{};
    std::array<QLabel*, qz::kChannels> Label1{};
    std::array<QLabel*, 5> Label_channel{};  // 0: the instruction line; 1..4: column headings
    QPushButton* Command1;                   // OK
    QPushButton* Command2;                   // Cancel

    // The main window's reload of the names; called by OK and Cancel.
    std::function<void()> LoadChName;

    // Puts a name into a channel's box, under the length rule.
    void setName(int ch, const QString& name);

    void Command1_Click();
    void Command2_Click();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ChName_Change(int ch);
    // The name the length rule restores: the stored one, or the default where the stored one
    // breaks the rule itself.
    static QString restoredName(int ch);
    bool restoring_ = false;
};
