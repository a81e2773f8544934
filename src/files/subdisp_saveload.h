#pragma once
// SubDisp_SaveLoad: one channel's settings. Move copies the left channel's table to the right
// channel; Save and Load keep the left channel's table in a channel file. Move and Load have the
// dispatcher write the changed table to the controller.

#include <array>

#include "settings_transfer.h"
#include "walk_window.h"

class QComboBox;
class QLabel;
class QPushButton;

class SubDisp_SaveLoad : public WalkWindow {
    Q_OBJECT
public:
    // Starts hidden. Exit (or Escape) and the close box unload it (the instance deletes itself),
    // so holders keep it in a QPointer; not while its Move or Load runs.
    SubDisp_SaveLoad(qz::FilesHost host, QWidget* parent = nullptr);

    // Left (0): the channel of Save and Load, the source of Move; right (1): the target of Move.
    std::array<QComboBox*, 2> SaveLoad_CHname{};
    std::array<QLabel*, 4> Label1{};
    // 0 Move, 1 Exit, 2 Save, 3 Load.
    std::array<QPushButton*, 4> Command1{};

    // The last file chosen in the save dialog (CommonDialog1) and the open dialog (CommonDialog2).
    QString saveFileName, openFileName;

    // LoadChName: both lists refilled in channel order, each keeping its chosen channel (none in
    // a new window).
    void setChannelNames(const QStringList& names);

    void Command1_Click(int Index);

private:
    void Form_Load();
    void move();
    void save();
    void load();
    // Writes a block to one channel as a walk of its own, named by the text `operation`, then
    // names, under the text `leftText`, what was left as the controller holds it.
    void sendOne(int ch, const qz::SettingsBlock& block, int operation, int leftText);

    qz::FilesHost host_;
};
