#include "subdisp_allsaveload.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "exit_on_escape.h"
#include "messagebox.h"
#include "program_strings.h"
#include "settings_file.h"
#include "stored_text.h"

namespace {

QString text(int id) { return QString::fromStdString(platform::ResText(id)); }
bool anyAutoTuning(const qz::ProgramState& s) {
    for (int ch = 0; ch < qz::kChannels; ++ch)
        if (qz::autoTuning(s, ch)) return true;
    return false;
}

// Message of a block whose tag is of the other family than its channel; 0 when it fits.
int tagMismatch(const qz::ProgramState& s, int ch, const std::string& tag) {
    const auto family = qz::familyOf(s, ch);
    if (tag == "QZ-510" && family == true) return 505;
    if (tag == "RMX-510" && family == false) return 504;
    return 0;
}

}  // namespace

SubDisp_AllSaveLoad::SubDisp_AllSaveLoad(qz::FilesHost host, QWidget* parent)
    : WalkWindow(parent), host_(std::move(host)) {
    setObjectName("SubDisp_AllSaveLoad");
    for (int i = 0; i < 2; ++i) {
        Label1[i] = new QLabel(this);
        Label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
    }
    Label1[1]->hide();
    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    Label2->setAutoFillBackground(true);
    Label2->setStyleSheet("QLabel { background: white; color: black; }");
    Label2->setFrameShape(QFrame::Panel);
    Label2->setFrameShadow(QFrame::Sunken);
    Label2->setMinimumWidth(160);
    Label2->setMinimumHeight(Label2->fontMetrics().height() + 8);
    for (int i = 0; i < 3; ++i) {
        Command1[i] = new QPushButton(this);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        Command1[i]->setAutoDefault(false);
        Command1[i]->setMinimumWidth(110);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }

    auto* all = new QVBoxLayout(this);
    all->addWidget(Label1[0]);
    auto* progress = new QHBoxLayout;
    progress->addWidget(Label1[1]);
    progress->addWidget(Label2, 1);
    all->addLayout(progress);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Command1[0]);
    buttons->addWidget(Command1[1]);
    buttons->addStretch(1);
    buttons->addWidget(Command1[2]);
    all->addLayout(buttons);

    exitOnEscape(this, Command1[2]);
    Form_Load();
    qz::usePlainText(this);  // channel names are never read as markup
}

void SubDisp_AllSaveLoad::Form_Load() {
    setWindowTitle(text(530));
    Label1[0]->setText(text(531));
    Label1[1]->setText("Loading...");
    Command1[0]->setText(text(781));
    Command1[1]->setText(text(782));
    Command1[2]->setText(text(767));
}

void SubDisp_AllSaveLoad::Command1_Click(int Index) {
    switch (Index) {
    case 0: save(); break;
    case 1: load(); break;
    case 2:
        if (walking()) return;
        if (host_.loadChName) host_.loadChName();
        close();
        break;
    default: break;
    }
}

void SubDisp_AllSaveLoad::save() {
    if (anyAutoTuning(host_.s)) return platform::ShowText(506);
    const auto path = qz::askSettingsFile(host_, true, saveFileName);
    if (!path) return;
    if (!qz::saveSettingsFile(*path, qz::allChannelFileText(host_.s))) return;
    // What could not be read is saved as not read, and the operator is told which. An address
    // without a controller has nothing to read: its empty block says so, and it is not named.
    // A controller whose model was not read is named for its model, which empties its block.
    qz::ChannelItems unread, noFamily;
    for (int ch = 0; ch < qz::kChannels; ++ch) {
        if (host_.s.ChAbsent[ch] != 0) continue;
        if (!qz::familyOf(host_.s, ch)) noFamily.emplace_back(ch, std::vector<int>{});
        else qz::addNotRead(unread, host_.s, ch, qz::channelBlock(host_.s, ch));
    }
    qz::tellChannelItems({{990, unread}, {1043, noFamily}});
}

void SubDisp_AllSaveLoad::load() {
    if (walking()) return;
    if (qz::walkRunning(host_.s)) return platform::ShowText(987);
    if (platform::msgBox(platform::ResText(534), platform::MsgYesNo | platform::MsgExclamation, "") == platform::MsgNo)
        return;
    // Every way out clears the progress note (before the buttons come back).
    struct Idle {
        SubDisp_AllSaveLoad* d;
        ~Idle() {
            d->Label2->clear();
            d->Label1[1]->hide();
        }
    };
    const Walking busy(*this, {Command1[1], Command1[2]});
    const Idle idle{this};

    const auto path = qz::askSettingsFile(host_, false, openFileName);
    if (!path) return;
    if (!qz::settingsFileFits(*path, qz::kAllChannelFileMinBytes, qz::kAllChannelFileMaxBytes, 532)) return;
    if (anyAutoTuning(host_.s)) return platform::ShowText(533);
    const auto blocks =
        qz::loadSettingsFile(*path, qz::kAllChannelFileMaxBytes, qz::kChannels, qz::kChannelFileValues, {}, true);
    if (!blocks) return;
    // A walk may have begun while the question or the file dialog was open.
    if (qz::walkRunning(host_.s)) return platform::ShowText(987);
    sendAll(*blocks);
}

void SubDisp_AllSaveLoad::sendAll(const std::vector<qz::SettingsBlock>& blocks) {
    qz::ProgramState& s = host_.s;
    qz::TableWalk walk(host_, 1060);
    // A block of the other family is never sent, so its channel keeps the table it has; nor is a
    // value the file holds as not read: the controller keeps its own, and the operator is told.
    // Nor is a block sent to a controller whose model, or whether it is auto-tuning, was not read.
    qz::ChannelItems left, dependent, noFamily, tuningNotRead;
    std::array<bool, qz::kChannels> sent{};
    for (int ch = 0; ch < qz::kChannels; ++ch) {
        if (tagMismatch(s, ch, blocks[ch].tag) != 0) continue;
        if (s.ChAbsent[ch] == 0 && !qz::familyOf(s, ch)) {
            noFamily.emplace_back(ch, std::vector<int>{});
            continue;
        }
        if (s.ChAbsent[ch] == 0 && !qz::autoTuningState(s, ch)) {
            tuningNotRead.emplace_back(ch, std::vector<int>{});
            continue;
        }
        if (s.ChAbsent[ch] == 0) {
            qz::addNotRead(left, s, ch, blocks[ch]);
            qz::addDependents(dependent, s, ch, blocks[ch]);
        }
        sent[ch] = qz::holdsAnyValue(s, ch, blocks[ch]);
        if (!sent[ch]) continue;
        walk.add(ch);
        walk.fill(ch, blocks[ch]);
    }
    for (int ch = 0; ch < qz::kChannels; ++ch) {
        Label1[1]->show();
        Label2->setText(QString::fromStdString(qz::ControllerLink::channelName(ch)));
        if (const int refusal = tagMismatch(s, ch, blocks[ch].tag)) {
            platform::ShowText(refusal);
            host_.w.processEvents();
            continue;
        }
        if (!sent[ch]) continue;
        if (!walk.send(ch, qz::tableWriteMode(s, ch, false))) return;
    }
    walk.finish();
    qz::tellChannelItems({{992, left}, {1007, dependent}, {1008, noFamily}, {1040, tuningNotRead}});
}
