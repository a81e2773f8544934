#include "printing.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QTemporaryFile>
#include <QWidget>
#include <cmath>

#include <cups/cups.h>
#include <dlfcn.h>

#include "messagebox.h"
#include "program_strings.h"

namespace qz {

namespace {

// The print server's client library, loaded when a job is first sent: linked in, it and the
// libraries it needs would sit in the program's memory for its whole run.
struct CupsClient {
    decltype(&cupsAddOption) addOption = nullptr;
    decltype(&cupsFreeOptions) freeOptions = nullptr;
    decltype(&cupsPrintFile2) printFile2 = nullptr;
    decltype(&cupsLastErrorString) lastErrorString = nullptr;
    bool loaded() const { return addOption && freeOptions && printFile2 && lastErrorString; }
};

const CupsClient& cupsClient() {
    static const CupsClient client = [] {
        CupsClient c;
        void* lib = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return c;
        c.addOption = reinterpret_cast<decltype(c.addOption)>(dlsym(lib, "cupsAddOption"));
        c.freeOptions = reinterpret_cast<decltype(c.freeOptions)>(dlsym(lib, "cupsFreeOptions"));
        c.printFile2 = reinterpret_cast<decltype(c.printFile2)>(dlsym(lib, "cupsPrintFile2"));
        c.lastErrorString = reinterpret_cast<decltype(c.lastErrorString)>(dlsym(lib, "cupsLastErrorString"));
        return c;
    }();
    return client;
}

}  // namespace

std::vector<QString> SystemPrinters::deviceNames() const {
    const QStringList names = QPrinterInfo::availablePrinterNames();
    return {names.begin(), names.end()};
}

QString SystemPrinters::defaultName() const { return QPrinterInfo::defaultPrinterName(); }

QString currentPrinterName(const PrinterList& printers, const PrinterChoice& choice) {
    if (!choice.current.isEmpty()) return choice.current;
    QString name = printers.defaultName();
    if (name.isEmpty()) {
        const std::vector<QString> names = printers.deviceNames();
        if (!names.empty()) name = names.front();
    }
    return name;
}

QtPrintDevice::QtPrintDevice(const QString& deviceName, const QString& documentName)
    : deviceName_(deviceName), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    if (!deviceName_.isEmpty()) printer_->setPrinterName(deviceName_);
    if (!documentName.isEmpty()) printer_->setDocName(documentName);
}

QtPrintDevice::~QtPrintDevice() {
    // A page left open by a failure is thrown away, not sent.
    if (painter_ && painter_->isActive()) {
        printer_->abort();
        painter_->end();
    }
}

void QtPrintDevice::setOrientation(Orientation orientation) {
    printer_->setPageOrientation(orientation == Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

QSize QtPrintDevice::printableArea() const { return printer_->pageRect(QPrinter::DevicePixel).toRect().size(); }

QPointF QtPrintDevice::resolution() const { return QPointF(printer_->logicalDpiX(), printer_->logicalDpiY()); }

void QtPrintDevice::drawPicture(const QPixmap& picture, const QRect& target) {
    if (!painter_) {
        // Only an installed printer of exactly this name: for another Qt would take the
        // default printer (the print server also matches names regardless of case), and
        // without any it would quietly write a PDF file.
        if (deviceName_.isEmpty() || !QPrinterInfo::availablePrinterNames().contains(deviceName_) ||
            printer_->outputFormat() != QPrinter::NativeFormat || !printer_->isValid())
            throw PrinterError("no such printer");
        // The printer's engine writes the document it would send into this file (a name
        // without ".pdf" keeps the engine, and so the printer's page layout and colours).
        document_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/qz510-print-XXXXXX");
        if (!document_->open()) throw PrinterError("no temporary file for the document");
        document_->close();
        printer_->setOutputFileName(document_->fileName());
        painter_ = std::make_unique<QPainter>();
        if (!painter_->begin(printer_.get())) throw PrinterError("cannot start a page");
        painter_->setRenderHint(QPainter::SmoothPixmapTransform);
    }
    painter_->drawPixmap(target, picture);
}

void QtPrintDevice::endDoc() {
    if (!painter_ || !painter_->isActive()) return;
    if (!painter_->end()) throw PrinterError("the document was not made");

    // As Qt's engine sends its document: the page size by name, one side, and a landscape
    // page marked as such so that the server turns it onto the sheet.
    const QPageLayout layout = printer_->pageLayout();
    const CupsClient& cups = cupsClient();
    if (!cups.loaded()) {
        document_.reset();
        throw PrinterError("no print server client library");
    }
    cups_option_t* options = nullptr;
    int count = cups.addOption("media", layout.pageSize().key().toUtf8().constData(), 0, &options);
    count = cups.addOption("sides", "one-sided", count, &options);
    if (layout.orientation() == QPageLayout::Landscape) count = cups.addOption("landscape", "", count, &options);
    // The server knows the queue by its name without an instance.
    const QByteArray queue = deviceName_.section(QLatin1Char('/'), 0, 0).toUtf8();
    const int job = cups.printFile2(CUPS_HTTP_DEFAULT, queue.constData(),
                                   QFile::encodeName(document_->fileName()).constData(),
                                   printer_->docName().toUtf8().constData(), count, options);
    cups.freeOptions(count, options);
    document_.reset();
    // No job number: the server made no job, or cancelled it when the document did not arrive.
    if (job <= 0) throw PrinterError(cups.lastErrorString());
}

void PrintPictureFit(PrintDevice& printer, const QPixmap& picture) {
    if (picture.width() <= 0 || picture.height() <= 0) throw PrinterError("empty picture");
    printer.setOrientation(picture.height() >= picture.width() ? PrintDevice::Portrait : PrintDevice::Landscape);

    // Sizes in 0.01 mm: the picture at the screen's 96 dots per inch, the area at the printer's.
    constexpr double kHimetricPerInch = 2540.0;
    const double r = (picture.width() * kHimetricPerInch / 96.0) / (picture.height() * kHimetricPerInch / 96.0);
    const QSize area = printer.printableArea();
    const QPointF dpi = printer.resolution();
    if (area.width() <= 0 || area.height() <= 0 || dpi.x() <= 0 || dpi.y() <= 0)
        throw PrinterError("no printable area");
    const double W = area.width() * kHimetricPerInch / dpi.x();
    const double H = area.height() * kHimetricPerInch / dpi.y();
    const double p = W / H;

    double w, h;
    if (r >= p) {
        w = W;
        h = W / r;
    } else {
        h = H;
        w = H * r;
    }
    const int wUnits = static_cast<int>(std::lround(w * dpi.x() / kHimetricPerInch));
    const int hUnits = static_cast<int>(std::lround(h * dpi.y() / kHimetricPerInch));
    printer.drawPicture(picture, QRect(0, 0, wUnits, hUnits));
}

namespace {

// Platforms whose screen grab shows nothing of the windows.
bool screenGrabUsable() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

// The picture carries no palette: a true-colour screen has none to keep with it.
QPixmap GrabWindowImage(QWidget* window, bool clientArea, int left, int top, int width, int height,
                        CaptureSource* source) {
    const QPoint clientOrigin = window->mapToGlobal(QPoint(0, 0));
    const QPoint origin = clientArea ? clientOrigin : window->frameGeometry().topLeft();
    const QRect wanted(origin + QPoint(left, top), QSize(width, height));

    if (screenGrabUsable() && window->isVisible() && !window->isMinimized()) {
        // A menu that closed over the window a moment ago stays on the screen until the
        // window paints that part again: paint it now, so that the screen shows the window.
        window->repaint();
        if (QScreen* screen = window->screen()) {
            const QPoint s = wanted.topLeft() - screen->geometry().topLeft();
            QPixmap shot = screen->grabWindow(0, s.x(), s.y(), wanted.width(), wanted.height());
            if (!shot.isNull()) {
                if (source) *source = CaptureSource::Screen;
                return shot;
            }
        }
    }
    // The window's own rendering has no frame: the part of the rectangle inside the client area.
    if (source) *source = CaptureSource::WindowRendering;
    const QRect own = wanted.translated(-clientOrigin).intersected(window->rect());
    if (own.isEmpty()) return QPixmap();
    return window->grab(own);
}

QPixmap GrabForegroundWindow(QWidget* fallbackWindow, CaptureSource* source) {
    QWidget* window = QApplication::activeWindow();
    if (!window) window = fallbackWindow;
    if (!window) return QPixmap();
    const QRect frame = window->frameGeometry();
    return GrabWindowImage(window, false, 0, 0, frame.width(), frame.height(), source);
}

void PrintForegroundWindow(PrintDevice& printer, QPixmap& Picture2, QWidget* fallbackWindow) {
    try {
        Picture2 = GrabForegroundWindow(fallbackWindow);
        PrintPictureFit(printer, Picture2);
        printer.endDoc();
    } catch (const PrinterError&) {
        platform::msgBox(platform::ResText(57), platform::MsgOkOnly, std::string());
    } catch (const std::exception&) {
        // Any other failure ends the command; nothing is printed.
    }
}

}  // namespace qz
