/*
 * Builds the chart control's child widgets at fixed twip positions and turns the scale labels'
 * texts into the plot range. On each timer tick it paints one pixel column per pen into an
 * off-screen image that the canvas widget shows. Settings and pen choices go both to the
 * ProgramState behind s_ and, through writeFamilies, to one chart file per family. Values and page
 * changes from the host are held back while the control is off screen and applied when it shows.
 * Properties are reached by name through two tables: scalarProps for live get, set and restore,
 * and persistedProps for the stored set's types and defaults. ScaleSet must run before drawColumn
 * uses plotYHigh_, plotYLow_ and plotYFactor_; startPlot calls it before the timer's first tick
 * draws.
 */
#include "valmor_chartctl.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QMetaMethod>
#include <QTimer>
#include <QToolButton>
#include <cfenv>
#include <cmath>
#include <limits>

#include "bar_graph.h"
#include "chart_file.h"
#include "controller_link.h"
#include "messagebox.h"
#include "program_strings.h"
#include "property_bag.h"
#include "read_values.h"
#include "settings_store.h"
#include "stored_text.h"

namespace qz {

namespace {

using namespace chart_record;
using graphs::px;

// pixelX and pixelY floor-divide by this value, so canvas positions 0 to 14 all fall in pixel 0.
constexpr int kPixel = 15;  // canvas units (twips) per pixel
constexpr int kImageWidth = kCanvasWidth / kPixel;
// Ceiling division: a canvas height that is not a multiple of 15 still gets its last, partial
// pixel row.
constexpr int kImageHeight = (kCanvasHeight + kPixel - 1) / kPixel;
constexpr std::int32_t kWhite = 0xFFFFFF;
// Colours are 0x00BBGGRR like every stored colour here, so 0x0000FF is red.
constexpr std::int32_t kRed = 0x0000FF;
constexpr std::int32_t kSilver = 0xC0C0C0;

QString res(int id) { return QString::fromStdString(platform::ResText(id)); }

// Creation values of the settings that the chart must be able to divide by or step with.
const int kCreationDivision = chartCreationValue(YDivision);
const int kCreationYHigh = chartCreationValue(YHigh);
const int kCreationYLow = chartCreationValue(YLow);
const int kCreationInterval = chartCreationValue(Interval);

// A number text as a 16-bit integer, rounded half to even; empty when it is no number or out
// of range.
std::optional<std::int16_t> toInt16(const QString& text) {
    // sampleValue skips leading spaces, reads the number at the start and rejects infinities and
    // NaN. A text such as "abc" therefore gives no value.
    const auto v = sampleValue(text);
    if (!v) return std::nullopt;
    // nearbyint rounds in the current rounding mode; in the default mode "2.5" gives 2 and "3.5"
    // gives 4.
    const double r = std::nearbyint(*v);
    // A value outside the 16-bit range, such as "40000", is no value rather than a clamped one.
    if (r < INT16_MIN || r > INT16_MAX) return std::nullopt;
    return static_cast<std::int16_t>(r);
}

// Twelve significant digits in the shorter of fixed and exponent form, so 200.0 shows as "200" and
// 2.5 as "2.5".
QString numberText(double v) { return QString::number(v, 'g', 12); }

QString channelName(int ch) { return QString::fromStdString(ControllerLink::channelName(ch)); }

// First channel and last used position of a 1-based page.
int pageBase(int page) { return (page - 1) * kChartLabelsPerPage; }
// The page whose first channel is 80 uses positions 0 to 14, and every other page uses 0 to 39.
// The selection page, the value page and the pen handlers all stop at this position.
int pageLast(int base) { return base == 80 ? 14 : 39; }

// Selects or clears this button only; clearing leaves the group with none selected, which an
// exclusive button refuses unless told. No click handler runs.
void setOptionChecked(QRadioButton* button, bool on) {
    if (on) {
        button->setChecked(true);
        return;
    }
    button->setAutoExclusive(false);
    button->setChecked(false);
    // Exclusivity comes back at once, so a later user click still switches the group.
    button->setAutoExclusive(true);
}

// The button-face value maps to the application's own button colour rather than to a fixed colour.
void setBackground(QWidget* w, std::int32_t bgr) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Button, bgr == kButtonFaceColor ? QApplication::palette().color(QPalette::Button)
                                                           : graphs::colorFromBgr(bgr));
    w->setPalette(pal);
}

// The canvas keeps a reference to the control's image, so it shows whatever ScaleSet, clearCanvas
// and drawColumn last wrote there.
class ChartCanvas : public QWidget {
public:
    ChartCanvas(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {
        // Every pixel in the update rectangle is drawn from the image, so Qt does not erase the
        // background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.drawImage(e->rect().topLeft(), image_, e->rect());
    }

private:
    const QImage& image_;
};

// A label that runs onClick on a left-button release inside it. A press dragged out of the label
// before release runs nothing.
class ClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) onClick();
    }
};

// Names the widget and places it by a twip rectangle that pixelRect converts to pixels.
template <typename W>
W* place(W* w, const char* name, double left, double top, double width, double height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(graphs::pixelRect(left, top, width, height));
    return w;
}

}  // namespace

// Gives the row of the value (y) and the row the line starts from (y0, from the previous value p),
// both in canvas twips. With high 400, low 0, factor 0.1, v 100 and p 50: y = 300 / 0.1 = 3000 and
// y0 = 350 / 0.1 = 3500.
PlotPoint plotPoint(double v, double p, std::int16_t high, std::int16_t low, float factor) {
    constexpr float kBottom = 3792;
    if (!(factor > 0)) return {kBottom, kBottom};  // no usable scale: nothing divides by zero
    const float vs = static_cast<float>(v);
    const double y0 = (high - p) / factor;
    // Above the scale the point is pinned to row 1. y0 is left unclamped here; pixelY keeps it
    // near the canvas.
    if (high < vs) return {1, static_cast<float>(y0)};
    if (vs >= low) {
        float y = static_cast<float>((high - double(vs)) / factor);
        // A row at or past the canvas height lands on the bottom line, 3792, which ScaleSet draws
        // in black.
        if (y >= kCanvasHeight) y = kBottom;
        // Compared as stored, so that a value and its previous equal one land on the same row.
        const float start = static_cast<float>(y0);
        return {y, start >= kCanvasHeight ? kBottom : start};
    }
    // Below the low end the point sits on the bottom line, and its line still runs from the
    // previous value's row.
    return {kBottom, static_cast<float>(y0)};
}

std::optional<double> sampleValue(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    qsizetype i = 0;
    while (i < text->size() && text->at(i) == u' ') ++i;
    // Only spaces are skipped before the number; numberAtStart decides what counts as one.
    const auto number = graphs::numberAtStart(QStringView(*text).mid(i));
    if (!number || !std::isfinite(number->first)) return std::nullopt;
    return number->first;
}

ChartUpDown::ChartUpDown(QLabel* buddy, int min, int max, int step, QWidget* parent)
    : QWidget(parent), buddy_(buddy), min_(min), max_(max), step_(step) {
    auto* up = new QToolButton(this);
    auto* down = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    // Two arrow buttons of 16 by 10 pixels, one above the other; click gets +1 from the upper one
    // and -1 from the lower one.
    up->setGeometry(0, 0, 16, 10);
    down->setGeometry(0, 10, 16, 10);
    connect(up, &QToolButton::clicked, this, [this] { click(1); });
    connect(down, &QToolButton::clicked, this, [this] { click(-1); });
}

void ChartUpDown::click(int direction) {
    // Starts from the number the label shows, which a property or a handler may have set.
    const double shown = graphs::leadingNumber(buddy_->text());
    // The shown number is rounded and clamped into range before stepping, so a label outside the
    // range steps from its nearest end.
    const int from = static_cast<int>(std::clamp(std::nearbyint(shown), double(min_), double(max_)));
    const int to = std::clamp(from + direction * step_, min_, max_);
    // The target is compared with the unrounded shown number, so a click at a limit changes
    // nothing and runs no onChange. With max 5 and the label at 4.6, an up click still rewrites
    // the label to "5".
    if (to == shown) return;
    buddy_->setText(QString::number(to));
    if (onChange) onChange();
}

// ---- Construction ----

Valmor_ChartCtl::Valmor_ChartCtl(QWidget* parent)
    : QWidget(parent), ownState_(std::make_unique<ProgramState>()), image_(kImageWidth, kImageHeight, QImage::Format_RGB32) {
    s_ = ownState_.get();
    for (int f = 0; f < 4; ++f)
        for (int ch = 0; ch < kChannels; ++ch) s_->ChartPenColors[f][ch] = DefaultPenPalette[ch % 40];
    // Caches of the colours last applied, so setPenButtonColor and setValueLabelColor skip work
    // when nothing changes. A label colour of 0 matches the black text build gives each value
    // label.
    for (auto& family : penButtonColor_) family.fill(kButtonFaceColor);
    for (auto& family : valueLabelColor_) family.fill(0);
    image_.fill(Qt::white);
    // Room for one entry per pen, the most drawColumn can record.
    lastColumn_.reserve(kChannels * 4);
    // The program's one colour dialog, which tests answer.
    chooseColor = [](std::int32_t current) -> std::optional<std::int32_t> {
        // The current colour is handed over as an unsigned number and the chosen one comes back as
        // signed. A cancelled dialog gives no value, and cmdColor_Click then changes nothing.
        if (auto chosen = platform::colorDialog(static_cast<std::uint32_t>(current)))
            return static_cast<std::int32_t>(*chosen);
        return std::nullopt;
    };
    build();
    usePlainText(this);  // names and values are never read as markup
    applyCaptions();
    // The channel properties get this control as host; the destructor sets the host back to null.
    channelProps_.setHost(this);
}

Valmor_ChartCtl::~Valmor_ChartCtl() { channelProps_.setHost(nullptr); }

// With a given state, the control's own state is released and the caller's pointer is used from
// now on. With null, a fresh own state replaces whatever was used before.
void Valmor_ChartCtl::setProgramState(ProgramState* state) {
    if (state) {
        s_ = state;
        ownState_.reset();
    } else {
        ownState_ = std::make_unique<ProgramState>();
        s_ = ownState_.get();
    }
}

void Valmor_ChartCtl::build() {
    // Minimum size in pixels of the designed 11445 by 8160 twips; the grid and the settings panel
    // may widen it later.
    setMinimumSize(px(11445), px(8160));
    c_.picCanbus = place(new ChartCanvas(image_, this), "picCanbus", 720, 120, kCanvasWidth, kCanvasHeight);
    // Fixed to the image's pixel size, so the image is shown unscaled.
    c_.picCanbus->setFixedSize(kImageWidth, kImageHeight);
    c_.timChart = new QTimer(this);
    c_.timChart->setObjectName(QStringLiteral("timChart"));
    connect(c_.timChart, &QTimer::timeout, this, [this] { timChart_Timer(); });

    for (int i = 0; i < 3; ++i) {
        // The third Y label is raised by 200 twips so it stays beside the bottom of the canvas.
        auto* l = place(new QLabel(this), "lblYscal", 0, 120 + i * 1800 - (i == 2 ? 200 : 0), 700, 210);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        c_.lblYscal[i] = l;
    }
    for (int i = 0; i < 11; ++i) {
        // Each time label is 600 twips wide and starts 300 to the left, centring it on a grid line
        // every 900 twips from the canvas's left edge at 720.
        auto* l = place(new QLabel(this), "lblXscal", 720 + 900 * i - 300, 3950, 600, 210);
        l->setAlignment(Qt::AlignCenter);
        c_.lblXscal[i] = l;
    }
    // The time unit; layoutSettingsPanel later moves it clear of the last time number.
    c_.lblXscal[11] = place(new QLabel(this), "lblXscal", 9800, 3950, 700, 210);

    // Settings at the right of the canvas.
    const double R = 9760, W = 1680;
    c_.frmXScale = place(new QGroupBox(this), "frmXScale", R, 60, W, 1500);
    c_.optShort = place(new QRadioButton(c_.frmXScale), "optShort", 60, 240, 800, 270);
    c_.optLong = place(new QRadioButton(c_.frmXScale), "optLong", 860, 240, 800, 270);
    // The long speed is selected as designed, matching XScaleLong's default of true.
    c_.optLong->setChecked(true);
    c_.lblChartSpeed = place(new QLabel(c_.frmXScale), "lblChartSpeed", 60, 600, 1600, 240);
    // The interval label starts at "5", matching XScaleTime's default.
    c_.lblChartitv = place(new QLabel(QStringLiteral("5"), c_.frmXScale), "lblChartitv", 60, 950, 600, 300);
    c_.updChartitv = place(new ChartUpDown(c_.lblChartitv, kChartIntervalMin, kChartIntervalMax, 1, c_.frmXScale),
                           "updChartitv", 700, 950, 240, 300);
    c_.lblSec = place(new QLabel(c_.frmXScale), "lblSec", 1000, 950, 600, 300);
    connect(c_.optLong, &QRadioButton::clicked, this, [this] { optLong_Click(); });
    connect(c_.optShort, &QRadioButton::clicked, this, [this] { optShort_Click(); });
    c_.updChartitv->onChange = [this] { updChartitv_Change(); };

    c_.frmYScale = place(new QGroupBox(this), "frmYScale", R, 1620, W, 1560);
    // One settings row: a caption, a framed clickable value label, and an up-down control that
    // steps that same label.
    auto row = [&](const char* capName, QLabel*& cap, auto*& value, const char* valName, const char* text,
                   ChartUpDown*& upd, const char* updName, int min, int max, int step, double top) {
        cap = place(new QLabel(c_.frmYScale), capName, 60, top, 700, 300);
        value = place(new ClickLabel(QString::fromLatin1(text), c_.frmYScale), valName, 760, top, 600, 300);
        value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        upd = place(new ChartUpDown(value, min, max, step, c_.frmYScale), updName, 1380, top, 240, 300);
    };
    // The row hands back ClickLabel pointers so onClick can be set on them; c_ keeps them
    // afterwards.
    ClickLabel *sh = nullptr, *sl = nullptr, *ly = nullptr;
    row("lblHi", c_.lblHi, sh, "lblSH", "400", c_.updSH, "updSH", kChartScaleMin, kChartScaleMax, kChartScaleStep, 260);
    row("lblLo", c_.lblLo, sl, "lblSL", "0", c_.updSL, "updSL", kChartScaleMin, kChartScaleMax, kChartScaleStep, 700);
    row("Label2", c_.Label2, ly, "Lbl_Y", "4", c_.UpDown1, "UpDown1", kChartDivisionMin, kChartDivisionMax, 1, 1140);
    c_.lblSH = sh;
    c_.lblSL = sl;
    c_.Lbl_Y = ly;
    sh->onClick = [this] { lblSH_Click(); };
    sl->onClick = [this] { lblSL_Click(); };
    c_.updSH->onChange = [this] { updSH_Change(); };
    c_.updSL->onChange = [this] { updSL_Change(); };
    c_.UpDown1->onChange = [this] { UpDown1_Change(); };

    c_.cmdRUN = place(new QPushButton(this), "cmdRUN", R, 3260, 820, 330);
    c_.cmdStop = place(new QPushButton(this), "cmdStop", R + 880, 3260, 820, 330);
    c_.lblMsg = place(new QLabel(this), "lblMsg", R, 3640, W, 270);
    c_.lblMsg->setAlignment(Qt::AlignCenter);
    c_.lblMsg->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    connect(c_.cmdRUN, &QPushButton::clicked, this, [this] { cmdRUN_Click(); });
    connect(c_.cmdStop, &QPushButton::clicked, this, [this] { cmdStop_Click(); });

    // Value grid: 4 columns of 10 rows; name, PV, SV, MV, MVb. A value label holds the widest
    // value text a channel can show; a name takes what it fits and shows whole in its tip.
    c_.TabStrip1 = place(new QTabBar(this), "TabStrip1", 60, 4250, 5000, 330);
    c_.Frame1 = place(new QFrame(this), "Frame1", 60, 4560, 11400, 2820);
    static_cast<QFrame*>(c_.Frame1)->setFrameStyle(QFrame::Box | QFrame::Plain);
    {  // five texts a position in a quarter of the width
        QFont small = c_.Frame1->font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        c_.Frame1->setFont(small);
    }
    const QFontMetrics gridMetrics(c_.Frame1->font());
    // Four pixels more than the widest value text a channel can show, so no value label is ever
    // cut.
    const int valueWidth = gridMetrics.horizontalAdvance(QLatin1String(kWidestValueText)) + 4;
    const int gap = 2, margin = 4, rowHeight = px(270);
    // A name of 12 wide characters where the host's default width allows (the main window
    // gives the chart about 1060 pixels), else what is left; a longer name is elided.
    constexpr int kGridRoom = 1060;
    // With valueWidth 40 and gap 2: (1060 - 8) / 4 = 263, less 4 × 42 = 95, less 8 gives 87
    // pixels. The name then gets the larger of twelve average characters and the smaller of twelve
    // W's and 87.
    const int nameRoom = (kGridRoom - 2 * margin) / 4 - 4 * (valueWidth + gap) - 4 * gap;
    const int nameWidth = std::max(gridMetrics.averageCharWidth() * 12,
                                   std::min(gridMetrics.horizontalAdvance(QString(12, QLatin1Char('W'))), nameRoom));
    // A column holds the name, four value cells with their gaps, and three more gaps before the
    // next column.
    const int columnWidth = nameWidth + gap + 4 * (valueWidth + gap) + 3 * gap;
    // The frame only grows to fit four columns; it never shrinks below its designed width.
    c_.Frame1->resize(std::max(c_.Frame1->width(), 2 * margin + 4 * columnWidth), c_.Frame1->height());
    for (int i = 0; i < 40; ++i) {
        // Labels fill ten rows per column, so position 23 is column 2, row 3.
        const int left = margin + (i / 10) * columnWidth, top = px(60) + (i % 10) * rowHeight;
        auto* name = new StoredTextLabel(c_.Frame1);
        name->setObjectName(QStringLiteral("lblName"));
        name->setGeometry(left, top, nameWidth, px(255));
        c_.lblName[i] = name;
        for (int f = 0; f < 4; ++f) {
            static const char* names[] = {"lblPv", "lblSv", "lblMv", "lblMvb"};
            QLabel* l = new QLabel(c_.Frame1);
            l->setObjectName(QString::fromLatin1(names[f]));
            l->setGeometry(left + nameWidth + gap + f * (valueWidth + gap), top, valueWidth, px(255));
            l->setAutoFillBackground(true);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            QPalette pal = l->palette();
            pal.setColor(QPalette::Window, graphs::colorFromBgr(kWhite));
            pal.setColor(QPalette::WindowText, Qt::black);
            l->setPalette(pal);
            c_.valueLabels[f][i] = l;
        }
        QLabel* err = new QLabel(c_.Frame1);
        err->setObjectName(QStringLiteral("Label3"));
        // The error label spans exactly the four value cells, covering them when shown.
        err->setGeometry(left + nameWidth + gap, top, 4 * (valueWidth + gap) - gap, px(255));
        err->setAutoFillBackground(true);
        err->setAlignment(Qt::AlignCenter);
        QPalette pal = err->palette();
        pal.setColor(QPalette::Window, graphs::colorFromBgr(kRed));
        err->setPalette(pal);
        err->hide();
        c_.Label3[i] = err;
    }
    c_.cmdChartsel = place(new QPushButton(this), "cmdChartsel", 0, 7500, 11475, 315);
    // The page button reaches at least the value frame's right edge, and the control's minimum
    // width follows it.
    c_.cmdChartsel->resize(std::max(c_.cmdChartsel->width(), c_.Frame1->geometry().right() + 1), c_.cmdChartsel->height());
    setMinimumWidth(std::max(minimumWidth(), c_.cmdChartsel->width()));
    connect(c_.cmdChartsel, &QPushButton::clicked, this, [this] { cmdChartsel_Click(); });

    // Pen selection frame, over the chart while open.
    c_.frmChartsel = place(new QGroupBox(this), "frmChartsel", 0, 0, 11445, 8120);
    // The selection frame covers the whole control, is filled so the chart does not show through,
    // and stays hidden until cmdChartsel_Click.
    c_.frmChartsel->setAutoFillBackground(true);
    c_.TabStrip2 = place(new QTabBar(c_.frmChartsel), "TabStrip2", 60, 240, 5000, 330);
    c_.Frame2 = place(new QFrame(c_.frmChartsel), "Frame2", 60, 560, 11300, 6960);
    static_cast<QFrame*>(c_.Frame2)->setFrameStyle(QFrame::Box | QFrame::Plain);
    for (int f = 0; f < 4; ++f) {
        static const char* names[] = {"cmdDev", "cmdDev1", "cmdDev2", "cmdDev3"};
        const double bandTop = 40 + f * 1720;
        c_.Label1[f] = place(new QLabel(c_.Frame2), "Label1", 60, bandTop, 4000, 240);
        for (int i = 0; i < 40; ++i) {
            // Forty pen buttons per family band in eight columns of five, so position 12 is column
            // 2, row 2.
            auto* b = place(new QPushButton(c_.Frame2), names[f], 60 + (i / 5) * 1380, bandTop + 270 + (i % 5) * 280,
                            1300, 255);
            // Only the position is captured; penButtonClick turns it into a channel of the page
            // shown when the click happens.
            connect(b, &QPushButton::clicked, this, [this, f, i] { penButtonClick(f, i); });
            c_.penButtons[f][i] = b;
        }
    }
    c_.cmdColor = place(new QPushButton(c_.frmChartsel), "cmdColor", 60, 7620, 7155, 315);
    // Stays disabled until a pen is turned on, since cmdColor_Click works on the last pen clicked.
    c_.cmdColor->setEnabled(false);
    c_.cmdSelend = place(new QPushButton(c_.frmChartsel), "cmdSelend", 8700, 7620, 2655, 315);
    connect(c_.cmdColor, &QPushButton::clicked, this, [this] { cmdColor_Click(); });
    connect(c_.cmdSelend, &QPushButton::clicked, this, [this] { cmdSelend_Click(); });
    c_.frmChartsel->hide();

    // Both tab strips get the same three page captions, in the same order.
    for (QTabBar* strip : {c_.TabStrip1, c_.TabStrip2}) {
        strip->addTab(res(951));
        strip->addTab(res(952));
        strip->addTab(res(31));
    }
    connect(c_.TabStrip2, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index < 0) return;
        // A click outside any tab gives -1 and is ignored. The index is set before TabStrip2_Click
        // so that fillSelectionPage reads the new page.
        c_.TabStrip2->setCurrentIndex(index);
        TabStrip2_Click();
    });
}

void Valmor_ChartCtl::applyCaptions() {
    const std::pair<QWidget*, int> captions[] = {
        {c_.frmXScale, 658}, {c_.optShort, 659}, {c_.optLong, 660}, {c_.lblChartSpeed, 661}, {c_.lblSec, 662},
        {c_.frmYScale, 663}, {c_.lblHi, 664},    {c_.lblLo, 665},   {c_.Label2, 674},        {c_.cmdRUN, 666},
        {c_.cmdStop, 667},   {c_.lblXscal[11], 700}, {c_.cmdChartsel, 668}, {c_.frmChartsel, 669},
        {c_.Label1[0], 670}, {c_.Label1[1], 671}, {c_.Label1[2], 271}, {c_.Label1[3], 272},
        {c_.cmdColor, 672},  {c_.cmdSelend, 673},
    };
    // Labels are matched first, then buttons of either kind, then group boxes, which take the text
    // as a title.
    for (auto [w, id] : captions) {
        if (auto* l = qobject_cast<QLabel*>(w)) l->setText(res(id));
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(res(id));
        else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(res(id));
    }
    // The message shows the running text or the stopped one, matching chartRunning_.
    c_.lblMsg->setText(res(chartRunning_ != 0 ? 21 : 20));
    // The layout runs after the texts, since its widths come from the captions now set.
    layoutSettingsPanel();
}

void Valmor_ChartCtl::layoutSettingsPanel() {
    const int gap = 4;
    // Y axis: caption, value box, up-down on each row; the captions' column is as wide as the
    // widest caption, the value boxes as wide as the widest value the spin controls give.
    int captionWidth = 0;
    for (QLabel* caption : {c_.lblHi, c_.lblLo, c_.Label2})
        captionWidth = std::max(captionWidth, caption->fontMetrics().horizontalAdvance(caption->text()));
    // Wide enough for "-2000" plus 12 pixels, and never narrower than the designed 600 twips.
    const int valueWidth = std::max(px(600), c_.lblSH->fontMetrics().horizontalAdvance(QStringLiteral("-2000")) + 12);
    const int valueLeft = px(60) + captionWidth + gap;
    const std::tuple<QLabel*, QLabel*, ChartUpDown*> rows[] = {
        {c_.lblHi, c_.lblSH, c_.updSH}, {c_.lblLo, c_.lblSL, c_.updSL}, {c_.Label2, c_.Lbl_Y, c_.UpDown1}};
    for (const auto& [caption, value, upDown] : rows) {
        caption->setGeometry(px(60), caption->y(), captionWidth, caption->height());
        value->setGeometry(valueLeft, value->y(), valueWidth, value->height());
        upDown->move(valueLeft + valueWidth + gap, upDown->y());
    }
    // The time unit after the last time number, clear of the widest one the scale shows (ten
    // divisions of the long speed at the longest cycle, 60 s: 9000 minutes).
    QLabel* lastTime = c_.lblXscal[10];
    QLabel* timeUnit = c_.lblXscal[11];
    // The unit starts half the width of "9000" plus a gap past the centre of the last time number.
    timeUnit->setGeometry(lastTime->geometry().center().x() + lastTime->fontMetrics().horizontalAdvance(QLatin1String("9000")) / 2 +
                              gap,
                          timeUnit->y(), std::max(timeUnit->width(), timeUnit->sizeHint().width()), timeUnit->height());
    // X axis: the two speeds side by side, the cycle's caption, its value and unit.
    const int speedsWidth = px(60) + c_.optShort->sizeHint().width() + gap + c_.optLong->sizeHint().width();
    const int cycleWidth = px(60) + c_.lblChartSpeed->sizeHint().width();
    const int unitRight = c_.lblSec->x() + c_.lblSec->sizeHint().width();
    // The panel is as wide as its widest part: the Y rows with their up-down, the two speeds, the
    // cycle caption or the unit. It is never narrower than the designed 1680 twips.
    const int panelWidth = std::max({px(1680), valueLeft + valueWidth + gap + c_.updSH->width() + gap, speedsWidth + gap,
                                     cycleWidth + gap, unitRight + gap});
    c_.optShort->resize(c_.optShort->sizeHint().width(), c_.optShort->height());
    c_.optLong->setGeometry(c_.optShort->geometry().right() + gap, c_.optLong->y(), c_.optLong->sizeHint().width(),
                            c_.optLong->height());
    c_.lblChartSpeed->resize(panelWidth - px(60), c_.lblChartSpeed->height());
    c_.lblSec->resize(std::max(c_.lblSec->width(), c_.lblSec->sizeHint().width()), c_.lblSec->height());
    for (QWidget* w : std::initializer_list<QWidget*>{c_.frmXScale, c_.frmYScale, c_.lblMsg})
        w->resize(panelWidth, w->height());
    // With a panel of 113 pixels, Run gets 54 and Stop gets 113 - 54 - 4 = 55, so together they
    // fill it exactly.
    const int half = (panelWidth - gap) / 2;
    c_.cmdRUN->resize(half, c_.cmdRUN->height());
    c_.cmdStop->setGeometry(c_.cmdRUN->x() + half + gap, c_.cmdStop->y(), panelWidth - half - gap, c_.cmdStop->height());
    // The control's minimum width grows to reach the panel's right edge; it never shrinks here.
    setMinimumWidth(std::max(minimumWidth(), c_.frmXScale->geometry().right() + 1));
}

void Valmor_ChartCtl::beep() { QApplication::beep(); }

// ---- Chart files ----

QString Valmor_ChartCtl::chartPath(int family) const {
    // With no folder set, the files are looked for in the current directory at the time of each
    // call.
    const QDir dir = folder_.isEmpty() ? QDir::current() : QDir(folder_);
    return dir.filePath(chartFileName(family));
}

// Writes each family's records to its own chart file. Writing stops at a family's first failed
// record, but its file is still closed. All the failed files are then named in one message,
// together with the reason for the first failure.
void Valmor_ChartCtl::writeFamilies(const std::function<Records(int)>& records, int onlyFamily) {
    QStringList failed;
    QString why;  // the reason of the first that failed
    for (int f = 0; f < kChartFamilies; ++f) {
        // A non-negative onlyFamily limits the write to that one family's file.
        if (onlyFamily >= 0 && f != onlyFamily) continue;
        ChartFile file(chartPath(f));
        bool ok = file.openForWriting();
        for (const auto& [record, value] : records(f)) {
            if (!ok) break;
            // Records that are not 32-bit are written as the value's 16-bit form.
            ok = isChartRecord32(record) ? file.write32(record, value)
                                         : file.write16(record, static_cast<std::int16_t>(value));
        }
        // Closing always runs, and a failed close counts as a failure even after every write
        // succeeded.
        ok = file.close() && ok;
        if (!ok && failed.isEmpty()) why = file.errorString();
        if (!ok) failed << chartFileName(f);
    }
    if (!failed.isEmpty())
        platform::openMsgBox((res(950) + QLatin1Char(' ') + failed.join(QStringLiteral(", ")) + QLatin1Char('\n') + why).toStdString(),
                             platform::MsgOkOnly | platform::MsgExclamation, std::string());
}

// The same records go to every family's file.
void Valmor_ChartCtl::writeShared(const Records& records) {
    writeFamilies([&](int) { return records; });
}

// ---- Scales ----

bool Valmor_ChartCtl::xShortSelected() const { return c_.optShort->isChecked(); }

double Valmor_ChartCtl::usedInterval() const {
    const auto v = sampleValue(c_.lblChartitv->text());
    // The label's number is used when it lies within the interval limits; otherwise the creation
    // interval is used. "  7" reads as 7, since leading spaces are skipped.
    return v && *v >= kChartIntervalMin && *v <= kChartIntervalMax ? *v : kCreationInterval;
}

void Valmor_ChartCtl::notice(const char* name) { emit PropertyChanged(QString::fromLatin1(name)); }

bool Valmor_ChartCtl::setCharttime(std::int32_t ms) {
    // A timer of 0 ms or less would tick as fast as it can: refused like any unusable value.
    if (ms <= 0) return false;
    // The timer only gets the new interval; a running timer goes on at it from its next start.
    charttime_ = ms;
    c_.timChart->setInterval(ms);
    notice("Charttime");
    return true;
}

void Valmor_ChartCtl::ScaleSet() {
    // A value the chart cannot use is replaced by the one it uses, so that its box never
    // shows what the grid and the plot do not follow.
    const double interval = usedInterval();
    // A text without a number compares unequal too, so it is replaced by the interval actually
    // used.
    if (sampleValue(c_.lblChartitv->text()) != interval) c_.lblChartitv->setText(numberText(interval));
    // Seconds to milliseconds, rounded: 5 gives 5000 and 0.5 gives 500.
    setCharttime(static_cast<std::int32_t>(std::lround(interval * 1000)));
    auto high = toInt16(c_.lblSH->text());
    auto low = toInt16(c_.lblSL->text());
    // When either end is unreadable or high is not above low, both ends take their creation
    // values, and both labels show them.
    if (!high || !low || *high <= *low) {  // no usable span: the creation scale
        high = static_cast<std::int16_t>(kCreationYHigh);
        low = static_cast<std::int16_t>(kCreationYLow);
        c_.lblSH->setText(QString::number(*high));
        c_.lblSL->setText(QString::number(*low));
    }
    chartYHighInt_ = plotYHigh_ = *high;
    chartYLowInt_ = plotYLow_ = *low;
    // Value units per canvas twip. The ends are subtracted as int, so a span from -30000 to 30000
    // gives 60000 without 16-bit overflow.
    plotYFactor_ = static_cast<float>(int(plotYHigh_) - int(plotYLow_)) / kCanvasHeight;

    c_.lblYscal[0]->setText(QString::number(plotYHigh_));
    // The middle label: high 400 and low 0 give "200"; high 5 and low 0 give "2.5".
    c_.lblYscal[1]->setText(numberText((double(plotYHigh_) - plotYLow_) / 2 + plotYLow_));
    c_.lblYscal[2]->setText(QString::number(plotYLow_));

    // A division that is not positive, or so large that a step would be under one twip, is
    // replaced by the creation division.
    double d = graphs::leadingNumber(c_.Lbl_Y->text());
    if (!(d > 0) || std::floor(kCanvasHeight / d) < 1) {
        d = kCreationDivision;
        c_.Lbl_Y->setText(QString::number(kCreationDivision));
    }
    // With d = 4 the inner lines fall at step, 2 × step and 3 × step; last stops at d - 1 lines,
    // so none is drawn on the bottom line.
    const int step = static_cast<int>(std::floor(kCanvasHeight / d));
    const double last = std::floor(kCanvasHeight / d * (d - 1));
    {
        // The grid is drawn over the current image without clearing it, so plotted columns stay.
        // Callers that change the scale clear the canvas first.
        QPainter p(&image_);
        p.setPen(graphs::colorFromBgr(kSilver));
        for (int y = step; y <= last; y += step) p.drawLine(0, pixelY(y), kImageWidth - 1, pixelY(y));
        p.setPen(Qt::black);
        p.drawLine(0, pixelY(3792), kImageWidth - 1, pixelY(3792));
        p.setPen(graphs::colorFromBgr(kSilver));
        // Time lines every 900 twips up to 8100, then a black line at the end, 8992.
        for (int x = 900; x <= 8100; x += 900) p.drawLine(pixelX(x), 0, pixelX(x), kImageHeight - 1);
        p.setPen(Qt::black);
        p.drawLine(pixelX(8992), 0, pixelX(8992), kImageHeight - 1);
    }
    c_.picCanbus->update();

    // The timer's interval, just set above, in seconds.
    const double T = c_.timChart->interval() / 1000.0;
    for (int i = 0; i <= 10; ++i) {
        // Minutes at the i-th of ten divisions of the width. The long speed moves 1 twip per tick,
        // so i × W / 10 ticks of T seconds make i × W × T / 600 minutes. The short speed moves 15
        // twips per tick, which gives 9000.
        const double minutes = xShortSelected() ? i * double(kCanvasWidth) / 9000 * T : i * double(kCanvasWidth) / 600 * T;
        c_.lblXscal[i]->setText(numberText(std::nearbyint(minutes)));
    }
}

bool Valmor_ChartCtl::XScaleLong() const { return c_.optLong->isChecked(); }
bool Valmor_ChartCtl::XScaleShort() const { return c_.optShort->isChecked(); }

void Valmor_ChartCtl::setSpeedOption(QRadioButton* option, bool on, const char* name, void (Valmor_ChartCtl::*click)()) {
    // Only this option's selection changes; selecting it runs its click handling (record 96
    // and the scale), clearing it writes nothing and selects no other.
    const bool becomes = on && !option->isChecked();
    setOptionChecked(option, on);
    notice(name);
    if (becomes) (this->*click)();
}

void Valmor_ChartCtl::setXScaleLong(bool on) { setSpeedOption(c_.optLong, on, "XScaleLong", &Valmor_ChartCtl::optLong_Click); }
void Valmor_ChartCtl::setXScaleShort(bool on) {
    setSpeedOption(c_.optShort, on, "XScaleShort", &Valmor_ChartCtl::optShort_Click);
}

QString Valmor_ChartCtl::YScaleLow() const { return c_.lblSL->text(); }
QString Valmor_ChartCtl::YScaleHigh() const { return c_.lblSH->text(); }
QString Valmor_ChartCtl::YScaleDivision() const { return c_.Lbl_Y->text(); }
QString Valmor_ChartCtl::XScaleTime() const { return c_.lblChartitv->text(); }

// High and low rescale at once, and ScaleSet replaces an unusable pair. Division and time are only
// stored in their labels until the next ScaleSet.
void Valmor_ChartCtl::setYScaleHigh(const QString& text) {
    c_.lblSH->setText(text);
    notice("YScaleHigh");
    ScaleSet();
}

void Valmor_ChartCtl::setYScaleLow(const QString& text) {
    c_.lblSL->setText(text);
    notice("YScaleLow");
    ScaleSet();
}

void Valmor_ChartCtl::setYScaleDivision(const QString& text) {
    c_.Lbl_Y->setText(text);
    notice("YScaleDivision");
}

void Valmor_ChartCtl::setXScaleTime(const QString& text) {
    c_.lblChartitv->setText(text);
    notice("XScaleTime");
}

void Valmor_ChartCtl::optLong_Click() {
    c_.optLong->setChecked(true);
    s_->ChartXLong = 1;
    // The speed record goes to every family's file, as well as to the state.
    writeShared({{XLong, 1}});
    ScaleSet();
}

void Valmor_ChartCtl::optShort_Click() {
    c_.optShort->setChecked(true);
    s_->ChartXLong = 0;
    writeShared({{XLong, 0}});
    ScaleSet();
}

void Valmor_ChartCtl::updChartitv_Change() {
    // The label's leading number, rounded, is stored and written without a range check; ScaleSet
    // then shows the interval it actually uses.
    s_->ChartInterval = static_cast<std::int32_t>(std::nearbyint(graphs::leadingNumber(c_.lblChartitv->text())));
    writeShared({{Interval, s_->ChartInterval}});
    ScaleSet();
}

void Valmor_ChartCtl::UpDown1_Change() {
    // A division that is no 16-bit number is stored as the creation division. The canvas is
    // cleared because the grid lines move.
    s_->ChartYDivision = toInt16(c_.Lbl_Y->text()).value_or(static_cast<std::int16_t>(kCreationDivision));
    writeShared({{YDivision, s_->ChartYDivision}});
    clearCanvas();
    ScaleSet();
}

void Valmor_ChartCtl::stepYEnd(bool high) {
    QLabel* label = high ? c_.lblSH : c_.lblSL;
    std::int16_t& accepted = high ? chartYHighInt_ : chartYLowInt_;
    // Both ends are read from their labels, and an unreadable one falls back to its last accepted
    // value.
    plotYHigh_ = toInt16(c_.lblSH->text()).value_or(chartYHighInt_);
    plotYLow_ = toInt16(c_.lblSL->text()).value_or(chartYLowInt_);
    // A step onto or past the other end is refused: the last accepted end comes back.
    if (plotYHigh_ <= plotYLow_) label->setText(QString::number(accepted));
    // The accepted end takes the label's text, which may have just been put back. With high 400,
    // low 390 and a step of 10 up, low becomes 400, is refused, and goes back to 390.
    accepted = toInt16(label->text()).value_or(accepted);
    (high ? s_->ChartYHigh : s_->ChartYLow) = accepted;
    writeShared({{high ? YHigh : YLow, accepted}});
    clearCanvas();
    ScaleSet();
}

void Valmor_ChartCtl::updSH_Change() { stepYEnd(true); }
void Valmor_ChartCtl::updSL_Change() { stepYEnd(false); }

void Valmor_ChartCtl::openScaleEntry(int sel) {
    beep();
    // Selector 0 is the high end and 1 the low end; the host gets the current number as a text.
    emit ScaleEntryRequested(sel, numberText(graphs::leadingNumber((sel == 0 ? c_.lblSH : c_.lblSL)->text())));
}

void Valmor_ChartCtl::lblSH_Click() { openScaleEntry(0); }
void Valmor_ChartCtl::lblSL_Click() { openScaleEntry(1); }

// ---- Run, stop and the plot tick ----

int Valmor_ChartCtl::pixelX(double x) { return static_cast<int>(std::floor(x / kPixel)); }
// Clamping to one pixel beyond either edge keeps the division within int. A y of -1e9 gives row
// -1, and paint then clips it.
int Valmor_ChartCtl::pixelY(double y) {
    // Far ends are clipped by the canvas; keep them near it so that nothing overflows.
    return static_cast<int>(std::floor(std::clamp(y, -double(kPixel), double(kCanvasHeight + kPixel)) / kPixel));
}

// The grid is wiped too; every caller runs ScaleSet afterwards to redraw it.
void Valmor_ChartCtl::clearCanvas() {
    image_.fill(Qt::white);
    c_.picCanbus->update();
}

// Everything that sets the scale or the pens, together with the selection frame. Run and the page
// button are set on their own by the callers.
void Valmor_ChartCtl::setSettingsEnabled(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             c_.frmXScale, c_.optShort, c_.optLong, c_.lblChartSpeed, c_.lblSec, c_.lblChartitv, c_.updChartitv,
             c_.frmYScale, c_.lblHi, c_.lblLo, c_.updSH, c_.updSL, c_.lblSH, c_.lblSL, c_.Lbl_Y, c_.UpDown1,
             c_.Label2, c_.frmChartsel})
        w->setEnabled(on);
}

bool Valmor_ChartCtl::startPlot(bool flagWritten, bool tellNoPen) {
    // Counts the pens that are on for present channels; the fourth family counts only for a
    // channel with a second output.
    int pens = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        if (s_->ChAbsent[ch] != 0) continue;
        for (int f = 0; f < 4; ++f)
            if (f < 3 || hasSecondOutput(*s_, ch)) pens += penOn(f, ch);
    }
    if (pens == 0) {
        if (tellNoPen) platform::openMsgBox(res(714).toStdString(), platform::MsgOkOnly, std::string());
        return false;
    }
    // The timer gets the interval that ScaleSet will also show.
    setCharttime(static_cast<std::int32_t>(std::lround(usedInterval() * 1000)));
    c_.timChart->start();
    chartRunning_ = 1;
    // A resume whose running flag is already stored does not write it again.
    if (!flagWritten) writeShared({{Running, 1}});
    c_.lblMsg->setText(res(21));
    emit StatusPanelText(res(21));
    setSettingsEnabled(false);
    c_.cmdChartsel->setEnabled(false);
    clearCanvas();
    // Cleared before ScaleSet, so the grid is drawn on a blank image.
    ScaleSet();
    // With the tick count at 0, the first tick draws each pen as a point rather than a line from
    // an older value.
    plotX_ = 0;
    plotTickCount_ = 0;
    lastColumn_.clear();
    c_.cmdRUN->setEnabled(false);
    return true;
}

void Valmor_ChartCtl::cmdRUN_Click() {
    startPlot();
    // Draws the first column at once instead of after one interval. When no pen was on,
    // chartRunning_ is not 1 and this returns without drawing.
    timChart_Timer();
}

void Valmor_ChartCtl::auto_run() {
    // Taken before the reset, since startPlot only skips writing the running flag for a chart that
    // was running.
    const bool wasRunning = chartRunning_ != 0;
    chartRunning_ = 0;
    // A restart that finds no pen must not leave the timer and the buttons of a running chart.
    // The resume's second start writes no running flag again, and tells no second time that no
    // pen is chosen: each is told once.
    if (!startPlot(wasRunning, !resumeFoundNoPen_)) {
        resumeFoundNoPen_ = true;
        // Stored as stopped, so that the next start does not try again and say so again.
        if (wasRunning || s_->ChartWasRunning != 0) enterStopped();
        // The stored state says stopped whether or not enterStopped ran.
        s_->ChartWasRunning = 0;
    }
    timChart_Timer();
}

void Valmor_ChartCtl::enterStopped() {
    chartRunning_ = 0;
    // The speed and the interval are written again along with the stopped flag, to every family's
    // file.
    writeShared({{XLong, s_->ChartXLong}, {Interval, s_->ChartInterval}, {Running, 0}});
    c_.lblMsg->setText(res(20));
    emit StatusPanelText(res(20));
    setSettingsEnabled(true);
    c_.timChart->stop();
    c_.cmdRUN->setEnabled(true);
    c_.cmdChartsel->setEnabled(true);
}

// Stop does nothing unless the chart is running, so no file is written.
void Valmor_ChartCtl::cmdStop_Click() {
    if (chartRunning_ == 0) return;
    enterStopped();
}

void Valmor_ChartCtl::plotEnd() {
    c_.timChart->stop();
    enterStopped();
    platform::openMsgBox(res(333).toStdString(), platform::MsgOkOnly, std::string());
    beep();
}

void Valmor_ChartCtl::timChart_Timer() {
    if (chartRunning_ != 1) return;
    // The state can ask for one tick to be skipped; the skip applies once and is then cleared.
    if (s_->ChartSkipTick) {
        s_->ChartSkipTick = false;
        return;
    }
    // The short speed moves 15 twips, one pixel, per tick. The long speed moves 1 twip, so
    // positions 1 to 14 all redraw pixel column 0.
    plotX_ = static_cast<std::int16_t>(plotX_ + (xShortSelected() ? 15 : 1));
    ++plotTickCount_;
    // Reaching the canvas width ends the run, and that last position is not drawn.
    if (static_cast<float>(plotX_) >= kCanvasWidth) {
        plotEnd();
        return;
    }
    drawColumn();
}

void Valmor_ChartCtl::drawColumn() {
    lastColumn_.clear();
    const auto& samples = channelProps_.ChartSamples();
    const int px = pixelX(plotX_);
    // One pixel column: written straight into the image, clipped to it.
    QRgb* const column = reinterpret_cast<QRgb*>(image_.bits()) + px;
    // A row's length in pixels, so column[row × stride] is the pixel in that row of this column.
    const qsizetype stride = image_.bytesPerLine() / qsizetype(sizeof(QRgb));
    // Rows are clipped to the image, so rows -1 or beyond the bottom from pixelY are never
    // written.
    const auto paint = [&](int from, int to, QRgb rgb) {
        from = std::max(from, 0);
        to = std::min(to, image_.height() - 1);
        for (int row = from; row <= to; ++row) column[row * stride] = rgb;
    };
    for (int ch = 0; ch < kChannels; ++ch) {
        if (s_->ChAbsent[ch] != 0) continue;
        const int families = hasSecondOutput(*s_, ch) ? 4 : 3;
        for (int f = 0; f < families; ++f) {
            if (!penOn(f, ch)) continue;
            // A communication error marks the channel's line as broken. Its next good sample is
            // only remembered, not drawn.
            if (s_->ChComErr[ch] != 0) {
                lineBreak_[ch] = -1;
                continue;
            }
            const auto v = sampleValue(samples[f][ch]);
            std::optional<double>& prev = prevValues_[f][ch];
            // The first sample after a break starts the line afresh, so no line joins across the
            // gap.
            if (lineBreak_[ch] != 0) {
                prev = v;
                lineBreak_[ch] = 0;
                continue;
            }
            if (!v) {  // no value: nothing drawn, and the line starts afresh at the next value
                prev.reset();
                continue;
            }
            // On the first tick, or with no earlier value, the line starts at the value itself and
            // shows as a point.
            const double from = plotTickCount_ == 1 ? *v : prev.value_or(*v);
            const PlotPoint pt = plotPoint(*v, from, plotYHigh_, plotYLow_, plotYFactor_);
            prev = v;
            const QRgb rgb = graphs::colorFromBgr(s_->ChartPenColors[f][ch]).rgb();
            const int py = pixelY(pt.y), py0 = pixelY(pt.y0);
            // The vertical run between the previous row and the current one joins the two within
            // this single column.
            paint(std::min(py, py0), std::max(py, py0), rgb);  // the point and the line to it
            // Records what was drawn in this column, in drawing order.
            lastColumn_.push_back({f, ch, plotX_, pt.y0, pt.y});
        }
    }
    // Only the column just written is repainted.
    c_.picCanbus->update(px, 0, 1, kImageHeight);
}

// ---- Pens and colours ----

void Valmor_ChartCtl::setPenButtonColor(int family, int row, std::int32_t bgr) {
    // An unchanged colour does not set the palette again.
    if (penButtonColor_[family][row] == bgr) return;
    penButtonColor_[family][row] = bgr;
    setBackground(c_.penButtons[family][row], bgr);
}

void Valmor_ChartCtl::setValueLabelColor(int family, int row, std::int32_t bgr) {
    if (valueLabelColor_[family][row] == bgr) return;
    valueLabelColor_[family][row] = bgr;
    QLabel* l = c_.valueLabels[family][row];
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, graphs::colorFromBgr(bgr));
    l->setPalette(pal);
}

void Valmor_ChartCtl::fillSelectionPage() {
    const int base = pageBase(c_.TabStrip2->currentIndex() + 1);
    const int last = pageLast(base);
    // Headings are hidden first and shown again only when the page has a present channel. The
    // fourth heading shows only when some channel on the page has a second output.
    for (auto* heading : c_.Label1) heading->hide();
    for (int r = 0; r <= last; ++r) {
        const int ch = base + r;
        auto& buttons = c_.penButtons;
        if (s_->ChAbsent[ch] != 0) {
            for (int f = 0; f < 4; ++f) buttons[f][r]->hide();
            continue;
        }
        const QString name = channelName(ch);
        const bool second = hasSecondOutput(*s_, ch);
        for (int f = 0; f < 4; ++f) {
            // Each caption is elided to the button's width less 8 pixels, with the whole name in
            // the tool tip when cut.
            setStoredCaption(buttons[f][r], name, buttons[f][r]->width() - 8);
            buttons[f][r]->setVisible(f < 3 || second);
            setPenButtonColor(f, r, penOn(f, ch) ? s_->ChartPenColors[f][ch] : kButtonFaceColor);
        }
        for (int f = 0; f < 3; ++f) c_.Label1[f]->show();
        if (second) c_.Label1[3]->show();
    }
    // Positions past the page's last keep no buttons.
    for (int r = last + 1; r < 40; ++r)
        for (int f = 0; f < 4; ++f) c_.penButtons[f][r]->hide();
}

void Valmor_ChartCtl::TabStrip2_Click() { fillSelectionPage(); }

void Valmor_ChartCtl::cmdChartsel_Click() {
    fillSelectionPage();
    // The page is filled even while the chart runs, but the frame opens only when it is stopped.
    if (chartRunning_ != 0) return;
    c_.frmChartsel->show();
    c_.frmChartsel->raise();
    c_.cmdRUN->setEnabled(false);
    c_.cmdStop->setEnabled(false);
}

void Valmor_ChartCtl::penButtonClick(int family, int index) {
    const int base = pageBase(c_.TabStrip2->currentIndex() + 1);
    const int ch = base + index;
    // The position must lie within the page's used positions; the channel is only used after this
    // check.
    if (index < 0 || index > pageLast(base)) return;
    penSelFamily_ = static_cast<std::int16_t>(family);
    penSelChannel_ = static_cast<std::int16_t>(ch);
    // Flags change only in memory here; they reach the files when Selection completed is pressed.
    auto& flag = ChartPenFlags[family][ch];
    // A pen turned on becomes the one the colour button works on, and turning it off disables that
    // button again.
    if (flag != 1) {  // any value but 1 is off, as the chart files hold it
        flag = 1;
        c_.cmdColor->setEnabled(true);
        setPenButtonColor(family, index, s_->ChartPenColors[family][ch]);
    } else {
        flag = 0;
        setPenButtonColor(family, index, kButtonFaceColor);
        c_.cmdColor->setEnabled(false);
    }
}

void Valmor_ChartCtl::cmdColor_Click() {
    const int f = penSelFamily_, ch = penSelChannel_;
    const int base = pageBase(c_.TabStrip2->currentIndex() + 1);
    // Works on the last pen clicked, even if another page is shown now.
    const auto chosen = chooseColor ? chooseColor(s_->ChartPenColors[f][ch]) : std::nullopt;
    if (!chosen) return;
    s_->ChartPenColors[f][ch] = *chosen;
    // The button is recoloured only when that channel lies on the page shown.
    if (ch - base >= 0 && ch - base <= pageLast(base)) setPenButtonColor(f, ch - base, *chosen);
    // Written whichever page is shown, so that the colour is not lost without Selection completed.
    writeFamilies([&](int) { return Records{{Color + ch, *chosen}}; }, f);
}

void Valmor_ChartCtl::cmdSelend_Click() {
    c_.frmChartsel->hide();
    c_.cmdRUN->setEnabled(true);
    c_.cmdStop->setEnabled(true);
    // Each family's file gets all its colours, then all its pen flags.
    writeFamilies([&](int f) {
        Records r;
        r.reserve(2 * kChannels);
        for (int ch = 0; ch < kChannels; ++ch) r.emplace_back(Color + ch, s_->ChartPenColors[f][ch]);
        for (int ch = 0; ch < kChannels; ++ch) r.emplace_back(PenFlag + ch, ChartPenFlags[f][ch]);
        return r;
    });
    // Value labels of the pens now on take their pen colours.
    text_color_ref();
}

void Valmor_ChartCtl::color_set() {
    for (int f = 0; f < kChartFamilies; ++f) {
        ChartFile file(chartPath(f));
        file.openForReading();  // a missing or short file: those pens are off
        // Only the flags are read here; the colours stay as held in the state.
        for (int ch = 0; ch < kChannels; ++ch) ChartPenFlags[f][ch] = file.read16(PenFlag + ch).value_or(0);
    }
    // Buttons on the page shown follow the flags just read: a pen's colour when on, the button
    // face when off.
    const int base = pageBase(c_.TabStrip2->currentIndex() + 1);
    for (int r = 0; r <= pageLast(base); ++r)
        for (int f = 0; f < 4; ++f)
            setPenButtonColor(f, r, penOn(f, base + r) ? s_->ChartPenColors[f][base + r] : kButtonFaceColor);
    text_color_ref();
}

// Only pens that are on recolour their labels; a label of a pen turned off keeps its last colour.
void Valmor_ChartCtl::text_color_ref() {
    const int base = pageBase(c_.TabStrip2->currentIndex() + 1);
    for (int r = 0; r <= pageLast(base); ++r)
        for (int f = 0; f < 4; ++f)
            if (penOn(f, base + r)) setValueLabelColor(f, r, s_->ChartPenColors[f][base + r]);
}

// ---- Value label page ----

int Valmor_ChartCtl::shownValuePage() const { return c_.TabStrip1->currentIndex() + 1; }

// Family and position index the value labels of the page shown.
void Valmor_ChartCtl::setValueLabel(ChartPropFamily family, int label, const QString& text) {
    // The host hands in every channel's values after every poll step: while the chart is not
    // on the screen only the latest text of each label is kept, and written when it shows.
    if (!onScreen()) {
        pendingLabels_[static_cast<int>(family)][label] = text;
        labelsPending_ = true;
        return;
    }
    c_.valueLabels[static_cast<int>(family)][label]->setText(text);
}

void Valmor_ChartCtl::propertyChanged(ChartPropFamily family, int channel) {
    // The host sets 380 captions after every poll step: the name is made only for a listener.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&Valmor_ChartCtl::PropertyChanged);
    // Without a connected listener, no property name is made at all.
    if (!isSignalConnected(signal)) return;
    emit PropertyChanged(QString::fromLatin1(chartPropName(family, channel)));
}

// The value is stored and reported even while off screen; only the page rebuild waits.
void Valmor_ChartCtl::setChartMaxCh(std::int16_t value) {
    chartMaxCh_ = value;
    notice("ChartMaxCh");
    // The host sets it after every poll step: while the chart is not on the screen the page is
    // rebuilt only when it shows again.
    if (!onScreen()) {
        valuePageStale_ = true;
        return;
    }
    rebuildValuePage();
}

bool Valmor_ChartCtl::event(QEvent* e) {
    // ShowToParent arrives when the control is shown within its parent. The latest held text of
    // each label is written then, and the held text is dropped.
    if (e->type() == QEvent::ShowToParent && labelsPending_) {
        labelsPending_ = false;
        for (std::size_t f = 0; f < pendingLabels_.size(); ++f)
            for (std::size_t i = 0; i < pendingLabels_[f].size(); ++i)
                if (auto& text = pendingLabels_[f][i]) {
                    c_.valueLabels[f][i]->setText(*text);
                    text.reset();
                }
    }
    // A page held back by setChartMaxCh is rebuilt when the control shows.
    if (e->type() == QEvent::ShowToParent && valuePageStale_) rebuildValuePage();
    return QWidget::event(e);
}

void Valmor_ChartCtl::rebuildValuePage() {
    valuePageStale_ = false;
    const int base = pageBase(shownValuePage());
    const int last = pageLast(base);
    for (int i = 0; i <= last; ++i) {
        const int ch = base + i;
        QLabel* name = c_.lblName[i];
        // An absent channel keeps no name, values or error on its row.
        if (s_->ChAbsent[ch] != 0) {
            for (int f = 0; f < 4; ++f) c_.valueLabels[f][i]->hide();
            name->hide();
            c_.Label3[i]->hide();
            continue;
        }
        const QString text = channelName(ch);
        name->setText(text);
        // The name has its own tool tip, so the label shows the whole name there whether or not it
        // is cut.
        name->setToolTip(plainToolTip(text));
        name->show();
        // A channel with a communication error shows its name and the error text over its value
        // cells.
        if (s_->ChComErr[ch] != 0) {
            for (int f = 0; f < 4; ++f) c_.valueLabels[f][i]->hide();
            c_.Label3[i]->setText(res(417));
            c_.Label3[i]->show();
            continue;
        }
        const bool second = hasSecondOutput(*s_, ch);
        for (int f = 0; f < 4; ++f) {
            // The fourth value shows only for a channel with a second output; all four take their
            // pen colours.
            c_.valueLabels[f][i]->setVisible(f < 3 || second);
            setValueLabelColor(f, i, s_->ChartPenColors[f][ch]);
        }
        c_.Label3[i]->hide();
    }
    for (int i = last + 1; i < 40; ++i) {
        for (int f = 0; f < 4; ++f) c_.valueLabels[f][i]->hide();
        c_.lblName[i]->hide();
        c_.Label3[i]->hide();
    }
}

// ---- Properties by name ----

struct Valmor_ChartCtl::ScalarProp {
    const char* name;
    QVariant defaultValue;
    QVariant (*get)(const Valmor_ChartCtl&);
    // set goes through the public setter, with its notices and rescaling; restore writes only the
    // stored value or label text. Both return false for a value they cannot use.
    bool (*set)(Valmor_ChartCtl&, const QVariant&);
    bool (*restore)(Valmor_ChartCtl&, const QVariant&);
};

namespace {
// A value that does not convert to an integer, or lies outside min to max, gives none: "abc"
// fails, and so does 70000 for a 16-bit field.
std::optional<std::int64_t> intOf(const QVariant& v, std::int64_t min, std::int64_t max) {
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok || n < min || n > max) return std::nullopt;
    return n;
}

// An integer property: its set accessor, or its stored value when restored.
template <typename Prop, typename C, typename T, T C::*Field, void (C::*Setter)(T)>
Prop integerProp(const char* name) {
    // The limits are those of the field's own type.
    auto value = [](const QVariant& v) {
        return intOf(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    };
    return {name, 0, [](const C& c) { return QVariant(static_cast<int>(c.*Field)); },
            [](C& c, const QVariant& v) {
                // The inner lambdas capture nothing, so they convert to function pointers. They
                // rebuild the checker from its captureless lambda type instead of capturing it.
                const auto n = decltype(value)()(v);
                if (n) (c.*Setter)(static_cast<T>(*n));
                return n.has_value();
            },
            [](C& c, const QVariant& v) {
                const auto n = decltype(value)()(v);
                if (n) c.*Field = static_cast<T>(*n);
                return n.has_value();
            }};
}
}  // namespace

const std::vector<Valmor_ChartCtl::ScalarProp>& Valmor_ChartCtl::scalarProps() {
    using V = Valmor_ChartCtl;
    // Charttime's set refuses 0 or less, as setCharttime does, while its restore takes any 32-bit
    // value. The Y and time restores set label texts without rescaling.
    static const std::vector<ScalarProp> table{
        integerProp<ScalarProp, V, std::int16_t, &V::chartMaxCh_, &V::setChartMaxCh>("ChartMaxCh"),
        {"Charttime", 0, [](const V& c) { return QVariant(c.charttime_); },
         [](V& c, const QVariant& v) {
             const auto n = intOf(v, INT32_MIN, INT32_MAX);
             return n && c.setCharttime(static_cast<std::int32_t>(*n));
         },
         [](V& c, const QVariant& v) {
             const auto n = intOf(v, INT32_MIN, INT32_MAX);
             if (n) c.charttime_ = static_cast<std::int32_t>(*n);
             return n.has_value();
         }},
        {"XScaleLong", true, [](const V& c) { return QVariant(c.XScaleLong()); },
         [](V& c, const QVariant& v) { c.setXScaleLong(v.toBool()); return true; },
         [](V& c, const QVariant& v) { setOptionChecked(c.c_.optLong, v.toBool()); return true; }},
        {"YScaleLow", QStringLiteral("0"), [](const V& c) { return QVariant(c.YScaleLow()); },
         [](V& c, const QVariant& v) { c.setYScaleLow(v.toString()); return true; },
         [](V& c, const QVariant& v) { c.c_.lblSL->setText(v.toString()); return true; }},
        {"YScaleHigh", QStringLiteral("400"), [](const V& c) { return QVariant(c.YScaleHigh()); },
         [](V& c, const QVariant& v) { c.setYScaleHigh(v.toString()); return true; },
         [](V& c, const QVariant& v) { c.c_.lblSH->setText(v.toString()); return true; }},
        {"YScaleDivision", QStringLiteral("4"), [](const V& c) { return QVariant(c.YScaleDivision()); },
         [](V& c, const QVariant& v) { c.setYScaleDivision(v.toString()); return true; },
         [](V& c, const QVariant& v) { c.c_.Lbl_Y->setText(v.toString()); return true; }},
        {"XScaleShort", false, [](const V& c) { return QVariant(c.XScaleShort()); },
         [](V& c, const QVariant& v) { c.setXScaleShort(v.toBool()); return true; },
         [](V& c, const QVariant& v) { setOptionChecked(c.c_.optShort, v.toBool()); return true; }},
        {"XScaleTime", QStringLiteral("5"), [](const V& c) { return QVariant(c.XScaleTime()); },
         [](V& c, const QVariant& v) { c.setXScaleTime(v.toString()); return true; },
         [](V& c, const QVariant& v) { c.c_.lblChartitv->setText(v.toString()); return true; }},
    };
    return table;
}

// A linear search of the scalar names; channel properties give null.
const Valmor_ChartCtl::ScalarProp* Valmor_ChartCtl::findScalar(const QString& name) {
    for (const auto& p : scalarProps())
        if (name == QLatin1String(p.name)) return &p;
    return nullptr;
}

// The Pv family comes first, then the scalar names in table order, then Sv, Mv, Mvb and Stat.
const QStringList& Valmor_ChartCtl::chartPropertyNames() {
    static const QStringList names = [] {
        QStringList n;
        auto family = [&](ChartPropFamily f) {
            for (int ch = 0; ch < kChannels; ++ch) n << QString::fromLatin1(chartPropName(f, ch));
        };
        family(ChartPropFamily::Pv);
        for (const auto& p : scalarProps()) n << QString::fromLatin1(p.name);
        family(ChartPropFamily::Sv);
        family(ChartPropFamily::Mv);
        family(ChartPropFamily::Mvb);
        family(ChartPropFamily::Stat);
        return n;
    }();
    return names;
}

// Scalars come first; otherwise the name must parse as a channel property. Stat gives its number
// and the other families their caption text.
std::optional<QVariant> Valmor_ChartCtl::chartProperty(const QString& name) const {
    if (const auto* p = findScalar(name)) return p->get(*this);
    const auto id = parseChartPropName(name.toStdString());
    if (!id) return std::nullopt;
    if (id->family == ChartPropFamily::Stat) return QVariant(int(channelProps_.stat(id->channel)));
    return QVariant(channelProps_.caption(id->family, id->channel));
}

bool Valmor_ChartCtl::setChartProperty(const QString& name, const QVariant& value) {
    if (const auto* p = findScalar(name)) return p->set(*this, value);
    const auto id = parseChartPropName(name.toStdString());
    if (!id) return false;
    if (id->family == ChartPropFamily::Stat) {
        // Stat takes only values in the 16-bit range.
        const auto n = intOf(value, INT16_MIN, INT16_MAX);
        return n && channelProps_.setStat(id->channel, static_cast<std::int16_t>(*n));
    }
    return channelProps_.setCaption(id->family, id->channel, value.toString());
}

bool Valmor_ChartCtl::restoreChartProperty(const QString& name, const QVariant& value) {
    if (const auto* p = findScalar(name)) return p->restore(*this, value);
    const auto id = parseChartPropName(name.toStdString());
    if (!id) return false;
    if (id->family == ChartPropFamily::Stat) {
        const auto n = intOf(value, INT16_MIN, INT16_MAX);
        // A restored Stat is kept as the text of its number.
        return n && channelProps_.restoreCaption(id->family, id->channel, QString::number(*n));
    }
    return channelProps_.restoreCaption(id->family, id->channel, value.toString());
}

// The default of a channel property is 0 for Stat and the text "0" for the others.
std::optional<QVariant> Valmor_ChartCtl::chartPropertyDefault(const QString& name) {
    if (const auto* p = findScalar(name)) return p->defaultValue;
    const auto id = parseChartPropName(name.toStdString());
    if (!id) return std::nullopt;
    if (id->family == ChartPropFamily::Stat) return QVariant(0);
    return QVariant(QStringLiteral("0"));
}

// ---- Stored property set ----

namespace {

// The type a stored value is converted to when the set is read.
enum class Stored { Text, Integer, Long, Boolean };

struct PersistedProp {
    QString name;
    Stored type;
    QVariant defaultValue;
    bool scaleControl;  // kept by a child control, which the initialise leaves as designed
};

const std::vector<PersistedProp>& persistedProps() {
    static const std::vector<PersistedProp> table = [] {
        const QVariant zeroText = QStringLiteral("0");
        // A 16-bit 0, the type the Integer properties are written in.
        const QVariant zero = QVariant::fromValue<std::int16_t>(0);
        std::vector<PersistedProp> t;
        auto family = [&](ChartPropFamily f) {
            const bool stat = f == ChartPropFamily::Stat;
            for (int ch = 0; ch < kChannels; ++ch)
                t.push_back({QString::fromLatin1(chartPropName(f, ch)), stat ? Stored::Integer : Stored::Text,
                             stat ? zero : zeroText, false});
        };
        family(ChartPropFamily::Pv);
        // Charttime's default is a 16-bit 0: equal to a 32-bit 0 for the stored set.
        t.push_back({QStringLiteral("ChartMaxCh"), Stored::Integer, zero, false});
        t.push_back({QStringLiteral("Charttime"), Stored::Long, zero, false});
        // The two speed options are marked as the child controls' own: the initialise leaves them
        // as build made them.
        t.push_back({QStringLiteral("XScaleLong"), Stored::Boolean, true, true});
        t.push_back({QStringLiteral("YScaleLow"), Stored::Text, QStringLiteral("0"), true});
        t.push_back({QStringLiteral("YScaleHigh"), Stored::Text, QStringLiteral("400"), true});
        t.push_back({QStringLiteral("XScaleShort"), Stored::Boolean, false, true});
        t.push_back({QStringLiteral("XScaleTime"), Stored::Text, QStringLiteral("5"), true});
        t.push_back({QStringLiteral("YScaleDivision"), Stored::Text, QStringLiteral("4"), true});
        family(ChartPropFamily::Sv);
        family(ChartPropFamily::Mv);
        family(ChartPropFamily::Mvb);
        family(ChartPropFamily::Stat);
        return t;
    }();
    return table;
}

std::optional<long long> wholeNumber(const QVariant& v) {
    // Below this bound a rounded double fits a long long.
    constexpr double kWide = 9.0e18;
    auto rounded = [](double d) -> std::optional<long long> {
        if (!std::isfinite(d) || std::fabs(d) >= kWide) return std::nullopt;
        return static_cast<long long>(std::nearbyint(d));  // half to even
    };
    bool ok = false;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        // True counts as -1, so it is a nonzero whole number.
        return v.toBool() ? -1 : 0;  // True is -1
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const unsigned long long n = v.toULongLong();
        // An unsigned value above the long long range is no whole number.
        if (n > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(n);
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return rounded(v.toDouble());
    case QMetaType::QString: {
        const QString text = v.toString().trimmed();
        // An integer text is parsed exactly first; a text such as " 2.5 " falls through to the
        // double parse and rounds to 2.
        const long long n = text.toLongLong(&ok);
        if (ok) return n;
        const double d = text.toDouble(&ok);
        return ok ? rounded(d) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The stored value in the property's type; empty when it has none.
std::optional<QVariant> convertStored(const QVariant& v, Stored type) {
    // The read value converted to the property's stored type, or none when no conversion fits.
    const int id = v.metaType().id();
    switch (type) {
    case Stored::Text:
        if (id == QMetaType::QString) return v;
        if (id == QMetaType::Bool) return QVariant(v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
        // A whole number or a floating value becomes its text, so 5 becomes "5". A value of any
        // other type gives none.
        if (wholeNumber(v) || id == QMetaType::Double || id == QMetaType::Float) return QVariant(v.toString());
        return std::nullopt;
    case Stored::Boolean:
        if (id == QMetaType::Bool) return v;
        if (id == QMetaType::QString) {
            const QString text = v.toString().trimmed();
            // "true" and "FALSE" match regardless of case; other texts go on to the number test.
            if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return QVariant(true);
            if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return QVariant(false);
        }
        // A number is true when nonzero after rounding, so "-1" is true and "0.4" rounds to 0 and
        // is false.
        if (const auto n = wholeNumber(v)) return QVariant(*n != 0);
        return std::nullopt;
    case Stored::Integer:
    case Stored::Long: {
        const auto n = wholeNumber(v);
        if (!n) return std::nullopt;
        if (type == Stored::Integer) {
            // A value beyond the 16-bit range, such as 40000, gives none, and ReadProperties then
            // takes the default.
            if (*n < INT16_MIN || *n > INT16_MAX) return std::nullopt;
            return QVariant::fromValue(static_cast<std::int16_t>(*n));
        }
        if (*n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
        return QVariant::fromValue(static_cast<std::int32_t>(*n));
    }
    }
    return std::nullopt;
}

}  // namespace

const QStringList& Valmor_ChartCtl::persistedPropertyNames() {
    static const QStringList names = [] {
        QStringList n;
        for (const auto& p : persistedProps()) n << p.name;
        return n;
    }();
    return names;
}

void Valmor_ChartCtl::UserControl_InitProperties() {
    // The defaults are restored without the setters, so Charttime becomes 0 without touching the
    // timer, and nothing is rescaled.
    for (const auto& p : persistedProps())
        if (!p.scaleControl) restoreChartProperty(p.name, p.defaultValue);
}

void Valmor_ChartCtl::UserControl_ReadProperties(const PropertyBag& PropBag) {
    // Captions and the panel layout come first, before any value is restored.
    applyCaptions();
    for (const auto& p : persistedProps()) {
        // Only values the write produced are expected; anything else takes the default.
        const QVariant value =
            convertStored(PropBag.ReadProperty(p.name, p.defaultValue), p.type).value_or(p.defaultValue);
        // XScaleLong comes before XScaleShort in the table: both True leave the short speed.
        if (p.type == Stored::Boolean)
            setOptionChecked(p.name == QLatin1String("XScaleLong") ? c_.optLong : c_.optShort, value.toBool());
        else
            restoreChartProperty(p.name, value);
    }
}

// Each property is read back through chartProperty. 16-bit and 32-bit ones are converted to those
// widths, so equal defaults are dropped by WriteProperty.
void Valmor_ChartCtl::UserControl_WriteProperties(PropertyBag& PropBag) const {
    for (const auto& p : persistedProps()) {
        QVariant value = chartProperty(p.name).value_or(QVariant());
        // The Long case goes through int as well, which holds any 32-bit value.
        if (p.type == Stored::Integer) value = QVariant::fromValue(static_cast<std::int16_t>(value.toInt()));
        else if (p.type == Stored::Long) value = QVariant::fromValue(static_cast<std::int32_t>(value.toInt()));
        PropBag.WriteProperty(p.name, value, p.defaultValue);
    }
}

}  // namespace qz
