#pragma once
// The serial control: one port, its line settings and its receive and send buffers, on a
// termios device (a real port or a pseudo-terminal). Property names follow the control the
// component was written against, so that the component reads as it always did.
//
// Port n is the device named by QZ510_COM<n>, else key COM<n> of section "Ports" in the
// settings store, else /dev/ttyS<n-1>.

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// Errors of the serial control.
enum SerialError : int {
    ErrInvalidPort = 8002,
    ErrPortAlreadyOpen = 8005,
    ErrHardwareUnavailable = 8010,
    ErrPortNotOpen = 8018,
};

std::string devicePathForPort(int n);

// SIGTERM ends every wait on the line at once (termination.h), save for a controller's writes
// that have begun: while a LineFinishing lives, the line waits and tries as it did before the
// signal, so that the controller gets the rest of its writes. Nothing else may hold one.
class LineFinishing {
public:
    LineFinishing();
    ~LineFinishing();
    LineFinishing(const LineFinishing&) = delete;
    LineFinishing& operator=(const LineFinishing&) = delete;
};

// Whether SIGTERM ends a wait on the line now: it has come, and no LineFinishing lives.
bool lineWaitsCut();

class SerialControl {
public:
    SerialControl();
    virtual ~SerialControl();
    SerialControl(const SerialControl&) = delete;
    SerialControl& operator=(const SerialControl&) = delete;

    virtual std::int16_t CommPort() const { return commPort_; }
    virtual void setCommPort(std::int16_t port);
    virtual std::string Settings() const { return settings_; }
    virtual void setSettings(const std::string& settings);
    virtual std::int16_t Handshaking() const { return handshaking_; }
    virtual void setHandshaking(std::int16_t code);
    virtual bool PortOpen() const { return fd_ >= 0; }
    virtual void setPortOpen(bool open);
    virtual bool CTSHolding() const;
    virtual std::int16_t InBufferCount();
    virtual void setInBufferCount(std::int16_t);  // any value discards what was received
    virtual std::int16_t OutBufferCount();
    virtual void setOutBufferCount(std::int16_t);  // any value discards what is unsent
    virtual std::int16_t InBufferSize() const { return inBufferSize_; }
    virtual void setInBufferSize(std::int16_t size) { inBufferSize_ = size; }
    virtual std::int16_t OutBufferSize() const { return outBufferSize_; }
    virtual void setOutBufferSize(std::int16_t size) { outBufferSize_ = size; }
    virtual std::int16_t InputLen() const { return inputLen_; }
    virtual void setInputLen(std::int16_t len) { inputLen_ = len; }
    virtual std::int16_t InputMode() const { return inputMode_; }
    virtual void setInputMode(std::int16_t mode) { inputMode_ = mode; }
    // Takes InputLen characters (0: all) out of the receive buffer; bytes as they came.
    virtual std::string Input();
    // Queues the bytes for sending and returns at once.
    virtual void Output(const std::string& data);
    virtual std::int16_t RThreshold() const { return rThreshold_; }
    virtual void setRThreshold(std::int16_t v) { rThreshold_ = v; }
    virtual std::int32_t CommID() const { return fd_; }

    // Blocks until received data waits or `ms` milliseconds passed; true when data waits.
    virtual bool waitForInput(int ms);
    // Lets `time` pass without waking for characters that arrive meanwhile, so that the rest
    // of a reply is read in one go afterwards.
    virtual void waitReceiving(std::chrono::microseconds time);
    // Blocks until the send buffer can take more or `ms` passed.
    virtual void waitForOutput(int ms);

protected:
    // CTS of the open device; a device without modem lines counts as CTS on.
    virtual bool modemCts() const;

private:
    void requireOpen() const;
    void applyLineSettings();
    void pump();      // moves what the device has received into rx_
    void flushTx();   // hands queued bytes to the device as far as it takes them

    int fd_ = -1;
    bool modemLines_ = false;  // a real port; a pseudo-terminal has none
    std::int16_t commPort_ = 1;
    std::string settings_ = "9600,N,8,1";
    std::int16_t handshaking_ = 0;
    std::int16_t inBufferSize_ = 1024;
    std::int16_t outBufferSize_ = 512;
    std::int16_t inputLen_ = 0;
    std::int16_t inputMode_ = 0;
    std::int16_t rThreshold_ = 0;
    std::string rx_;
    std::string tx_;
};

}  // namespace platform
