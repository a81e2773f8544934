#pragma once
// Printing of the window in front on one page, and the printers the operator chooses from.
// The printer services sit behind two small interfaces so that tests can use fakes; the real
// ones come from Qt's print support.

#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

class QPrinter;
class QTemporaryFile;
class QPainter;
class QWidget;

namespace qz {

// The platform's printer error: no printer, no print server, a page that cannot be started.
// The print command turns it into "No printer is presently connected."
class PrinterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The installed printers, in the order the system lists them.
class PrinterList {
public:
    virtual ~PrinterList() = default;
    virtual std::vector<QString> deviceNames() const = 0;
    // Empty when the system names no default.
    virtual QString defaultName() const = 0;
};

// The print server's queues.
class SystemPrinters : public PrinterList {
public:
    std::vector<QString> deviceNames() const override;
    QString defaultName() const override;
};

// The printer chosen for this run; never stored. An empty name is the system's default.
struct PrinterChoice {
    // Result of the selection dialog: -2 cancelled, -1 no such printer, else the position.
    int PrinterIndex = 0;
    QString current;
};

// The current printer's device name: the chosen one, else the default, else the first
// installed; empty when there is none at all.
QString currentPrinterName(const PrinterList& printers, const PrinterChoice& choice);

// A printer as the fitting uses it. Lengths are in the printer's own units (device dots).
class PrintDevice {
public:
    enum Orientation { Portrait = 1, Landscape = 2 };
    virtual ~PrintDevice() = default;
    virtual void setOrientation(Orientation orientation) = 0;
    // Size of the printable area for the orientation set.
    virtual QSize printableArea() const = 0;
    // Dots per inch, horizontal and vertical.
    virtual QPointF resolution() const = 0;
    // Draws onto the current page, its origin at the printable area's top-left corner.
    virtual void drawPicture(const QPixmap& picture, const QRect& target) = 0;
    // Ends the document and sends it to the printer.
    virtual void endDoc() = 0;
};

// A print queue through QPrinter and QPainter. The page is started at the first drawing, so
// that the orientation set before it holds; a printer that cannot start one is a PrinterError
// (never a fall-back to a file). Qt's print engine writes the document into a temporary file
// and endDoc hands it to the print server itself, as Qt's own sending reports success whether
// or not a job was made. A job the server does not make (a queue set to refuse jobs, a server
// gone since the printers were listed) is a PrinterError; a stopped queue takes the job and
// holds it, which is no error.
class QtPrintDevice : public PrintDevice {
public:
    explicit QtPrintDevice(const QString& deviceName, const QString& documentName = QString());
    ~QtPrintDevice() override;
    void setOrientation(Orientation orientation) override;
    QSize printableArea() const override;
    QPointF resolution() const override;
    void drawPicture(const QPixmap& picture, const QRect& target) override;
    void endDoc() override;

private:
    QString deviceName_;
    std::unique_ptr<QTemporaryFile> document_;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
};

// Draws the picture on the page as large as the printable area allows, undistorted, from
// its top-left corner: landscape for a wide picture, portrait for a tall or square one.
// A picture without width or height is a PrinterError (there is nothing to scale).
void PrintPictureFit(PrintDevice& printer, const QPixmap& picture);

// How the last capture was taken, for the record.
enum class CaptureSource { Screen, WindowRendering };

// A rectangle of a window as the screen shows it; with clientArea the rectangle is taken in
// the client area, otherwise in the whole window with its frame. Where the window system
// gives no picture of the screen (offscreen, or none at all) the window renders itself,
// without a frame.
QPixmap GrabWindowImage(QWidget* window, bool clientArea, int left, int top, int width, int height,
                        CaptureSource* source = nullptr);

// The active top-level window with its frame; fallbackWindow when none is active.
QPixmap GrabForegroundWindow(QWidget* fallbackWindow, CaptureSource* source = nullptr);

// The print command: captures the window in front into Picture2 and prints it on one page.
// A printer error shows message 57; any other failure ends silently. Nothing is printed on
// either.
void PrintForegroundWindow(PrintDevice& printer, QPixmap& Picture2, QWidget* fallbackWindow);

}  // namespace qz
