/*
 * Builds and runs the controller program's main window. The constructor creates the communication
 * object and the link, fills the item codes, and builds the menus and six tabs: overview, one
 * channel, settings, chart, logging and all channels. It then adds the notices and the status bar,
 * sets the timers that drive the link, and fills in every text. The helpers in the unnamed
 * namespace measure the widest text each value box can show, so boxes get fixed widths and nothing
 * shifts as values change. Two event filters keep a polled label's repaint to the label itself.
 * The build order matters: `setTexts`, `wireCommands` and the filters use widgets that must
 * already exist.
 */
#include "maindisp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <set>

#include "bar_graph.h"
#include "batch_settings.h"
#include "csv_logging.h"
#include "mv_bar_graph.h"
#include "input_range.h"
#include "setting3_disp.h"
#include "setting_disp.h"
#include "subdisp_alarm.h"
#include "subdisp_chname.h"
#include "subdisp_about.h"
#include "subdisp_allsaveload.h"
#include "subdisp_history.h"
#include "subdisp_saveload.h"
#include "item_codes.h"
#include "program_strings.h"
#include "prnselect.h"
#include "property_bag.h"
#include "qt_services.h"
#include "settings_store.h"
#include "stored_text.h"
#include "value_text.h"
#include "valmor_chartctl.h"
#include "window_places.h"

// Turns a resource string id into a QString through `platform::ResText`; every caption in the
// window comes through here.
QString T(int id) { return QString::fromStdString(platform::ResText(id)); }

// Gives the link's name for channel `ch` as a QString.
QString channelName(int ch) { return QString::fromStdString(qz::ControllerLink::channelName(ch)); }

namespace {

// Sets the object name and returns the same pointer, so a widget can be created, named and stored
// in one expression.
template <typename W>
W* named(W* w, const QString& name) {
    w->setObjectName(name);
    return w;
}

// Joins a stem and an index with an underscore; for example, `idx("Option2", 3)` gives
// "Option2_3".
QString idx(const char* name, int i) { return QString("%1_%2").arg(name).arg(i); }

// The colour that a widget's ancestors paint at `w`'s centre: the nearest one that fills its
// background (a tab widget's pane, a box that fills itself, the window), with what the
// ancestors in between draw of their own (a group box's frame) over it.
QColor colourBehind(QWidget* w) {
    // Ancestors that neither fill their background nor are a tab widget, collected innermost
    // first; each is drawn later over the colour found further up.
    std::vector<QWidget*> between;
    QColor colour;
    for (QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
        // A tab widget's pane colour comes from its style, not its palette. So the frame primitive
        // is drawn onto a small image and the centre pixel is sampled.
        if (auto* tabs = qobject_cast<QTabWidget*>(a)) {
            QImage pane(16, 16, QImage::Format_RGB32);
            pane.fill(tabs->palette().color(QPalette::Window));
            QPainter p(&pane);
            QStyleOptionTabWidgetFrame option;
            option.initFrom(tabs);
            // The frame rect runs 4 px past each edge of the 16×16 image, so its borders fall
            // outside and the centre pixel (8, 8) is the pane's inside.
            option.rect = QRect(-4, -4, 24, 24);  // only the pane's inside lands on the image
            tabs->style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &p, tabs);
            p.end();
            colour = pane.pixelColor(8, 8);
            break;
        }
        // A widget that fills itself, or the window, paints its palette's background-role colour,
        // which ends the search.
        if (a->autoFillBackground() || a->isWindow()) {
            colour = a->palette().color(a->backgroundRole());
            break;
        }
        between.push_back(a);
    }
    // Reverse order starts with the outermost in-between ancestor, the one lying directly on the
    // found colour. Each inner one then draws over the result so far.
    for (auto it = between.rbegin(); it != between.rend(); ++it) {
        QWidget* a = *it;
        QImage own(a->size(), QImage::Format_RGB32);
        own.fill(colour);
        // Empty render flags leave out both the window background and the children, so only the
        // ancestor's own drawing (such as a group box frame) lands on the filled image.
        a->render(&own, QPoint(), QRegion(), QWidget::RenderFlags());  // itself only
        // The label's centre in the ancestor's coordinates. A point outside that ancestor's image
        // leaves the colour as it was.
        const QPoint at = w->mapTo(a, w->rect().center());
        if (own.rect().contains(at)) colour = own.pixelColor(at);
    }
    return colour;
}

// Makes labels opaque in the colour that lies behind them, once they first show (when their
// place is known): a changed text then repaints the label alone, not what lies behind it.
class OpaqueOnShow : public QObject {
public:
    using QObject::QObject;
    // The filter stays only until the label's first Show, so each label gets its colour once.
    void add(QLabel* label) { label->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // At its first Show the label has its place and its ancestors are laid out, so the colour
        // behind it can be measured. The filter is removed first so later shows keep that colour.
        if (event->type() == QEvent::Show) {
            auto* label = static_cast<QLabel*>(watched);
            label->removeEventFilter(this);
            QPalette p = label->palette();
            p.setColor(QPalette::Window, colourBehind(label));
            label->setPalette(p);
            label->setAutoFillBackground(true);
        }
        // Returning false lets the Show event go on to the label as usual.
        return false;
    }
};

// A label whose text changes asks every layout above it to run again, up to the tab widget,
// which then sets its parts' places anew and repaints the whole page. Nothing moves unless a
// size hint changed: the tab widget's pass is let through only when what it lays out asks for
// another size, or its own size changed.
class SteadyTabLayout : public QObject {
public:
    using QObject::QObject;
    void add(QTabWidget* tabs) { tabs->installEventFilter(this); }

protected:
    // Only layout requests are judged; every other event passes untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::LayoutRequest) return false;
        auto* tabs = static_cast<QTabWidget*>(watched);
        // A QTabWidget keeps its pages in a QStackedWidget that is its direct child.
        auto* pages = tabs->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
        // Without a stack, while hidden, or when the pages' height depends on width, the hints
        // below cannot decide. The stored snapshot is dropped and the request passes.
        if (!pages || !tabs->isVisible() || pages->hasHeightForWidth()) {
            seen_.remove(tabs);
            return false;
        }
        // Everything the tab widget's own layout pass reads: its size, its bar's hints and the
        // page stack's hints, limits and policy.
        const Hints now{tabs->size(),         tabs->tabBar()->sizeHint(), tabs->tabBar()->minimumSizeHint(),
                        pages->sizeHint(),    pages->minimumSizeHint(),  pages->minimumSize(),
                        pages->maximumSize(), pages->sizePolicy()};
        auto it = seen_.find(tabs);
        // Identical to the last pass that went through: the request is swallowed, so the tab
        // widget neither re-places its parts nor repaints the page.
        if (it != seen_.end() && *it == now) return true;
        // A first request, or one after any change, is stored and let through.
        seen_.insert(tabs, now);
        return false;
    }

private:
    // A snapshot of one tab widget's layout inputs; the defaulted comparison checks all eight
    // members.
    struct Hints {
        QSize size, barHint, barMinimum, hint, minimumHint, minimum, maximum;
        QSizePolicy policy;
        bool operator==(const Hints&) const = default;
    };
    // Keyed by the watched tab widget; an entry is removed whenever that widget is hidden or
    // cannot be judged.
    QHash<const QObject*, Hints> seen_;
};

// A widget that keeps its room in its layout while hidden: nothing beside it moves when it
// shows or hides.
void keepRoomWhenHidden(QWidget* w) {
    QSizePolicy p = w->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
}

// Styles a given label, or a new one, as a value box: sunken panel, at least 70 px wide,
// right-aligned. The "refreshed" property marks it for `OpaqueOnShow`, which the constructor
// installs on every label carrying it.
QLabel* valueLabel(const QString& name, QLabel* label = nullptr) {
    auto* l = named(label ? label : new QLabel, name);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(70);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setProperty("refreshed", true);
    return l;
}

// Batch array elements that exist (items 11, 46, 47 and 51 take no part in the batch).
bool batchIndex(int k) { return k != 1 && k != 36 && k != 37 && k != 41; }

// The widest text a batch value box can show for its item: every code of a selection and the
// widest number.
int widestBatchText(const QFontMetrics& fm, int item) {
    // A fresh state in which only this item's batch slot is changed, so `BatchValueText` is
    // measured for that slot alone.
    auto state = std::make_unique<qz::ProgramState>();
    int widest = 0;
    // Codes -1 to 64 cover every selection text an item's code can show.
    for (int v = -1; v <= 64; ++v) {
        state->LogSetting_data[item] = static_cast<qz::Int16>(v);
        widest = std::max(widest, fm.horizontalAdvance(QString::fromStdString(qz::BatchValueText(*state, item))));
    }
    // The 16-bit minimum is measured on its own, to give the number text at its widest.
    state->LogSetting_data[item] = -32768;
    return std::max(widest, fm.horizontalAdvance(QString::fromStdString(qz::BatchValueText(*state, item))));
}

// Reasons a settings-list row gives for an item it cannot set, and its row states.
const std::initializer_list<int> kReasonTexts = {220, 221, 222, 223, 224, 225, 226, 227, 228, 267, 270, 451};

// The widest of the given resource texts in these font metrics; an empty list gives 0.
int widestText(const QFontMetrics& fm, std::initializer_list<int> ids) {
    int widest = 0;
    for (int id : ids) widest = std::max(widest, fm.horizontalAdvance(T(id)));
    return widest;
}

// Every text an item's value can show: each at the extremes of its range, or each of its codes,
// under either family, input type and decimal point. Worked out once: the texts depend only on
// the string tables.
const std::vector<std::string>& valueTexts(int item) {
    // A function-local static, so the whole table is built at the first call only; later calls
    // just index it.
    static const auto texts = [] {
        std::array<std::vector<std::string>, qz::kItems> all;
        // Items 0 to 9 stay empty, so `valueTexts` returns an empty list for them and they add
        // nothing to a width.
        for (int item = 10; item < qz::kItems; ++item) {
            auto state = std::make_unique<qz::ProgramState>();
            // With every item marked as read, `FormatValue` produces a text rather than the
            // not-read form.
            qz::markAllKnown(*state);
            auto& d = state->DataSet[0];
            // A set keeps each distinct text once, however many combinations give it.
            std::set<std::string> seen;
            // Formats the current item on channel 0 of the scratch state, with whatever family,
            // type and decimal point were set just before.
            auto add = [&] { seen.insert(qz::FormatValue(*state, item, 0)); };
            // For item 51 the loops make 2 tables × 2 option words × 36 types × 4 decimal places =
            // 576 texts.
            if (item == 51) {
                // The input type text: each type of either range table, the scaling range at its widest.
                for (qz::Int16 table : {0, -1})
                    for (qz::Int16 info : {0, 0x0100})
                        for (int type = 0; type <= 35; ++type)
                            for (int dp = 0; dp <= 3; ++dp) {
                                state->RangeTableSel[0] = table;
                                state->Info00A1[0] = info;
                                d[51] = static_cast<qz::Int16>(type);
                                d[30] = static_cast<qz::Int16>(dp);
                                // Items 28 and 29 are set to the 16-bit minimum, the value the
                                // existing note calls the scaling range at its widest.
                                d[28] = d[29] = -32768;
                                add();
                            }
            } else if (item != 55) {  // 55, the stored unit: its boxes cut it
                // Every code from -1 to 64, as for a choice item.
                for (int code = -1; code <= 64; ++code) {
                    d[item] = static_cast<qz::Int16>(code);
                    add();
                }
                // 2 model flags × 3 input types × 4 decimal places × 2 extremes = 48 number texts.
                // Type 30 is a DC type, so the decimal place affects it.
                for (qz::Int16 model : {0, -1})
                    for (int type : {0, 1, 30})
                        for (int dp = 0; dp <= 3; ++dp)
                            for (qz::Int16 v : {-32768, 32767}) {
                                state->ModelFlag[0] = model;
                                d[51] = static_cast<qz::Int16>(type);
                                d[30] = static_cast<qz::Int16>(dp);
                                d[item] = v;
                                add();
                            }
            }
            // Stored sorted and without duplicates, in the order the set gives.
            all[static_cast<size_t>(item)].assign(seen.begin(), seen.end());
        }
        return all;
    }();
    // The item must be below `qz::kItems`, or the index runs past the table.
    return texts[static_cast<size_t>(item)];
}

// The widest value text the given items can show.
int widestValueText(const QFontMetrics& fm, const std::vector<int>& items) {
    // Gives 0 when no item has any text.
    int widest = 0;
    for (int item : items)
        for (const std::string& text : valueTexts(item))
            widest = std::max(widest, fm.horizontalAdvance(QString::fromStdString(text)));
    return widest;
}

// The settings list's items whose value is a number or a choice.
std::vector<int> settingsItems(bool option) {
    // Splits items 10 to 56 into two lists by `settingsOptionItem`: those whose flag equals
    // `option`, and the rest.
    std::vector<int> items;
    for (int item = 10; item <= 56; ++item)
        if (settingsOptionItem(item) == option) items.push_back(item);
    return items;
}

}  // namespace

// `s` refers to the program state passed in; the window keeps the reference, not a copy.
MainDisp::MainDisp(qz::ProgramState& state, QWidget* parent) : QMainWindow(parent), s(state) {
    setObjectName("MainDisp");
    ProgramFolder = platform::programFolder();

    // 1. The communication object, and the link that drives it.
    QZ510Com = std::make_unique<valmor::STDComm>();
    // The link is created before any tab or timer, because the timer slots and the chart's dialogs
    // reach the program through it and through `s`.
    link = std::make_unique<qz::ControllerLink>(s, *QZ510Com, *this);
    // 2. Item codes.
    qz::fillItemCodeTable(s);

    // The window's controls.
    buildMenus();
    auto* central = new QWidget;
    auto* top = new QVBoxLayout(central);
    SSTab2 = named(new QTabWidget, "SSTab2");
    SSTab2->addTab(buildOverviewTab(), "");
    SSTab2->addTab(buildOneChannelTab(), "");
    SSTab2->addTab(buildSettingsTab(), "");
    // The chart is built here and added fourth, so the tab order matches the six title ids that
    // `setTexts` sets: the chart gets index 3.
    Valmor_ChartCtl1 = named(new qz::Valmor_ChartCtl, "Valmor_ChartCtl1");
    Valmor_ChartCtl1->setProgramState(&s);
    // The main window stores nothing for its chart: every property takes its default, and the
    // chart's own captions come in the user's language.
    Valmor_ChartCtl1->UserControl_ReadProperties(qz::PropertyBag());
    // The chart's status text goes to panel 3 of the status bar.
    connect(Valmor_ChartCtl1, &qz::Valmor_ChartCtl::StatusPanelText, this,
            [this](const QString& text) { setStatusPanel(3, text.toStdString()); });
    connect(Valmor_ChartCtl1, &qz::Valmor_ChartCtl::ScaleEntryRequested, this,
            [this](int sel, const QString& nowText) {
                // The scale dialog is made at the first request, owned by this window, and reused
                // for every later request.
                if (!chartScaleDialog)
                    chartScaleDialog = new Setting3_Disp(s, qz::chartYScale(Valmor_ChartCtl1), this);
                chartScaleDialog->openFor(sel, nowText);
            });
    SSTab2->addTab(Valmor_ChartCtl1, "");
    SSTab2->addTab(buildLoggingTab(), "");
    SSTab2->addTab(buildAllChannelsTab(), "");
    top->addWidget(SSTab2);
    auto* notices = new QHBoxLayout;
    Text_readmsg2 = named(new QLabel, "Text_readmsg2");
    Text_readmsg3 = named(new QLabel, "Text_readmsg3");
    // Both notices are red, boxed and hidden at start; their room is kept so showing one moves
    // nothing.
    for (QLabel* l : {Text_readmsg2, Text_readmsg3}) {
        l->setStyleSheet("QLabel { color: red; border: 1px solid red; padding: 2px; }");
        keepRoomWhenHidden(l);  // the tabs above keep their height
        l->hide();
        notices->addWidget(l);
    }
    notices->addStretch();
    top->addLayout(notices);
    // The layout keeps its size; a smaller screen shows it in part, with scroll bars.
    auto* scroll = named(new QScrollArea, "MainScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(central);
    // Nothing of it is opaque: the window behind shows, as without it, and a repaint of the
    // window (as the print command's before it takes the screen) paints all of it.
    scroll->viewport()->setAutoFillBackground(false);
    central->setAutoFillBackground(false);
    setCentralWidget(scroll);
    // Panels are numbered 1 to 4 and slot 0 is unused. Panel 4 takes the leftover width (stretch
    // 1); panel 1 is at least 50 px, the others 160.
    for (int p = 1; p <= 4; ++p) {
        StatusBar1[p] = named(new QLabel, idx("StatusBar1", p));
        StatusBar1[p]->setFrameShape(QFrame::Panel);
        StatusBar1[p]->setFrameShadow(QFrame::Sunken);
        StatusBar1[p]->setMinimumWidth(p == 1 ? 50 : 160);
        StatusBar1[p]->setProperty("refreshed", true);
        statusBar()->addWidget(StatusBar1[p], p == 4 ? 1 : 0);
    }

    // Timers: the dispatcher, the retry, the transient notices. Logging's two are its own.
    Timer4.setInterval(50);
    Timer5.setInterval(1000);
    Timer3.setInterval(2000);
    Timer6.setInterval(500);
    Timer1.setInterval(200);
    Timer2.setInterval(1000);
    connect(&Timer4, &QTimer::timeout, this, [this] { link->Timer4_Timer(); });
    connect(&Timer5, &QTimer::timeout, this, [this] { link->Timer5_Timer(); });
    connect(&Timer3, &QTimer::timeout, this, [this] { link->Timer3_Timer(); });
    connect(&Timer6, &QTimer::timeout, this, [this] { link->Timer6_Timer(); });
    Timer6.start();

    // 3. Texts, then 4. the help file.
    setTexts();
    // One of two help files in the program folder, chosen by whether resource text 2 equals the
    // given string.
    HelpFilePath = QDir(ProgramFolder).filePath(platform::ResText(2) == "VALMOR KORDANE CO., LTD." ? "ZRQ-QZ001ME.chm"
                                                                                                 : "ZRQ-QZ001MJ.chm");
    // Any tab change runs `SSTab2_TabChange(0)`; the new index is ignored.
    connect(SSTab2, &QTabWidget::currentChanged, this, [this](int) { SSTab2_TabChange(0); });
    wireCommands();
    // Names, values and stored texts are never read as markup.
    qz::usePlainText(this);
    // The labels that the refresh changes while polling.
    auto* opaque = new OpaqueOnShow(this);
    for (QLabel* l : findChildren<QLabel*>())
        if (l->property("refreshed").toBool()) opaque->add(l);
    auto* steady = new SteadyTabLayout(this);
    // Every tab widget in the window, nested ones included, gets the layout filter.
    for (QTabWidget* t : findChildren<QTabWidget*>()) steady->add(t);
    resize(1100, 760);
}

// Deleting through QPointer data is harmless when a window is already gone, because the pointer is
// then null.
MainDisp::~MainDisp() {
    // Each window takes itself out of the list as it goes: delete from a copy.
    const std::vector<QWidget*> alarms = std::exchange(alarmWindows_, {});
    for (QWidget* w : alarms) delete w;
    delete saveLoadDialog.data();
    delete allSaveLoadDialog.data();
    // The windows without an owner.
    delete chnameDialog_.data();
    delete alarmDialog_.data();
    delete historyWindow.data();
    delete aboutWindow.data();
}

// Must run after the tabs are built: it connects to buttons and actions that the build functions
// create.
void MainDisp::wireCommands() {
    // A click on a bar's scale end edits that limit of its channel.
    for (BarGr* bar : BarGr1)
        connect(bar, &BarGr::ScaleLimitEdit, this,
                [this](const QString& current) {
                    // The setting dialog opens only when `entryOffered` allows the channel and
                    // item in `s.SetChannel` and `s.SetItemNo`, and it starts from the range text
                    // that `SetRangeText` gives.
                    if (entryOffered(s.SetChannel, s.SetItemNo)) setting4Disp().openFor(SetRangeText(current));
                });
    // The settings page has 20 rows, 10 in each half, and each row's buttons pass their row index.
    for (int r = 0; r < 20; ++r) {
        connect(Command_AT[r], &QPushButton::clicked, this, [this, r] { Command_AT_Click(r); });
        connect(Command_OUT[r], &QPushButton::clicked, this, [this, r] { Command_OUT_Click(r); });
        connect(Command_change[r], &QPushButton::clicked, this, [this, r] { Command_change_Click(r); });
        connect(Command_change2[r], &QPushButton::clicked, this, [this, r] { Command_change2_Click(r); });
    }
    // Non-batch indexes have no button, so their slots stay null and are skipped.
    for (int k = 0; k < 45; ++k)
        if (Cmd_change2[k]) connect(Cmd_change2[k], &QPushButton::clicked, this, [this, k] { Cmd_change2_Click(k); });
    // `Manuval_Click` gets the step's index 0 to 5, in the caption order set in
    // `buildOneChannelTab`.
    for (int i = 0; i < 6; ++i) connect(Manuval[i], &QPushButton::clicked, this, [this, i] { Manuval_Click(i); });
    connect(tb3_OUTOFF, &QPushButton::clicked, this, &MainDisp::tb3_OUTOFF_Click);
    connect(Command_1channe_sv, &QPushButton::clicked, this, &MainDisp::Command_1channe_sv_Click);

    connect(mnuCHname, &QAction::triggered, this, &MainDisp::mnuCHname_Click);
    connect(mnuColor, &QAction::triggered, this, &MainDisp::mnuColor_Click);
    connect(mnuSave_CH, &QAction::triggered, this, &MainDisp::mnuSave_CH_Click);
    connect(mnuSave_ALL, &QAction::triggered, this, &MainDisp::mnuSave_ALL_Click);
    for (int i = 0; i < 3; ++i) connect(Command2[i], &QPushButton::clicked, this, [this, i] { Command2_Click(i); });
    connect(mnupsel, &QAction::triggered, this, &MainDisp::mnupsel_Click);
    connect(mnuFilePrint, &QAction::triggered, this, &MainDisp::mnuFilePrint_Click);
    connect(numhelp2, &QAction::triggered, this, [this] {
        // The operator is told which file it is, when it is missing or nothing opens it.
        const bool found = QFileInfo(HelpFilePath).isFile();
        if (found && platform::openHelpFile(HelpFilePath)) return;
        const std::string file = QDir::toNativeSeparators(HelpFilePath).toStdString();
        // Text 1013 when the file exists but nothing opened it, 1012 when it is missing, followed
        // by the file's native path.
        platform::msgBox(platform::ResText(found ? 1013 : 1012) + "\n" + file, platform::MsgOkOnly | platform::MsgExclamation,
                         std::string());
    });
    connect(numabout, &QAction::triggered, this, [this] {
        // One form: modeless without an owner, it deletes itself when closed; while it is
        // open another click brings it to the front.
        if (!aboutWindow) {
            aboutWindow = new SubDisp_About(s);
            aboutWindow->QZ510Com = QZ510Com.get();
        }
        aboutWindow->show();
        aboutWindow->raise();
        aboutWindow->activateWindow();
    });
    connect(numhyst, &QAction::triggered, this, [this] {
        // The window is placed over the main one only when not already visible, so an open history
        // window keeps the operator's placing.
        if (!history().isVisible()) qz::placeOver(&history(), this);
        history().showFromRing();
    });
    wireLogging();
}

void MainDisp::mnupsel_Click() {
    // The printer selection dialog runs modally through `exec`; the choice is kept in
    // `printerChoice`.
    qz::SelectPrinter(qz::SystemPrinters(), printerChoice, this, [](prnselect& dialog) { dialog.exec(); });
}

void MainDisp::mnuFilePrint_Click() {
    // Prints to the printer named by `printerChoice` among the system printers, using the window
    // title.
    qz::QtPrintDevice printer(qz::currentPrinterName(qz::SystemPrinters(), printerChoice), windowTitle());
    qz::PrintForegroundWindow(printer, Picture2, this);
}

// Every action is created with empty text; `setTexts` gives them their captions afterwards.
void MainDisp::buildMenus() {
    mnuFile = menuBar()->addMenu("");
    mnupsel = mnuFile->addAction("");
    mnuFilePrint = mnuFile->addAction("");
    mnuFile->addSeparator();
    mnuEnd = mnuFile->addAction("");
    connect(mnuEnd, &QAction::triggered, this, &MainDisp::mnuEnd_Click);

    mnuSetting = menuBar()->addMenu("");
    mnuCHname = mnuSetting->addAction("");
    mnuColor = mnuSetting->addAction("");
    mnuTime = mnuSetting->addMenu("");
    // Time choices 1 to 14 take mnemonics from this string in order: choice 1 gets "&Q" and choice
    // 14 gets "&F".
    static const char* const keys = "QWERTYUIOPASDF";
    for (int i = 1; i <= 14; ++i) {
        // The caption is the choice's value from `timeOutOfChoice` followed by "msec"; `mnuTime1`
        // uses indexes 1 to 14, not 0.
        mnuTime1[i] = mnuTime->addAction(QString("%1 msec(&%2)").arg(qz::timeOutOfChoice(i)).arg(keys[i - 1]));
        mnuTime1[i]->setCheckable(true);
        mnuTime1[i]->setObjectName(idx("mnuTime1", i));
        connect(mnuTime1[i], &QAction::triggered, this, [this, i] { mnuTime1_Click(i); });
    }

    mnuUser = menuBar()->addMenu("");
    mnuSave = mnuUser->addMenu("");
    mnuSave_CH = mnuSave->addAction("");
    mnuSave_ALL = mnuSave->addAction("");
    mnuUser->addSeparator();
    mnuSave_CSV = mnuUser->addAction("");
    mnuUser->addSeparator();
    numhyst = mnuUser->addAction("");

    numhelp = menuBar()->addMenu("");
    numhelp2 = numhelp->addAction("");
    numhelp->addSeparator();
    numabout = numhelp->addAction("");
}

QWidget* MainDisp::buildOverviewTab() {
    auto* tab = new QWidget;
    auto* v = new QVBoxLayout(tab);
    Frame6 = named(new QGroupBox, "Frame6");
    auto* modes = new QHBoxLayout(Frame6);
    for (int i = 0; i < 4; ++i) {
        Option2[i] = named(new QRadioButton, idx("Option2", i));
        modes->addWidget(Option2[i]);
        connect(Option2[i], &QRadioButton::clicked, this, [this, i] { Option2_Click(i); });
    }
    v->addWidget(Frame6);
    TabStrip1 = named(new QTabBar, "TabStrip1");
    // Five pages of 20 channels each; the last page holds only 15 (81 to 95).
    for (const char* page : {"1 to 20", "21 to 40", "41 to 60", "61 to 80", "81 to 95"}) TabStrip1->addTab(page);
    connect(TabStrip1, &QTabBar::currentChanged, this, [this](int) { TabStrip1_Click(); });
    v->addWidget(TabStrip1);
    // Every frame and bar keeps its place whatever its channel shows: hidden ones keep their
    // room, and a frame has room for its error mark.
    framesPage = named(new QWidget, "framesPage");
    auto* grid = new QGridLayout(framesPage);
    grid->setContentsMargins(0, 0, 0, 0);
    // Twenty frames in a 4 × 5 grid: frame `i` sits at row i / 5, column i % 5. For example, frame
    // 7 is at row 1, column 2.
    for (int i = 0; i < 20; ++i) {
        Frame_All[i] = named(new QGroupBox, idx("Frame_All", i));
        keepRoomWhenHidden(Frame_All[i]);
        auto* f = new QGridLayout(Frame_All[i]);
        f->setVerticalSpacing(2);
        DispPv[i] = named(new QLabel, idx("DispPv", i));
        DispSv[i] = named(new QLabel, idx("DispSv", i));
        Label_Unit[i] = named(new QLabel, idx("Label_Unit", i));
        QFont big = DispPv[i]->font();
        // PV is 6 points larger than the default font and bold.
        big.setPointSize(big.pointSize() + 6);
        big.setBold(true);
        DispPv[i]->setFont(big);
        for (QLabel* l : {DispPv[i], DispSv[i]}) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        for (QLabel* l : {DispPv[i], DispSv[i], Label_Unit[i]}) l->setProperty("refreshed", true);
        f->addWidget(new QLabel("PV"), 0, 0);
        f->addWidget(DispPv[i], 0, 1);
        f->addWidget(Label_Unit[i], 0, 2);
        f->addWidget(new QLabel("SV"), 1, 0);
        f->addWidget(DispSv[i], 1, 1);
        auto* lamps = new QHBoxLayout;
        lamps->setSpacing(2);
        // Each lamp kind pairs its array with the name stem and caption; each frame gets six
        // lamps, stored at index `i` of the kind's array.
        const std::tuple<std::array<QLabel*, 20>*, const char*, const char*> lampKinds[] = {
            {&Label_at, "Label_at", "AT"}, {&Label_A1, "Label_A1", "A1"}, {&Label_A2, "Label_A2", "A2"},
            {&Label_HB, "Label_HB", "HB"}, {&Label_LP, "Label_LP", "LP"}, {&Label_SB, "Label_SB", "SB"}};
        for (const auto& [array, stem, caption] : lampKinds) {
            QLabel* lamp = named(new QLabel(caption), idx(stem, i));
            lamp->setAlignment(Qt::AlignCenter);
            lamp->setFrameShape(QFrame::Box);
            lamp->setMinimumWidth(24);
            lamp->setAutoFillBackground(true);
            (*array)[i] = lamp;
            lamps->addWidget(lamp);
        }
        f->addLayout(lamps, 2, 0, 1, 3);
        Label4[i] = named(new QLabel, idx("Label4", i));
        Label4[i]->setStyleSheet("QLabel { color: red; }");
        keepRoomWhenHidden(Label4[i]);
        Label4[i]->hide();
        f->addWidget(Label4[i], 3, 0, 1, 3);
        grid->addWidget(Frame_All[i], i / 5, i % 5);
    }
    v->addWidget(framesPage);
    // Bar graphs of channels 1..40, 41..80, 81..95.
    QGroupBox** frames[] = {&Frame3, &Frame4, &Frame5};
    const char* names[] = {"Frame3", "Frame4", "Frame5"};
    for (int f = 0; f < 3; ++f) {
        *frames[f] = named(new QGroupBox, names[f]);
        auto* bars = new QGridLayout(*frames[f]);
        for (int ch = f * 40; ch < std::min(95, f * 40 + 40); ++ch) {
            BarGr1[ch] = named(new BarGr, idx("BarGr1", ch));
            BarGr1[ch]->setProgramState(&s);
            keepRoomWhenHidden(BarGr1[ch]);
            bars->addWidget(BarGr1[ch], (ch - f * 40) / 20, (ch - f * 40) % 20);
        }
        (*frames[f])->hide();
        v->addWidget(*frames[f]);
    }
    v->addStretch();
    return tab;
}

QWidget* MainDisp::buildOneChannelTab() {
    auto* tab = new QWidget;
    auto* v = new QVBoxLayout(tab);
    auto* head = new QHBoxLayout;
    Label15 = named(new QLabel, "Label15");
    tb3_CHName = named(new QComboBox, "tb3_CHName");
    tb3_CHName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The minimum length is counted in 'X' widths, with one added for the rounding down. A name
    // width of 150 px with a 9 px 'X' gives 16 + 1 = 17.
    tb3_CHName->setMinimumContentsLength(qz::channelNameWidth(tb3_CHName->fontMetrics()) /
                                             tb3_CHName->fontMetrics().horizontalAdvance(QLatin1Char('X')) + 1);
    connect(tb3_CHName, qOverload<int>(&QComboBox::activated), this, [this](int) { tb3_CHName_Click(); });
    head->addWidget(Label15);
    head->addWidget(tb3_CHName);
    Label11 = named(new QLabel, "Label11");
    head->addWidget(Label11, 1);
    v->addLayout(head);
    Label_notConnect = named(new QLabel, "Label_notConnect");
    Label_notConnect->hide();
    Text_notConnect = named(new QLabel, "Text_notConnect");
    Text_notConnect->setStyleSheet("QLabel { color: red; }");
    Text_notConnect->hide();

    for (int i = 0; i < 14; ++i) Label_CF[i] = named(new QLabel, idx("Label_CF", i));
    // A small boxed lamp with its own filled background, at least 28 px wide.
    auto lamp = [&](const QString& name, const QString& caption) {
        auto* l = named(new QLabel(caption), name);
        l->setAlignment(Qt::AlignCenter);
        l->setFrameShape(QFrame::Box);
        l->setMinimumWidth(28);
        l->setAutoFillBackground(true);
        return l;
    };
    QFont big = font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);

    // PV and SV, the scale lamps, the SV command.
    auto* infos = new QHBoxLayout;
    Frame1 = named(new QGroupBox, "Frame1");
    auto* f1 = new QGridLayout(Frame1);
    Text_PV = valueLabel("Text_PV");
    Text_PV->setFont(big);
    Text_SV = valueLabel("Text_SV");
    Command_1channe_sv = named(new QPushButton("SV"), "Command_1channe_sv");
    f1->addWidget(new QLabel("PV"), 0, 0);
    f1->addWidget(Text_PV, 0, 1);
    f1->addWidget(Label_CF[0], 0, 2);
    f1->addWidget(Command_1channe_sv, 1, 0);
    f1->addWidget(Text_SV, 1, 1);
    Label12 = named(new QLabel, "Label12");
    Label13 = named(new QLabel, "Label13");
    Lamp_up = lamp("Lamp_up", "");
    Lamp_down = lamp("Lamp_down", "");
    f1->addWidget(Label12, 2, 0);
    f1->addWidget(Lamp_up, 2, 1, Qt::AlignLeft);
    f1->addWidget(Label13, 3, 0);
    f1->addWidget(Lamp_down, 3, 1, Qt::AlignLeft);

    // Outputs: MV texts and bars, limits, output and AT lamps, action, output switch.
    Frame2 = named(new QGroupBox, "Frame2");
    auto* f2 = new QGridLayout(Frame2);
    Label_mv = named(new QLabel, "Label_mv");
    Label_mvb = named(new QLabel, "Label_mvb");
    Label58 = named(new QLabel("MV2"), "Label58");
    for (int i = 0; i < 2; ++i) {
        Text_MV[i] = valueLabel(idx("Text_MV", i));
        // The first output's lamp reads OUT1, the second OUT2.
        Lamp_CONT[i] = lamp(idx("Lamp_CONT", i), i == 0 ? "OUT1" : "OUT2");
    }
    MV_BerGraph1 = named(new MV_BerGraph, "MV_BerGraph1");
    MV_BerGraph2 = named(new MV_BerGraph, "MV_BerGraph2");
    for (int i = 0; i < 4; ++i) Label19[i] = named(new QLabel, idx("Label19", i));
    // Only indexes 2 and 3 are created here; they are the "%" marks beside the second output's
    // limits.
    for (int i = 2; i < 4; ++i) Label21[i] = named(new QLabel("%"), idx("Label21", i));
    Text_ohl = valueLabel("Text_ohl");
    Text_oll = valueLabel("Text_oll");
    Text_ohlb = valueLabel("Text_ohlb");
    Text_ollb = valueLabel("Text_ollb");
    f2->addWidget(Label_mv, 0, 0);
    f2->addWidget(Text_MV[0], 0, 1);
    f2->addWidget(Lamp_CONT[0], 0, 2);
    f2->addWidget(MV_BerGraph1, 1, 0, 1, 3);
    f2->addWidget(Label19[0], 2, 0);
    f2->addWidget(Text_ohl, 2, 1);
    f2->addWidget(Label19[1], 3, 0);
    f2->addWidget(Text_oll, 3, 1);
    f2->addWidget(Label_mvb, 0, 3);
    f2->addWidget(Label58, 0, 4);
    f2->addWidget(Text_MV[1], 0, 5);
    f2->addWidget(Lamp_CONT[1], 0, 6);
    f2->addWidget(MV_BerGraph2, 1, 3, 1, 4);
    f2->addWidget(Label19[2], 2, 3);
    f2->addWidget(Text_ohlb, 2, 5);
    f2->addWidget(Label21[2], 2, 6);
    f2->addWidget(Label19[3], 3, 3);
    f2->addWidget(Text_ollb, 3, 5);
    f2->addWidget(Label21[3], 3, 6);
    Label_atm = named(new QLabel, "Label_atm");
    Lamp_AT = lamp("Lamp_AT", "AT");
    Label_HEETCOOL = named(new QLabel, "Label_HEETCOOL");
    f2->addWidget(Label_atm, 4, 0);
    f2->addWidget(Lamp_AT, 4, 1, Qt::AlignLeft);
    f2->addWidget(Label_HEETCOOL, 4, 3, 1, 3);
    auto* switches = new QHBoxLayout;
    tb3_OUTOFF = named(new QPushButton, "tb3_OUTOFF");
    Label_OUTOFF = named(new QLabel, "Label_OUTOFF");
    switches->addWidget(tb3_OUTOFF);
    switches->addWidget(Label_OUTOFF);
    // `Manuval` indexes 0 to 5 carry these steps in this order.
    static const char* const steps[] = {"+1.0", "+0.1", "-0.1", "-1.0", "+10.0", "-10.0"};
    for (int i = 0; i < 6; ++i) {
        Manuval[i] = named(new QPushButton(steps[i]), idx("Manuval", i));
        switches->addWidget(Manuval[i]);
    }
    switches->addStretch();
    // A channel of the second family has no output switch: its row keeps its height, so that the
    // pages below stay where they are for either family.
    keepRoomWhenHidden(tb3_OUTOFF);
    keepRoomWhenHidden(Label_OUTOFF);
    f2->addLayout(switches, 5, 0, 1, 7);
    infos->addWidget(Frame1);
    infos->addWidget(Frame2, 1);
    // A channel off the line hides the frames and the pages, and shows its error text in the
    // frames' place: nothing moves, and the channel list stays where the operator picks the
    // next channel.
    keepRoomWhenHidden(Frame1);
    keepRoomWhenHidden(Frame2);
    // The value frames and both not-connected labels share cell (0, 0). The labels sit at the top
    // left, over the frames' place.
    auto* frames = new QGridLayout;
    frames->addLayout(infos, 0, 0);
    frames->addWidget(Label_notConnect, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    frames->addWidget(Text_notConnect, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    v->addLayout(frames);

    // A frame of name, value, and for some rows a unit: {label, row} pairs of Label1 ("Sec",
    // "Min") and of Label_CF (temperature units).
    using Units = std::vector<std::pair<int, int>>;
    // Every value box is as wide as the widest text of its item, so that no value moves or
    // squeezes what stands beside it; a row with nothing beside its value (a long choice text)
    // spreads over the unit and lamp columns.
    auto labelColumn = [&](QGroupBox* box, auto& labels, auto& values, const char* name, const char* valueName,
                           Units secMin, Units temperature, QLabel* alarmLamp, std::initializer_list<int> items) {
        // Top alignment with stretch on column 4 keeps every row at its natural height and the
        // leftover width at the right.
        auto* g = new QGridLayout(box);
        g->setAlignment(Qt::AlignTop);
        g->setColumnStretch(4, 1);
        g->setVerticalSpacing(2);
        // Rows that have a unit in column 2 or a lamp in column 3; the alarm lamp always stands on
        // row 0.
        std::vector<bool> beside(labels.size(), false);
        for (auto [label, row] : secMin) beside[static_cast<size_t>(row)] = true;
        for (auto [label, row] : temperature) beside[static_cast<size_t>(row)] = true;
        if (alarmLamp) beside[0] = true;
        std::vector<int> widths;
        int narrow = 0;
        // The item list must be as long as `labels`, since `widths[i]` is read for each label row.
        // Each width is the widest text plus 12 px.
        for (int item : items) {
            widths.push_back(widestValueText(fontMetrics(), {item}) + 12);
            // `narrow` is the widest of the rows with something beside them, so all those boxes
            // share one width and their units line up.
            if (beside[widths.size() - 1]) narrow = std::max(narrow, widths.back());
        }
        for (size_t i = 0; i < labels.size(); ++i) {
            const int row = static_cast<int>(i);
            labels[i] = named(new QLabel, idx(name, row));
            g->addWidget(labels[i], row, 0);
            values[i] = valueLabel(idx(valueName, row));
            // A row with something beside it is at least `narrow` wide; every box is 24 px high.
            values[i]->setFixedSize(std::max(narrow, widths[i]), 24);
            // A row with nothing beside its value spans columns 1 to 3, left-aligned, so a long
            // choice text has room.
            if (beside[i]) g->addWidget(values[i], row, 1);
            else g->addWidget(values[i], row, 1, 1, 3, Qt::AlignLeft);
        }
        // Each pair is (index into `Label1`, row). Frame_Alarm1's {0, 2}, for example, puts
        // `Label1[0]` beside row 2.
        for (auto [label, row] : secMin) {
            Label1[label] = named(new QLabel, idx("Label1", label));
            g->addWidget(Label1[label], row, 2);
        }
        for (auto [label, row] : temperature) g->addWidget(Label_CF[label], row, 2);
        if (alarmLamp) {
            // The lamp is fixed at 48 × 24 and placed at row 0, column 3.
            alarmLamp->setFixedSize(48, 24);
            g->addWidget(alarmLamp, 0, 3);
        }
    };
    SSTab1 = named(new QTabWidget, "SSTab1");
    auto* alarms = new QWidget;
    auto* a = new QGridLayout(alarms);
    Frame_Alarm1 = named(new QGroupBox, "Frame_Alarm1");
    Frame_Alarm2 = named(new QGroupBox, "Frame_Alarm2");
    Frame_HB = named(new QGroupBox, "Frame_HB");
    Frame_LP = named(new QGroupBox, "Frame_LP");
    Lamp_Alm1 = lamp("Lamp_Alm1", "");
    Lamp_Alm2 = lamp("Lamp_Alm2", "");
    Lamp_Alm_HB = lamp("Lamp_Alm_HB", "");
    Lamp_Alm_LP = lamp("Lamp_Alm_LP", "");
    labelColumn(Frame_Alarm1, Label_Alm1, Label_A1val, "Label_Alm1", "Label_A1val", {{0, 2}}, {{1, 0}, {2, 1}}, Lamp_Alm1,
                {18, 41, 43, 48, 39});
    labelColumn(Frame_Alarm2, Label_Alm2, Label_A2val, "Label_Alm2", "Label_A2val", {{1, 2}}, {{3, 0}, {4, 1}}, Lamp_Alm2,
                {19, 42, 44, 49, 40});
    // The HB frame has a single row, so one-element arrays stand in for the label and value arrays
    // and are copied into the single pointers afterwards.
    std::array<QLabel*, 1> hb{}, hbValue{};
    labelColumn(Frame_HB, hb, hbValue, "Label_Alm_HB", "Label_HBval", {}, {}, Lamp_Alm_HB, {20});
    Label_Alm_HB = hb[0];
    Label_HBval = hbValue[0];
    labelColumn(Frame_LP, Label_Alm_LP, Label_LPval, "Label_Alm_LP", "Label_LPval", {{3, 0}}, {{5, 1}}, Lamp_Alm_LP, {21, 22});
    a->addWidget(Frame_Alarm1, 0, 0);
    a->addWidget(Frame_Alarm2, 0, 1);
    a->addWidget(Frame_HB, 1, 0);
    a->addWidget(Frame_LP, 1, 1);
    auto* others = new QWidget;
    auto* o = new QGridLayout(others);
    Frame_Other = named(new QGroupBox, "Frame_Other");
    Frame_Cool = named(new QGroupBox, "Frame_Cool");
    Frame_DC = named(new QGroupBox, "Frame_DC");
    // Eleven items, one per row, matching the eleven captions that `setTexts` gives `Label_oth`.
    labelColumn(Frame_Other, Label_oth, Label_othval, "Label_oth", "Label_othval", {{4, 2}, {5, 3}, {6, 4}, {8, 9}},
                {{13, 1}, {6, 6}, {7, 7}, {8, 8}, {9, 10}}, nullptr, {23, 12, 14, 15, 16, 54, 24, 25, 26, 31, 34});
    labelColumn(Frame_Cool, Label_cool, Label_coolval, "Label_cool", "Label_coolval", {{13, 2}}, {{10, 3}}, nullptr,
                {35, 13, 17, 38});
    labelColumn(Frame_DC, Label_dc, Label_dcval, "Label_dc", "Label_dcval", {}, {{11, 0}, {12, 1}}, nullptr, {28, 29, 30});
    o->addWidget(Frame_Other, 0, 0, 2, 1);
    o->addWidget(Frame_Cool, 0, 1);
    o->addWidget(Frame_DC, 1, 1);
    SSTab1->addTab(alarms, "");
    SSTab1->addTab(others, "");
    keepRoomWhenHidden(SSTab1);
    v->addWidget(SSTab1, 1);
    return tab;
}

QWidget* MainDisp::buildSettingsTab() {
    auto* tab = new QWidget;
    auto* v = new QVBoxLayout(tab);
    auto* head = new QHBoxLayout;
    Frame7 = named(new QGroupBox, "Frame7");
    auto* groups = new QHBoxLayout(Frame7);
    for (int i = 0; i < 5; ++i) {
        Option1[i] = named(new QRadioButton, idx("Option1", i));
        groups->addWidget(Option1[i]);
        connect(Option1[i], &QRadioButton::clicked, this, [this, i] { Option1_Click(i); });
    }
    head->addWidget(Frame7);
    Select_Command = named(new QComboBox, "Select_Command");
    connect(Select_Command, qOverload<int>(&QComboBox::activated), this, [this](int) { Select_Command_Click(); });
    head->addWidget(Select_Command);
    v->addLayout(head);

    Frame_main = named(new QGroupBox, "Frame_main");
    auto* halves = new QHBoxLayout(Frame_main);
    halves->setSpacing(24);
    // Every control of a row keeps its place when hidden and every row has one height in every
    // column: a button then always stands beside its own channel's name, whatever is hidden.
    constexpr int rowHeight = 28, rowSpacing = 4;
    // A fixed 28 px height that is kept while hidden, so rows in every column line up whatever is
    // hidden.
    auto steady = [](QWidget* w) {
        QSizePolicy p = w->sizePolicy();
        p.setRetainSizeWhenHidden(true);
        p.setVerticalPolicy(QSizePolicy::Fixed);
        w->setSizePolicy(p);
        w->setFixedHeight(rowHeight);
    };
    auto rowGrid = [&](QWidget* owner) {
        auto* g = new QGridLayout(owner);
        g->setContentsMargins(0, 0, 0, 0);
        g->setVerticalSpacing(rowSpacing);
        // The grid is never squeezed below its minimum size.
        g->setSizeConstraint(QLayout::SetMinimumSize);
        return g;
    };
    const QFontMetrics fm = fontMetrics();
    // Value boxes fit the widest number text; option boxes fit the widest choice or reason text.
    // Both have 12 px of padding.
    const int valueWidth = widestValueText(fm, settingsItems(false)) + 12;
    const int optionWidth = std::max(widestValueText(fm, settingsItems(true)), widestText(fm, kReasonTexts)) + 12;
    const int reasonWidth = widestText(fm, kReasonTexts) + 8;
    const int outWidth = widestText(fm, {313, 314}) + 24;
    const int dotsWidth = fm.horizontalAdvance("...") + 30;
    for (int half = 0; half < 2; ++half) {
        auto* column = new QHBoxLayout;
        column->setSpacing(6);
        auto& subs = half == 0 ? Frame_sub1 : Frame_sub2;
        auto* names = new QWidget;
        auto* rows = rowGrid(names);
        // The left half holds rows 0 to 9, the right half rows 10 to 19; the grid row is r minus
        // the half's first row.
        for (int r = half * 10; r < half * 10 + 10; ++r) {
            // As wide as the widest name, so that no name moves the buttons.
            auto* name = new qz::StoredTextLabel;
            name->setFixedWidth(qz::channelNameWidth(name->fontMetrics()) + 4);
            label_setdata[r] = named(name, idx("label_setdata", r));
            steady(label_setdata[r]);
            rows->addWidget(label_setdata[r], r - half * 10, 0);
        }
        column->addWidget(names, 0, Qt::AlignTop);
        // Builds one of the three column widgets per half, indexed by `layout`, with one row per
        // channel. It then makes every child steady, labels included.
        auto fill = [&](int layout, auto make) {
            subs[layout] = named(new QWidget, idx(half == 0 ? "Frame_sub1" : "Frame_sub2", layout));
            auto* g = rowGrid(subs[layout]);
            for (int r = half * 10; r < half * 10 + 10; ++r) make(g, r, r - half * 10);
            for (QWidget* child : subs[layout]->findChildren<QWidget*>()) steady(child);
            column->addWidget(subs[layout], 0, Qt::AlignTop);
        };
        fill(0, [&](QGridLayout* g, int r, int row) {
            Command_change[r] = named(new QPushButton("..."), idx("Command_change", r));
            Command_change[r]->setFixedWidth(dotsWidth);
            Setdata_Para[r] = valueLabel(idx("Setdata_Para", r));
            Setdata_Para[r]->setFixedWidth(valueWidth);
            settin_inf[r] = named(new QLabel, idx("settin_inf", r));
            settin_inf[r]->setFixedWidth(reasonWidth);
            g->addWidget(Command_change[r], row, 0);
            g->addWidget(Setdata_Para[r], row, 1);
            g->addWidget(settin_inf[r], row, 2);
        });
        fill(1, [&](QGridLayout* g, int r, int row) {
            Command_change2[r] = named(new QPushButton("..."), idx("Command_change2", r));
            Command_change2[r]->setFixedWidth(dotsWidth);
            // A stored unit text can be of any length: it is cut to the box, whole in the tool tip.
            Select_comand[r] = valueLabel(idx("Select_comand", r), new qz::StoredTextLabel(nullptr, 0));
            Select_comand[r]->setFixedWidth(optionWidth);
            g->addWidget(Command_change2[r], row, 0);
            g->addWidget(Select_comand[r], row, 1);
        });
        fill(2, [&](QGridLayout* g, int r, int row) {
            Command_AT[r] = named(new QPushButton("AT"), idx("Command_AT", r));
            Command_OUT[r] = named(new QPushButton, idx("Command_OUT", r));
            // Wide enough for either of texts 313 and 314, plus 24 px.
            Command_OUT[r]->setMinimumWidth(outWidth);
            Shape_AT[r] = named(new QLabel, idx("Shape_AT", r));
            Shape_OUT[r] = named(new QLabel, idx("Shape_OUT", r));
            for (QLabel* shape : {Shape_AT[r], Shape_OUT[r]}) {
                shape->setFixedWidth(28);
                shape->setFrameShape(QFrame::Box);
                shape->setAutoFillBackground(true);
            }
            g->addWidget(Shape_AT[r], row, 0);
            g->addWidget(Command_AT[r], row, 1);
            g->addWidget(Shape_OUT[r], row, 2);
            g->addWidget(Command_OUT[r], row, 3);
        });
        // The stretch keeps the columns packed to the left of the half.
        column->addStretch(1);
        halves->addLayout(column, 1);
    }
    v->addWidget(Frame_main);
    return tab;
}

QWidget* MainDisp::buildAllChannelsTab() {
    // The batch change: values that go to every channel.
    auto* batchBox = new QWidget;
    auto* batch = new QGridLayout(batchBox);
    int cell = 0;
    // Of the 45 indexes, 4 are skipped, which leaves 41 rows. Their slots in `Option_Check`,
    // `Cmd_change2` and `Setdata_Para2` stay null.
    for (int k = 0; k < 45; ++k) {
        if (!batchIndex(k)) continue;
        Option_Check[k] = named(new QCheckBox, idx("Option_Check", k));
        Cmd_change2[k] = named(new QPushButton, idx("Cmd_change2", k));
        Setdata_Para2[k] = valueLabel(idx("Setdata_Para2", k));
        // The button and value box start disabled; `Option_Check_Click` is called with the row's
        // index when its box changes.
        Cmd_change2[k]->setEnabled(false);
        Setdata_Para2[k]->setEnabled(false);
        // Room for the longest text of the item, so that the layout never cuts it.
        Setdata_Para2[k]->setMinimumWidth(widestBatchText(Setdata_Para2[k]->fontMetrics(), k + 10) +
                                          2 * Setdata_Para2[k]->frameWidth() + 8);
        connect(Option_Check[k], &QCheckBox::stateChanged, this, [this, k](int) { Option_Check_Click(k); });
        // Two columns of 21: the long selection texts share the second.
        int row = cell % 21, col = (cell / 21) * 3;
        batch->addWidget(Option_Check[k], row, col);
        batch->addWidget(Cmd_change2[k], row, col + 1);
        batch->addWidget(Setdata_Para2[k], row, col + 2);
        ++cell;
    }
    auto* files = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        Command2[i] = named(new QPushButton, idx("Command2", i));
        files->addWidget(Command2[i]);
    }
    Label2 = named(new QLabel, "Label2");
    Label2->setStyleSheet("QLabel { color: red; }");
    files->addWidget(Label2, 1);
    // The file buttons take row 21, below both column groups, and span all six grid columns.
    batch->addLayout(files, 21, 0, 1, 6);
    batch->setVerticalSpacing(3);
    // Width to spare goes to the value boxes.
    batch->setColumnStretch(2, 1);
    batch->setColumnStretch(5, 1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(batchBox);
    scroll->setWidgetResizable(true);
    return scroll;
}

QWidget* MainDisp::buildLoggingTab() {
    auto* tab = new QWidget;
    auto* outer = new QVBoxLayout(tab);
    // Start and Stop stay outside the settings frame, which is disabled while logging runs.
    auto* buttons = new QHBoxLayout;
    // All three buttons are created here; the third is placed in the file row inside the settings
    // frame.
    for (int i = 0; i < 3; ++i) Command1[i] = named(new QPushButton, idx("Command1", i));
    buttons->addWidget(Command1[0]);
    buttons->addWidget(Command1[1]);
    buttons->addStretch();
    Frame_logging = named(new QWidget, "Frame_logging");
    auto* v = new QVBoxLayout(Frame_logging);
    v->setContentsMargins(0, 0, 0, 0);
    Label10 = named(new QLabel, "Label10");
    v->addWidget(Label10);
    auto* row = new QHBoxLayout;
    Label61_1 = named(new QLabel, "Label61_1");
    Logging_time = named(new QComboBox, "Logging_time");
    row->addWidget(Label61_1);
    row->addWidget(Logging_time);
    row->addStretch();
    v->addLayout(row);
    auto* file = new QHBoxLayout;
    Label1[80] = named(new QLabel, "Label1_80");
    Savename_text = named(new QLineEdit, "Savename_text");
    Savename_text->setReadOnly(true);
    Check1 = named(new QCheckBox, "Check1");
    file->addWidget(Label1[80]);
    file->addWidget(Savename_text, 1);
    file->addWidget(Command1[2]);
    file->addWidget(Check1);
    v->addLayout(file);
    auto* boxes = new QGridLayout;
    for (int ch = 0; ch < 95; ++ch) {
        log_Check1[ch] = named(new QCheckBox, idx("log_Check1", ch));
        // Nineteen rows by five columns: channel `ch` is at row ch % 19, column ch / 19. Channel
        // 40, for instance, is at row 2, column 2.
        boxes->addWidget(log_Check1[ch], ch % 19, ch / 19);
    }
    v->addLayout(boxes);
    outer->addWidget(Frame_logging);
    outer->addLayout(buttons);
    outer->addStretch();
    return tab;
}

// Needs every widget built, and is meant to run once: it adds the items of both combo boxes, so a
// second call would list them twice.
void MainDisp::setTexts() {
    setWindowTitle(T(1));
    mnuFile->setTitle(T(3));
    mnuEnd->setText(T(4));
    mnuSetting->setTitle(T(5));
    mnuCHname->setText(T(6));
    mnuUser->setTitle(T(7));
    mnuSave->setTitle(T(8));
    mnuSave_CH->setText(T(9));
    mnuSave_ALL->setText(T(10));
    mnuSave_CSV->setText(T(36));
    numhelp->setTitle(T(11));
    numhelp2->setText(T(12));
    numabout->setText(T(13));
    numhyst->setText(T(15));
    mnupsel->setText(T(33));
    mnuFilePrint->setText(T(34));
    mnuColor->setText(T(47));
    mnuTime->setTitle(T(48));

    // Commands 0 to 44 take texts 101 to 145. The first is selected and its click runs, so the
    // settings list shows a group from the start.
    for (int n = 0; n < 45; ++n) Select_Command->addItem(T(101 + n));
    Select_Command->setCurrentIndex(0);
    Select_Command_Click();

    const int tabs[] = {300, 301, 302, 303, 304, 560};
    // Tab 3, the chart, gets text 303; the last tab, all channels, gets 560.
    for (int t = 0; t < 6; ++t) SSTab2->setTabText(t, T(tabs[t]));
    Frame7->setTitle(T(51));
    for (int n = 0; n < 5; ++n) Option1[n]->setText(T(27 + n));
    Frame6->setTitle(T(52));
    for (int n = 0; n < 4; ++n) Option2[n]->setText(T(23 + n));
    Label15->setText(T(305));
    Frame1->setTitle(T(306));
    Label12->setText(T(307));
    Label13->setText(T(308));
    Frame2->setTitle(T(309));
    Label_mv->setText(T(310));
    Label_mvb->setText(T(311));
    Label_atm->setText(T(312));
    // Captions for the four output limit labels, in `Label19` order.
    const int l19[] = {123, 124, 127, 128};
    for (int i = 0; i < 4; ++i) Label19[i]->setText(T(l19[i]));
    SSTab1->setTabText(0, T(321));
    SSTab1->setTabText(1, T(322));
    Label_notConnect->setText(T(329));
    Frame_Alarm1->setTitle(T(323));
    // Captions for the five rows of each alarm frame, in the item order that `labelColumn` was
    // given.
    const int a1[] = {109, 132, 134, 137, 130}, a2[] = {110, 133, 135, 138, 131};
    for (int i = 0; i < 5; ++i) {
        Label_Alm1[i]->setText(T(a1[i]));
        Label_Alm2[i]->setText(T(a2[i]));
    }
    Label1[0]->setText(T(374));
    Frame_Alarm2->setTitle(T(324));
    Label1[1]->setText(T(374));
    Frame_HB->setTitle(T(325));
    Label_Alm_HB->setText(T(111));
    Frame_LP->setTitle(T(326));
    Label_Alm_LP[0]->setText(T(112));
    Label_Alm_LP[1]->setText(T(113));
    Label1[3]->setText(T(371));
    Frame_Other->setTitle(T(322));
    const int oth[] = {114, 103, 105, 106, 107, 143, 115, 116, 117, 122, 125};
    for (int i = 0; i < 11; ++i) Label_oth[i]->setText(T(oth[i]));
    for (int i : {4, 5, 6, 8}) Label1[i]->setText(T(374));
    Frame_Cool->setTitle(T(327));
    const int cool[] = {126, 104, 108, 129};
    for (int i = 0; i < 4; ++i) Label_cool[i]->setText(T(cool[i]));
    Label1[13]->setText(T(374));
    Frame_DC->setTitle(T(328));
    for (int i = 0; i < 3; ++i) Label_dc[i]->setText(T(119 + i));
    for (auto* b : Command_OUT) b->setText(T(313));
    // Seventeen logging intervals, texts 790 to 806. With index -1 none is selected.
    for (int n = 0; n < 17; ++n) Logging_time->addItem(T(790 + n));
    Logging_time->setCurrentIndex(-1);
    Label10->setText(T(550));
    Label61_1->setText(T(552));
    Label1[80]->setText(T(553));
    Check1->setText(T(554));
    StatusBar1[2]->setText(T(18));
    StatusBar1[3]->setText(T(20));
    Command1[0]->setText(T(330));
    Command1[1]->setText(T(331));
    Command1[2]->setText(T(334));
    for (int k = 0; k < 45; ++k) {
        if (!batchIndex(k)) continue;
        // Texts run on without a gap past the skipped indexes 36 and 37: index 35 gets 136 and
        // index 38 gets 99 + 38 = 137. Index 41 is skipped too, so index 40 gets 139 and index 42
        // gets 141.
        Cmd_change2[k]->setText(T(k <= 35 ? 101 + k : 99 + k));
    }
    for (int i = 0; i < 3; ++i) Command2[i]->setText(T(562 + i));
    // Every overview frame's error mark gets text 451, the same as the first notice.
    for (auto* l : Label4) l->setText(T(451));
    Text_readmsg2->setText(T(451));
    Text_readmsg3->setText(T(452));
}
