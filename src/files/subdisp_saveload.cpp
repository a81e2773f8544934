#include "subdisp_saveload.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "exit_on_escape.h"
#include "messagebox.h"
#include "program_strings.h"
#include "settings_file.h"
#include "stored_text.h"
#include "termination.h"

namespace {

QString text(int id) { return QString::fromStdString(platform::ResText(id)); }
// Both lists name a channel; a list without a choice is told to the operator.
bool chosen(int left, int right) {
    if (left < 0 || right < 0) {
        platform::ShowText(994);
        return false;
    }
    return left < qz::kChannels && right < qz::kChannels;
}
QFrame* line() {
    auto* l = new QFrame;
    l->setFrameShape(QFrame::HLine);
    l->setFrameShadow(QFrame::Sunken);
    return l;
}

}  // namespace

SubDisp_SaveLoad::SubDisp_SaveLoad(qz::FilesHost host, QWidget* parent)
    : WalkWindow(parent), host_(std::move(host)) {
    setObjectName("SubDisp_SaveLoad");
    for (int i = 0; i < 2; ++i) {
        SaveLoad_CHname[i] = new QComboBox(this);
        SaveLoad_CHname[i]->setObjectName(QStringLiteral("SaveLoad_CHname_%1").arg(i));
        SaveLoad_CHname[i]->setMinimumWidth(160);
        SaveLoad_CHname[i]->setMaxVisibleItems(20);
    }
    for (int i = 0; i < 4; ++i) {
        Label1[i] = new QLabel(this);
        Label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
        Label1[i]->setAlignment(Qt::AlignCenter);
        Command1[i] = new QPushButton(this);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        Command1[i]->setAutoDefault(false);
        Command1[i]->setMinimumWidth(120);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }

    // The lists left and right, Move, Save and Load in a column between them, Exit below right.
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(24);
    grid->addWidget(Label1[0], 0, 0);
    grid->addWidget(SaveLoad_CHname[0], 1, 0, Qt::AlignTop);
    grid->addWidget(Label1[2], 0, 1);
    grid->addWidget(Command1[0], 1, 1, Qt::AlignHCenter);
    grid->addWidget(line(), 2, 1);
    grid->addWidget(Label1[3], 3, 1);
    grid->addWidget(Command1[2], 4, 1, Qt::AlignHCenter);
    grid->addWidget(Command1[3], 5, 1, Qt::AlignHCenter);
    grid->addWidget(Label1[1], 0, 2);
    grid->addWidget(SaveLoad_CHname[1], 1, 2, Qt::AlignTop);
    grid->setRowMinimumHeight(6, 16);
    grid->addWidget(Command1[1], 7, 2, Qt::AlignRight);
    grid->setColumnMinimumWidth(1, 200);

    exitOnEscape(this, Command1[1]);
    Form_Load();
    qz::usePlainText(this);  // channel names are never read as markup
}

void SubDisp_SaveLoad::Form_Load() {
    setWindowTitle(text(500));
    Label1[0]->setText(text(513));
    Label1[1]->setText(text(513));
    Label1[2]->setText(text(514));
    Label1[3]->setText(text(515));
    Label1[3]->setMinimumWidth(Label1[3]->fontMetrics().horizontalAdvance(Label1[3]->text()) + 8);
    Command1[0]->setText(text(780));
    Command1[1]->setText(text(767));
    Command1[2]->setText(text(781));
    Command1[3]->setText(text(782));
}

void SubDisp_SaveLoad::setChannelNames(const QStringList& names) {
    // Refilled whenever the names may have changed, also as other windows close: the
    // operator's choices stay.
    for (QComboBox* list : SaveLoad_CHname) {
        const int chosen = list->currentIndex();
        list->clear();
        list->addItems(names);
        list->setCurrentIndex(chosen < names.size() ? chosen : -1);
    }
}

void SubDisp_SaveLoad::Command1_Click(int Index) {
    // Move and Load wait for their write inside the click.
    const auto walkingClick = [this](void (SubDisp_SaveLoad::*run)()) {
        if (walking()) return;
        const Walking busy(*this, {Command1[0], Command1[1], Command1[3]});
        (this->*run)();
    };
    switch (Index) {
    case 0: walkingClick(&SubDisp_SaveLoad::move); break;
    case 1:
        if (walking()) return;
        if (host_.loadChName) host_.loadChName();
        close();
        break;
    case 2: save(); break;
    case 3: walkingClick(&SubDisp_SaveLoad::load); break;
    default: break;
    }
}

void SubDisp_SaveLoad::move() {
    qz::ProgramState& s = host_.s;
    const int from = SaveLoad_CHname[0]->currentIndex(), to = SaveLoad_CHname[1]->currentIndex();
    if (!chosen(from, to)) return;
    // A walk waits for each of its writes in turn: another table write now is refused.
    if (qz::walkRunning(s)) return platform::ShowText(987);
    if (s.ChAbsent[from] == 1) return platform::ShowText(501);
    if (s.ChAbsent[to] == 1) return platform::ShowText(502);
    if (qz::autoTuning(s, to)) return platform::ShowText(503);
    const auto toFamily = qz::familyOf(s, to), fromFamily = qz::familyOf(s, from);
    if (toFamily == false && fromFamily == true) return platform::ShowText(504);
    if (toFamily == true && fromFamily == false) return platform::ShowText(505);
    // Which items the target has, and which values the source holds, come with their models.
    if (!toFamily || !fromFamily) {
        qz::ChannelItems target, source;
        if (!toFamily) target.emplace_back(to, std::vector<int>{});
        if (!fromFamily && from != to) source.emplace_back(from, std::vector<int>{});
        return qz::tellChannelItems({{1008, target}, {1042, source}});
    }
    // The source's block, as a save of it would hold it: what its controller did not give is
    // not sent, and the target keeps its own value.
    sendOne(to, qz::channelBlock(s, from), 1063, 1010);
}

void SubDisp_SaveLoad::sendOne(int ch, const qz::SettingsBlock& block, int operation, int leftText) {
    qz::ProgramState& s = host_.s;
    // Which items the controller has, and how they are written, come with its model.
    if (!qz::familyOf(s, ch)) return qz::tellChannelItems(1008, {{ch, {}}});
    // Nor is a controller that may be auto-tuning.
    if (!qz::autoTuningState(s, ch)) return qz::tellChannelItems(1040, {{ch, {}}});
    qz::ChannelItems left, dependent;
    qz::addNotRead(left, s, ch, block);
    qz::addDependents(dependent, s, ch, block);
    if (qz::holdsAnyValue(s, ch, block)) {
        qz::TableWalk walk(host_, operation);
        walk.add(ch);
        walk.fill(ch, block);
        if (walk.send(ch, qz::tableWriteMode(s, ch, false))) walk.finish();
        // The program is ending: the history has the walk's end.
        else if (platform::terminationAsked()) return;
    }
    qz::tellChannelItems({{leftText, left}, {1007, dependent}});
}

void SubDisp_SaveLoad::save() {
    qz::ProgramState& s = host_.s;
    const int c = SaveLoad_CHname[0]->currentIndex(), r = SaveLoad_CHname[1]->currentIndex();
    if (!chosen(c, r)) return;
    if (!(s.ChAbsent[r] == 0 && s.ChAbsent[c] == 0)) return platform::ShowText(501);
    if (qz::autoTuning(s, c)) return platform::ShowText(506);
    // Without its model its block holds nothing: the model is what is missing.
    if (!qz::familyOf(s, c)) return platform::ShowText(1041);
    const qz::SettingsBlock block = qz::channelBlock(s, c);
    // Nothing of it was read: there is nothing to save.
    if (!qz::holdsAnyValue(s, c, block)) return platform::ShowText(993);
    const auto path = qz::askSettingsFile(host_, true, saveFileName);
    if (!path) return;
    if (!qz::saveSettingsFile(*path, qz::channelFileText(s, c))) return;
    qz::ChannelItems unread;
    qz::addNotRead(unread, s, c, block);
    qz::tellChannelItems(990, unread);
}

void SubDisp_SaveLoad::load() {
    qz::ProgramState& s = host_.s;
    const int c = SaveLoad_CHname[0]->currentIndex(), r = SaveLoad_CHname[1]->currentIndex();
    if (!chosen(c, r)) return;
    if (qz::walkRunning(s)) return platform::ShowText(987);
    if (!(s.ChAbsent[r] == 0 && s.ChAbsent[c] == 0)) return platform::ShowText(501);
    if (platform::msgBox(platform::ResText(509), platform::MsgYesNo | platform::MsgExclamation, "") == platform::MsgNo)
        return;
    const auto path = qz::askSettingsFile(host_, false, openFileName);
    if (!path) return;
    if (!qz::settingsFileFits(*path, 0, qz::kChannelFileMaxBytes, 510)) return;
    // The tag is checked before the numbers, so a file of the other family is named as such.
    const auto tagFits = [&](const std::string& tag) {
        const auto family = qz::familyOf(s, c);
        const int refusal = tag == "QZ-510" && family == true ? 511 : tag == "RMX-510" && family == false ? 512 : 0;
        if (refusal) platform::ShowText(refusal);
        return refusal == 0;
    };
    const auto blocks = qz::loadSettingsFile(*path, qz::kChannelFileMaxBytes, 1, qz::kChannelFileValues, tagFits, true);
    if (!blocks) return;
    // A walk may have begun while the question or the file dialog was open.
    if (qz::walkRunning(s)) return platform::ShowText(987);
    // A value the file holds as not read is not sent: the controller keeps its own.
    sendOne(c, blocks->front(), 1062, 992);
}
