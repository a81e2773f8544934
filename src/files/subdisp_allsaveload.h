#pragma once
// SubDisp_AllSaveLoad: the settings of all 95 channels in one file. Load replaces the channel
// tables and has the dispatcher write them to the controllers one channel after another.

#include <array>

#include "settings_transfer.h"
#include "walk_window.h"

class QLabel;
class QPushButton;

class SubDisp_AllSaveLoad : public WalkWindow {
    Q_OBJECT
public:
    // Starts hidden. Exit (or Escape) and the close box unload it (the instance deletes itself),
    // so holders keep it in a QPointer.
    SubDisp_AllSaveLoad(qz::FilesHost host, QWidget* parent = nullptr);

    // 0 the head, 1 the progress note shown while the tables are sent.
    std::array<QLabel*, 2> Label1{};
    // The channel being sent.
    QLabel* Label2 = nullptr;
    // 0 Save, 1 Load, 2 Exit.
    std::array<QPushButton*, 3> Command1{};

    QString saveFileName, openFileName;

    void Command1_Click(int Index);

private:
    void Form_Load();
    void save();
    void load();
    void sendAll(const std::vector<qz::SettingsBlock>& blocks);

    qz::FilesHost host_;
};
