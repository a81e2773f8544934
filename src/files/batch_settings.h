#pragma once
// The batch values of the "All channels" tab (Command2): Save and Load keep them in a batch file,
// Transmit copies the checked ones into every connected channel's table, as far as the channel
// has the item, and has the dispatcher write the tables one channel after another.

#include <QString>
#include <functional>

#include "settings_transfer.h"

namespace qz {

class BatchSettings {
public:
    // `checked`: whether the check box of an item (10..56) is checked; items without one are not.
    // `showMessage`: the window's message label (Label2).
    BatchSettings(FilesHost host, std::function<bool(int item)> checked,
                  std::function<void(const QString&)> showMessage);

    // The last file chosen in the save dialog (CommonDialog2) and the open dialog (CommonDialog3).
    QString saveFileName, openFileName;

    void Save();
    // True when the batch values were replaced.
    bool Load();
    void Transmit();

private:
    // Names the channel on the label while message 503 is shown.
    void refuseAutoTuning(int ch);

    FilesHost host_;
    std::function<bool(int)> checked_;
    std::function<void(const QString&)> showMessage_;
};

}  // namespace qz
