// The settings-file commands: the menu's one-channel and all-channel windows, and the batch
// values' Save, Load and Transmit of the "All channels" tab.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "batch_settings.h"
#include "maindisp.h"
#include "subdisp_allsaveload.h"
#include "subdisp_saveload.h"
#include "window_places.h"

// Bundles what the settings-file windows and the batch values work with: the state, the link, this
// window, the program folder, a callback that reloads the channel names, and one that reads
// transferLimitMs each time it is called, so a later change of the limit is seen.
qz::FilesHost MainDisp::filesHost() {
    return qz::FilesHost{s, *link, *this, ProgramFolder, [this] { LoadChName(); },
                         [this] { return transferLimitMs; }};
}

SubDisp_SaveLoad& MainDisp::saveLoad() {
    // Made once, on first use and without a parent. Its lists take the names the channel list
    // holds now; LoadChName hands it fresh names later.
    if (!saveLoadDialog) {
        saveLoadDialog = new SubDisp_SaveLoad(filesHost(), nullptr);
        QStringList names;
        for (int i = 0; i < tb3_CHName->count(); ++i) names << tb3_CHName->itemText(i);
        saveLoadDialog->setChannelNames(names);
    }
    return *saveLoadDialog;
}

void MainDisp::mnuSave_CH_Click() {
    // The names are reloaded before saveLoad() runs, so a window made here fills its lists with
    // current names. saveLoad() also makes the window, so saveLoadDialog is set by the next line.
    LoadChName();
    for (QComboBox* list : saveLoad().SaveLoad_CHname) list->setCurrentIndex(0);
    // Only a hidden window is placed over the main one, so an open window stays where it was
    // moved.
    if (!saveLoadDialog->isVisible()) qz::placeOver(saveLoadDialog, this);
    saveLoadDialog->show();
    saveLoadDialog->raise();
    saveLoadDialog->activateWindow();
}

void MainDisp::mnuSave_ALL_Click() {
    if (!allSaveLoadDialog) allSaveLoadDialog = new SubDisp_AllSaveLoad(filesHost(), nullptr);
    if (!allSaveLoadDialog->isVisible()) qz::placeOver(allSaveLoadDialog, this);
    allSaveLoadDialog->show();
    allSaveLoadDialog->raise();
    allSaveLoadDialog->activateWindow();
}

void MainDisp::Command2_Click(int Index) {
    if (!batchSettings) {
        // Maps a batch item number to its Option_Check box by subtracting 10, so item 12 asks box
        // 2. Items below 10 or above 54, and a missing box, count as unchecked.
        auto checked = [this](int item) {
            const int k = item - 10;
            return k >= 0 && k < 45 && Option_Check[k] && Option_Check[k]->isChecked();
        };
        batchSettings = std::make_unique<qz::BatchSettings>(filesHost(), checked,
                                                            [this](const QString& text) { Label2->setText(text); });
    }
    switch (Index) {
    case 0: batchSettings->Save(); break;
    case 1:
        // The channels are redrawn only when Load reports success.
        if (batchSettings->Load()) refreshAllChannels();
        break;
    case 2: batchSettings->Transmit(); break;
    default: break;
    }
}
