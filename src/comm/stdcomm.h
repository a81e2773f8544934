#pragma once
// STDComm: the communication object. It owns one serial port, keeps and checks its settings,
// and carries out request/response transactions in four protocols: the controllers' own
// protocol (0), MEWTOCOL-COM (1), Modbus ASCII (2) and Modbus RTU (3).
//
// The public members stand in their interface slot order. Errors are raised as
// platform::RuntimeError (CommError) carrying the number and the component's text.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "clock.h"
#include "runtime_error.h"
#include "serial_control.h"
#include "string_table.h"
#include "variant.h"

namespace valmor {

using platform::VBBool;
using CommError = platform::RuntimeError;

enum CommErrorNumber : int {
    ErrPortName = 30001,
    ErrBaudRate = 30002,
    ErrParity = 30003,
    ErrDataBits = 30004,
    ErrStopBits = 30005,
    ErrFlow = 30006,
    ErrOpenFailed = 30019,
};

// The component's own texts (ids 1..8), in the user's language.
const platform::StringTable& commStrings();

class STDComm {
public:
    // The serial control is the object's own; a test may hand in one of its own making, and a
    // clock of its own (not owned; it outlives the object) to drive the waits itself.
    explicit STDComm(std::unique_ptr<platform::SerialControl> control = nullptr,
                     platform::MsClock* clock = nullptr);
    ~STDComm();
    STDComm(const STDComm&) = delete;
    STDComm& operator=(const STDComm&) = delete;

    // 1..5: public variables
    VBBool Mewtcolflg() const { return mewtcolflg_; }
    void setMewtcolflg(VBBool v) { mewtcolflg_ = norm(v); }
    VBBool ModASCflg() const { return modASCflg_; }
    void setModASCflg(VBBool v) { modASCflg_ = norm(v); }
    VBBool ModRTUflg() const { return modRTUflg_; }
    void setModRTUflg(VBBool v) { modRTUflg_ = norm(v); }
    std::int16_t ModRTUspeed() const { return modRTUspeed_; }
    void setModRTUspeed(std::int16_t v) { modRTUspeed_ = v; }
    VBBool BSuccessFlag() const { return bSuccessFlag_; }
    void setBSuccessFlag(VBBool v) { bSuccessFlag_ = norm(v); }
    // 6
    std::string RWcomm(const std::string& StrAddr, const std::string& StrSubAddr,
                       const std::string& StrCmdType, const std::string& StrItem,
                       const std::string& StrData, std::int16_t Inttry);
    // 7..9
    void RecvBufClear();
    void SendBufClear();
    void PortClose();
    // 10..12
    void setOutputBuffer(const std::string& vData) { outputBuffer_ = vData; }
    std::string OutputBuffer() const { return outputBuffer_; }
    std::string InputBuffer();
    void setRecvError(const std::string& v) { recvError_ = v; }
    std::string RecvError() const { return recvError_; }
    // 13: set only
    void setTimeOut(std::int32_t ms) { timeOut_ = ms; }
    // 14..21
    void setOutputBufSize(std::int32_t v);
    std::int32_t OutputBufSize();
    void setInputBufSize(std::int32_t v);
    std::int32_t InputBufSize();
    void setFlow(const std::string& v);
    std::string Flow();
    void setStopBit(const std::string& v) { stopBit_ = v; }
    std::string StopBit() const { return stopBit_; }
    void setPality(const std::string& v) { pality_ = v; }
    std::string Pality() const { return pality_; }
    void setDataBit(const std::string& v) { dataBit_ = v; }
    std::string DataBit() const { return dataBit_; }
    void setBaudRate(const std::string& v) { baudRate_ = v; }
    std::string BaudRate() const { return baudRate_; }
    void setRThreshold(std::int32_t v);
    std::int32_t RThreshold();
    // 22..24
    std::int32_t CommID() const { return mcomm->CommID(); }
    bool PortOpen();
    void setPort(const std::string& v);
    std::string Port();
    // 25..26
    std::string GetNData(const std::string& StrRecv, std::int16_t n) const;
    std::int16_t isDataNum(const std::string& StrRecv) const;
    // 27..30
    bool EventsCheck() const { return eventsCheck_; }
    void setEventsCheck(const platform::Variant& v) { eventsCheck_ = v.toBool(); }
    bool ComMsgCheck() const { return comMsgCheck_; }
    void setComMsgCheck(const platform::Variant& v) { comMsgCheck_ = v.toBool(); }
    std::int16_t SelectProtocol() const { return selectProtocol_; }
    void setSelectProtocol(std::int16_t vNewValue);
    std::int16_t Sendwait() const { return sendwait_; }
    void setSendwait(std::int16_t vNewValue);

    // Events of the interface; declared for callers, never raised.
    std::function<void(VBBool& BOperation)> Checked;
    std::function<void(platform::Variant& ComEvent)> OnComm;
    // Run while a transaction waits on the line, at least every 10 ms, in place of the window
    // events when events are checked: what the caller lets run meanwhile, unset for nothing.
    std::function<void()> whileWaiting;

    // Bound of PortClose's wait for the output to drain.
    static constexpr int kCloseDrainMs = 2000;

private:
    static VBBool norm(VBBool v) { return v ? platform::VB_TRUE : platform::VB_FALSE; }

    std::string MakeFrame(const std::string& StrAddr, const std::string& StrSubAddr,
                          const std::string& StrCmdType, const std::string& StrItem,
                          const std::string& StrData);
    std::string SendRecv(const std::string& frame);
    bool verify(const std::string& reply, std::size_t rtuLength) const;
    bool isThisRequestsReply(const std::string& reply) const;
    // Everything received so far, in one read of the control.
    std::string takeArrived();
    std::int16_t PortNumber();
    std::string BaudCheck();
    std::string PalityCheck();
    std::string DataBitCheck();
    std::string StopBitCheck();
    std::int16_t FlowCheck();
    std::string FlowName();
    // Starts the wait before the next send at `cameAt`, when the last character came.
    void gapAfterReceive(std::int32_t cameAt);
    void sleepMs(std::int32_t ms);
    // What runs between the slices of a wait on the line, and whether anything does.
    void eventPass();
    bool passesEvents() const { return !eventsCheck_ || whileWaiting; }
    // Time the line takes to carry `chars` characters.
    std::chrono::microseconds lineTime(std::size_t chars) const;

    VBBool mewtcolflg_ = platform::VB_FALSE;
    VBBool modASCflg_ = platform::VB_FALSE;
    VBBool modRTUflg_ = platform::VB_FALSE;
    std::int16_t modRTUspeed_ = 0;
    VBBool bSuccessFlag_ = platform::VB_FALSE;
    std::string port_ = "COM1";
    std::string baudRate_ = "9600";
    std::string dataBit_ = "7";
    std::string pality_ = "EVEN";
    std::string stopBit_ = "1";
    std::string flow_ = "NONE";
    std::int32_t inputBufSize_ = 1024;
    std::int32_t outputBufSize_ = 512;
    std::int32_t timeOut_ = 100;
    std::int32_t rThreshold_ = 4;
    bool eventsCheck_ = false;
    bool comMsgCheck_ = false;
    std::int16_t selectProtocol_ = 0;
    std::int16_t sendwait_ = 0;
    std::string outputBuffer_;
    std::string inputBuffer_;
    std::string recvError_;
    std::string unread_;  // received after a completed reply, not read by anyone yet
    std::int32_t byteGap_ = 0;
    std::int32_t charMicros_ = (10 * 1000000 + 9599) / 9600;  // one character at the open line's settings
    std::int32_t sendReadyTime_ = 0;
    std::string lastCmdType_;
    std::string lastItem_;
    std::string replyEcho_;    // of the last frame made (Frame::echo)
    std::string refusalEcho_;
    std::array<std::uint8_t, 8> rtuBuffer_{};
    std::unique_ptr<platform::SerialControl> mcomm;
    platform::MsClock* clock_;
};

}  // namespace valmor
