// The logging tab's buttons, check box and timers, and the all-settings CSV export.

#include <QAction>
#include <QCheckBox>
#include <QPushButton>

#include "csv_logging.h"
#include "maindisp.h"
#include "settings_csv.h"

void MainDisp::wireLogging() {
    qz::LoggingControls c;
    c.Frame_logging = Frame_logging;
    c.Logging_time = Logging_time;
    c.Savename_text = Savename_text;
    c.Check1 = Check1;
    c.Command1 = Command1;
    c.log_Check1 = log_Check1;
    c.StatusPanel2 = StatusBar1[2];
    c.Timer1 = &Timer1;
    c.Timer2 = &Timer2;
    logging = std::make_unique<qz::CsvLogging>(s, c, ProgramFolder);
    // The logging clock must see each second early in it.
    Timer1.setTimerType(Qt::PreciseTimer);
    for (int i = 0; i < 3; ++i)
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { logging->Command1_Click(i); });
    connect(Check1, &QCheckBox::stateChanged, this, [this] { logging->Check1_Click(); });
    connect(&Timer1, &QTimer::timeout, this, [this] { logging->Timer1_Timer(); });
    connect(&Timer2, &QTimer::timeout, this, [this] { logging->Timer2_Timer(); });
    connect(mnuSave_CSV, &QAction::triggered, this, &MainDisp::mnuSave_CSV_Click);
}

void MainDisp::mnuSave_CSV_Click() {
    // The channel heads carry no text behind the number in the English interface only.
    const bool english = windowTitle() == QStringLiteral("QZ-510(RMX-510) Monitoring software");
    qz::SaveAllSettingsCsv(s, ProgramFolder, english, CommonDialog4_FileName);
}
