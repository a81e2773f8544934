#pragma once
// SubDisp_AlarmMsg: tells the operator that an alarm has just come on. One window per event,
// modeless and without an owner, over the windows that block nothing; it never takes the keyboard
// and lives until its OK button or close box unloads it.

#include <QDialog>

class QLabel;
class QPushButton;

class SubDisp_AlarmMsg : public QDialog {
    Q_OBJECT
public:
    // Form_Load runs here. The instance deletes itself when it closes.
    explicit SubDisp_AlarmMsg(QWidget* parent = nullptr);

    QLabel* Label1;
    QPushButton* Command1;

    // Puts the event text on Label1 and shows the window modeless, where the other open alarm
    // windows leave it in sight.
    void showText(const QString& text);

    void Command1_Click();

private:
    void Form_Load();
    void placeAmongOthers();
};
