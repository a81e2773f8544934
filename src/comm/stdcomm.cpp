#include "stdcomm.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>

#include "clock.h"
#include "events.h"
#include "frames.h"
#include "messagebox.h"
#include "termination.h"

namespace valmor {

namespace {

constexpr char ETX = 0x03, ACK = 0x06, LF = 0x0A, CR = 0x0D, NAK = 0x15, ESC = 0x1B;
constexpr std::int32_t kLongestSendWait = 110;
constexpr std::int32_t kMewtocolQuiet = 200;
const char* const kCaption = "Valmorcomm";

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

[[noreturn]] void raiseComm(int number, int message) {
    throw CommError(number, commStrings().text(message));
}

// Length of a Modbus RTU reply by its function code.
std::size_t rtuReplyLength(std::uint8_t function) {
    switch (function) {
    case 0x03: return 7;
    case 0x06: return 8;
    default: return 5;
    }
}

}  // namespace

const platform::StringTable& commStrings() {
    static const platform::StringTable table(platform::readResource(":/comm/strings/en.tsv"),
                                             platform::readResource(":/comm/strings/ja.tsv"),
                                             platform::userLanguageIsJapanese());
    return table;
}

STDComm::STDComm(std::unique_ptr<platform::SerialControl> control, platform::MsClock* clock)
    : mcomm(control ? std::move(control) : std::make_unique<platform::SerialControl>()),
      clock_(clock ? clock : &platform::systemClock()) {
    mcomm->setInputLen(0);
    mcomm->setRThreshold(4);
}

STDComm::~STDComm() = default;

// ---- settings -------------------------------------------------------------------------

void STDComm::setOutputBufSize(std::int32_t v) {
    outputBufSize_ = v;
    mcomm->setOutBufferSize(platform::toInt16(v));
}

std::int32_t STDComm::OutputBufSize() {
    outputBufSize_ = mcomm->OutBufferSize();
    return outputBufSize_;
}

void STDComm::setInputBufSize(std::int32_t v) {
    inputBufSize_ = v;
    mcomm->setInBufferSize(platform::toInt16(v));
}

std::int32_t STDComm::InputBufSize() {
    inputBufSize_ = mcomm->InBufferSize();
    return inputBufSize_;
}

void STDComm::setFlow(const std::string& v) {
    flow_ = v;
    mcomm->setHandshaking(FlowCheck());
}

std::string STDComm::Flow() {
    flow_ = FlowName();
    return flow_;
}

void STDComm::setRThreshold(std::int32_t v) {
    rThreshold_ = v;
    mcomm->setRThreshold(platform::toInt16(v));
}

std::int32_t STDComm::RThreshold() {
    rThreshold_ = mcomm->RThreshold();
    return rThreshold_;
}

void STDComm::setPort(const std::string& v) {
    port_ = v;
    mcomm->setCommPort(PortNumber());
}

std::string STDComm::Port() {
    port_ = "COM" + std::to_string(mcomm->CommPort());
    return port_;
}

void STDComm::setSelectProtocol(std::int16_t vNewValue) {
    selectProtocol_ = (vNewValue > 3 || vNewValue < 0) ? 0 : vNewValue;
}

void STDComm::setSendwait(std::int16_t vNewValue) {
    sendwait_ = std::clamp<std::int16_t>(vNewValue, 0, 100);
}

std::int16_t STDComm::PortNumber() {
    std::string name = upper(port_);
    for (int n = 1; n <= 16; ++n)
        if (name == "COM" + std::to_string(n)) return static_cast<std::int16_t>(n);
    if (!comMsgCheck_) raiseComm(ErrPortName, 3);
    return 0;
}

std::string STDComm::BaudCheck() {
    static const struct { const char* rate; std::int16_t rtu; std::int32_t gap; } table[] = {
        {"2400", 38, 13}, {"4800", 20, 7}, {"9600", 10, 5}, {"19200", 6, 3}, {"38400", 4, 2}};
    for (const auto& row : table) {
        if (baudRate_ == row.rate) {
            modRTUspeed_ = row.rtu;
            byteGap_ = row.gap;
            return baudRate_;
        }
    }
    raiseComm(ErrBaudRate, 4);
}

std::string STDComm::PalityCheck() {
    std::string p = upper(pality_);
    if (p == "NONE") return "N";
    if (p == "EVEN") return "E";
    if (p == "ODD") return "O";
    raiseComm(ErrParity, 5);
}

std::string STDComm::DataBitCheck() {
    if (dataBit_ == "7" || dataBit_ == "8") return dataBit_;
    raiseComm(ErrDataBits, 6);
}

std::string STDComm::StopBitCheck() {
    if (stopBit_ == "1" || stopBit_ == "2") return stopBit_;
    raiseComm(ErrStopBits, 7);
}

std::int16_t STDComm::FlowCheck() {
    static const char* const names[] = {"NONE", "XON/XOFF", "RTS/CTS", "BOTH"};
    for (std::int16_t code = 0; code < 4; ++code)
        if (flow_ == names[code]) return code;
    raiseComm(ErrFlow, 8);
}

std::string STDComm::FlowName() {
    static const char* const names[] = {"NONE", "XON/XOFF", "RTS/CTS", "BOTH"};
    std::int16_t code = mcomm->Handshaking();
    return code >= 0 && code <= 3 ? names[code] : "";
}

// ---- port -----------------------------------------------------------------------------

bool STDComm::PortOpen() {
    unread_.clear();
    try {
        if (mcomm->PortOpen()) mcomm->setPortOpen(false);
        std::int16_t number = PortNumber();
        if (number == 0) return false;
        mcomm->setCommPort(number);
        std::string speed = BaudCheck();
        std::string parity = PalityCheck();
        std::string bits = DataBitCheck();
        std::string stop = StopBitCheck();
        std::int16_t handshake = FlowCheck();
        mcomm->setSettings(speed + "," + parity + "," + bits + "," + stop);
        const int charBits = 1 + std::stoi(bits) + (parity == "N" ? 0 : 1) + std::stoi(stop);
        charMicros_ = (charBits * 1000000 + std::stoi(speed) - 1) / std::stoi(speed);
        mcomm->setHandshaking(handshake);
        if (!mcomm->PortOpen()) mcomm->setPortOpen(true);
        if (mcomm->CTSHolding()) return true;
        if (!comMsgCheck_) platform::msgBox(commStrings().text(1), platform::MsgOkOnly, kCaption);
        mcomm->setPortOpen(false);
        return false;
    } catch (const std::exception&) {
        if (comMsgCheck_) return false;
        raiseComm(ErrOpenFailed, 2);
    }
}

void STDComm::PortClose() {
    unread_.clear();
    if (!mcomm->PortOpen()) return;
    if (mcomm->OutBufferCount() != 0) {
        mcomm->Output(outputBuffer_);
        // The drain is bounded: output held back by flow control must not hang the exit. After
        // SIGTERM it is not waited for at all: the close drops what is left.
        const std::int32_t giveUp = platform::addMs(clock_->now(), kCloseDrainMs);
        for (;;) {
            platform::processPendingEvents();
            if (mcomm->OutBufferCount() == 0) break;
            std::int32_t left = platform::msUntil(clock_->now(), giveUp);
            if (left <= 0 || platform::terminationAsked()) break;
            mcomm->waitForOutput(std::min<std::int32_t>(left, 10));
        }
    }
    mcomm->setPortOpen(false);
}

void STDComm::RecvBufClear() {
    unread_.clear();
    mcomm->setInBufferCount(0);
}

void STDComm::SendBufClear() { mcomm->setOutBufferCount(0); }

std::string STDComm::InputBuffer() {
    // Characters an exchange took but left unused come first, as the control would give them.
    const std::int16_t len = mcomm->InputLen();
    if (unread_.empty()) {
        inputBuffer_ = mcomm->Input();
    } else if (len <= 0) {
        inputBuffer_ = unread_ + mcomm->Input();
        unread_.clear();
    } else {
        inputBuffer_ = unread_.substr(0, static_cast<std::size_t>(len));
        unread_.erase(0, inputBuffer_.size());
    }
    return inputBuffer_;
}

std::string STDComm::takeArrived() {
    std::string arrived;
    arrived.swap(unread_);
    mcomm->setInputLen(0);
    arrived += mcomm->Input();
    mcomm->setInputLen(1);
    return arrived;
}

// ---- transaction ----------------------------------------------------------------------

std::string STDComm::MakeFrame(const std::string& StrAddr, const std::string& StrSubAddr,
                               const std::string& StrCmdType, const std::string& StrItem,
                               const std::string& StrData) {
    Frame f = buildFrame(selectProtocol_, StrAddr, StrSubAddr, StrCmdType, StrItem, StrData);
    mewtcolflg_ = platform::toVB(f.protocol == Protocol::Mewtocol);
    modASCflg_ = platform::toVB(f.protocol == Protocol::ModbusAscii);
    modRTUflg_ = platform::toVB(f.protocol == Protocol::ModbusRtu);
    if (f.protocol == Protocol::ModbusRtu) rtuBuffer_ = f.rtu;
    replyEcho_ = f.echo;
    refusalEcho_ = f.refusalEcho;
    return f.text;
}

std::string STDComm::RWcomm(const std::string& StrAddr, const std::string& StrSubAddr,
                            const std::string& StrCmdType, const std::string& StrItem,
                            const std::string& StrData, std::int16_t Inttry) {
    std::string result;
    // SIGTERM: no further try, unless the controller's writes are let finish.
    for (int tries = Inttry; tries >= 1 && !platform::lineWaitsCut(); --tries) {
        std::string frame = MakeFrame(StrAddr, StrSubAddr, StrCmdType, StrItem, StrData);
        lastCmdType_ = StrCmdType;
        lastItem_ = StrItem;
        result = SendRecv(frame);
        if (!result.empty() && result != std::string(1, ESC)) return result;
    }
    return result;
}

void STDComm::gapAfterReceive(std::int32_t cameAt) {
    sendReadyTime_ = platform::addMs(cameAt, sendwait_ != 0 ? sendwait_ : byteGap_);
}

void STDComm::eventPass() {
    if (!eventsCheck_) platform::processPendingEvents();
    else if (whileWaiting) whileWaiting();
}

void STDComm::sleepMs(std::int32_t ms) {
    if (ms > 0) clock_->sleepUntil(platform::addMs(clock_->now(), ms));
}

std::chrono::microseconds STDComm::lineTime(std::size_t chars) const {
    return std::chrono::microseconds(static_cast<std::int64_t>(chars) * charMicros_);
}

// A completed reply belongs to this request unless it is plainly another's, a late reply to a
// request before: it must repeat what a reply to this request repeats of it (Frame::echo; a
// refusal its refusal echo), and an own-protocol read reply must carry a data word. A write's
// acknowledgement is no exception: taking another item's would report a write that got no
// answer as done. A reply too short to hold its check field is kept: it fails the check at
// once instead of waiting out the time-out.
bool STDComm::isThisRequestsReply(const std::string& reply) const {
    if (replyEcho_.empty()) return true;
    const auto repeats = [&](const std::string& part) { return reply.compare(1, part.size(), part) == 0; };
    if (modASCflg_ || modRTUflg_) {
        // Hex digits, which a controller may repeat in either case: a request given in lower case
        // is echoed as it was sent (the echoes are kept in upper case).
        const auto repeatsHex = [&](const std::string& part) { return upper(reply.substr(1, part.size())) == part; };
        constexpr std::size_t kShortestChecked = 5;
        return reply.size() < kShortestChecked || repeatsHex(replyEcho_) || repeatsHex(refusalEcho_);
    }
    constexpr std::size_t kShortestChecked = 4;
    if (reply.size() < kShortestChecked) return true;
    if (reply[0] == NAK) return repeats(refusalEcho_);
    if (!repeats(replyEcho_)) return false;
    const bool read = lastCmdType_ == " " || lastCmdType_ == "\"";
    // ACK, the echo, one data word of 4, the check and ETX.
    return !read || reply.size() >= 1 + replyEcho_.size() + 4 + 3;
}

bool STDComm::verify(const std::string& reply, std::size_t rtuLength) const {
    const std::size_t L = reply.size();
    if (modRTUflg_) {
        std::uint16_t crc = crc16Modbus(rtuBuffer_.data(), rtuLength - 2);
        return rtuBuffer_[rtuLength - 2] == (crc & 0xFF) && rtuBuffer_[rtuLength - 1] == (crc >> 8);
    }
    // A reply too short to hold its check field is a check error, never read out of range.
    if (mewtcolflg_) return L >= 4 && BccCode(reply.substr(0, L - 3)) == reply.substr(L - 3, 2);
    if (modASCflg_) return L >= 5 && LrcCode(reply.substr(1, L - 5)) == reply.substr(L - 4, 2);
    return L >= 4 && SumCheckCode(reply.substr(1, L - 4)) == reply.substr(L - 3, 2);
}

std::string STDComm::SendRecv(const std::string& frame) {
    using platform::addMs;
    using platform::msUntil;
    using platform::reached;

    mcomm->setInputLen(1);
    const std::int32_t start = clock_->now();
    std::int32_t deadline = addMs(start, timeOut_);
    const bool rtu = modRTUflg_ != 0;
    if (rtu) {
        mcomm->setInputMode(1);
        sleepMs(modRTUspeed_);
    } else {
        mcomm->setInputMode(0);
    }
    outputBuffer_ = frame;
    if (rtu) {
        mcomm->Output(std::string(reinterpret_cast<const char*>(rtuBuffer_.data()), rtuBuffer_.size()));
        sleepMs(modRTUspeed_);
    } else {
        std::int32_t wait = std::min(msUntil(clock_->now(), sendReadyTime_), kLongestSendWait);
        sleepMs(wait);
        mcomm->Output(frame);
    }

    std::string reply;
    bool started = false;
    std::size_t rtuCount = 0;
    std::size_t rtuLength = 0;
    // A reply complete by its end mark; true when it is this request's, else it is dropped and
    // the wait goes on.
    auto ends = [&] {
        if (isThisRequestsReply(reply)) return true;
        reply.clear();
        started = false;
        return false;
    };
    // One received unit by the protocol's rules, come at `cameAt`; true when it completes the reply.
    auto receive = [&](char c, std::int32_t cameAt) {
        if (rtu) {
            const auto b = static_cast<std::uint8_t>(c);
            if (!started) {
                started = true;
                rtuBuffer_[0] = b;
                rtuCount = 1;
                return false;
            }
            rtuBuffer_[rtuCount++] = b;
            rtuLength = rtuReplyLength(rtuBuffer_[1]);
            if (rtuCount != rtuLength) return false;
            reply = ":";
            for (std::size_t i = 0; i + 2 < rtuLength; ++i) reply += hex2(rtuBuffer_[i]);
            reply += "\xFF\xFF";
            reply += CR;
            reply += LF;
            return ends();
        }
        if (mewtcolflg_) {
            if (c == '%') {
                reply = "%";
                started = true;
                return false;
            }
            reply += c;
            gapAfterReceive(cameAt);
            if (c != CR || !started) return false;
            // The quiet counts from the read, not from the stamp: a reply slower than the line
            // came after its stamp, and the quiet must never come out shorter.
            deadline = addMs(clock_->now(), kMewtocolQuiet);
            return true;
        }
        if (modASCflg_) {
            if (c == ':') {
                reply = ":";
                started = true;
                return false;
            }
            reply += c;
            gapAfterReceive(cameAt);
            return c == LF && started && reply.size() >= 2 && reply[reply.size() - 2] == CR && ends();
        }
        if (c == ACK || c == NAK) {
            reply.assign(1, c);
            started = true;
            return false;
        }
        reply += c;
        gapAfterReceive(cameAt);
        return c == ETX && started && ends();
    };
    // The fewest characters a begun reply still needs before the rules above could complete
    // it (its shortest complete form by what has come of it); 0 while none has begun.
    auto stillToCome = [&]() -> std::size_t {
        if (!started) return 0;
        std::size_t have = reply.size(), shortest;
        if (rtu) {
            have = rtuCount;
            shortest = rtuCount < 2 ? 5 : rtuReplyLength(rtuBuffer_[1]);
        } else if (mewtcolflg_) {
            // "%01$RD" with at least one word, else an acknowledged write or an error.
            shortest = lastCmdType_ == "RD" && have > 3 && reply[3] == '$' ? 13 : 9;
        } else if (modASCflg_) {
            // ":", address, function, then for a read its count and at least one word.
            const std::uint64_t function = have >= 5 ? leadingHexValue(reply.substr(3, 2)) : 0x80;
            shortest = function >= 0x80 ? 11 : function == 0x03 ? 15 : 17;
        } else {
            // A NAK carries the address and its code; an ACK echoes the request, a read's with
            // one data word.
            const bool read = lastCmdType_ == " " || lastCmdType_ == "\"";
            shortest = reply[0] == NAK ? 6 : read ? 15 : 11;
        }
        return have < shortest ? shortest - have : 1;
    };
    bool restWaited = false;
    std::int32_t restFrom = 0;   // when the sleep through the rest began
    std::int32_t restUntil = 0;  // when it was to end
    // What came during that sleep is read only at its end: the k-th character counts as come
    // when the line can have carried it, never later than the read. Anything else was read as
    // it came. A sleep that ended late cannot tell when its characters came (the controller may
    // have paused): they count as come at the read, so that the send wait never comes out short.
    auto cameAt = [&](std::size_t k, std::int32_t readAt) {
        if (!restWaited || msUntil(restUntil, readAt) > 1) return readAt;
        const auto carried = std::chrono::ceil<std::chrono::milliseconds>(lineTime(k)).count();
        const std::int32_t at = addMs(restFrom, static_cast<std::int32_t>(carried));
        return reached(readAt, at) ? at : readAt;
    };
    for (;;) {
        eventPass();
        // SIGTERM: the wait ends as without a reply.
        if (platform::lineWaitsCut()) return {};
        // Everything that has arrived is taken in one read and handled unit by unit; what
        // follows a completed reply is kept for the next reader.
        const std::string arrived = takeArrived();
        const std::int32_t now = clock_->now();
        bool complete = false;
        for (std::size_t i = 0; i < arrived.size() && !complete; ++i) {
            complete = receive(arrived[i], cameAt(i + 1, now));
            if (complete) unread_ = arrived.substr(i + 1);
        }
        if (complete) break;
        if (reached(now, deadline)) return {};
        const std::int32_t left = passesEvents() ? std::min(msUntil(now, deadline), 10) : msUntil(now, deadline);
        // Woken by the first character of a reply, the wait then sleeps through the time the
        // line needs for the rest and reads it in one go, instead of waking for each character.
        // A reply that stopped coming (nothing in that time) is waited for as it comes again.
        const std::size_t rest = stillToCome();
        restWaited = rest > 0 && !(restWaited && arrived.empty());
        if (restWaited) {
            restFrom = now;
            const auto sleep = std::min<std::chrono::microseconds>(std::chrono::milliseconds(left), lineTime(rest));
            restUntil = addMs(now, static_cast<std::int32_t>(std::chrono::ceil<std::chrono::milliseconds>(sleep).count()));
            mcomm->waitReceiving(sleep);
        } else {
            mcomm->waitForInput(left);
        }
    }

    if (mewtcolflg_ && lastItem_ == "0010000100") {
        // Quiet time: whatever follows the reply is read and dropped until 200 ms pass
        // without a character.
        for (;;) {
            eventPass();
            if (platform::lineWaitsCut()) break;
            if (!takeArrived().empty()) deadline = addMs(clock_->now(), kMewtocolQuiet);
            const std::int32_t now = clock_->now();
            if (reached(now, deadline)) break;
            mcomm->waitForInput(passesEvents() ? std::min(msUntil(now, deadline), 10) : msUntil(now, deadline));
        }
    }

    std::string result = verify(reply, rtuLength) ? reply : std::string(1, ESC);
    if (rtu) sleepMs(modRTUspeed_);
    return result;
}

// ---- reply data -----------------------------------------------------------------------

namespace {

enum class ReplyKind { Mewtocol, Modbus, Own };

// The data part of a reply, or false when the reply is too short to have one.
bool dataPart(const std::string& reply, ReplyKind& kind, std::string& data) {
    const std::size_t L = reply.size();
    std::size_t head = 8, tail = 3, shortest = 15;
    kind = ReplyKind::Own;
    if (!reply.empty() && reply[0] == '%') {
        kind = ReplyKind::Mewtocol;
        head = 6;
        shortest = 13;
    } else if (!reply.empty() && reply[0] == ':') {
        kind = ReplyKind::Modbus;
        head = 7;
        tail = 4;
    }
    if (L < shortest) return false;
    data = reply.substr(head, L - head - tail);
    return true;
}

std::size_t wordWidth(ReplyKind kind, const std::string& reply) {
    if (kind != ReplyKind::Own) return 4;
    switch (reply[3]) {
    case ' ': case '"': case '`': case 'a': case 'b': return 4;
    case '!': case '#': return 8;
    default: return 0;
    }
}

// MEWTOCOL-COM words carry their low byte first.
std::string swapHalves(const std::string& group) {
    std::string hi = group.size() > 2 ? group.substr(2, 2) : std::string();
    return hi + group.substr(0, std::min<std::size_t>(2, group.size()));
}

}  // namespace

std::string STDComm::GetNData(const std::string& StrRecv, std::int16_t n) const {
    if (n < 0) platform::raiseStd(platform::ErrInvalidCall);
    ReplyKind kind;
    std::string data;
    if (!dataPart(StrRecv, kind, data)) return {};
    if (n == 0) {
        if (kind != ReplyKind::Mewtocol) return data;
        std::string out;
        for (std::size_t i = 0; i < data.size(); i += 4) out += swapHalves(data.substr(i, 4));
        return out;
    }
    const std::size_t width = wordWidth(kind, StrRecv);
    if (width == 0 || data.size() < static_cast<std::size_t>(n) * width) return {};
    std::string word = data.substr((static_cast<std::size_t>(n) - 1) * width, width);
    return kind == ReplyKind::Mewtocol ? swapHalves(word) : word;
}

std::int16_t STDComm::isDataNum(const std::string& StrRecv) const {
    ReplyKind kind;
    std::string data;
    if (!dataPart(StrRecv, kind, data)) return 0;
    const std::size_t width = wordWidth(kind, StrRecv);
    if (width == 0 || data.size() % width != 0) return 0;
    return static_cast<std::int16_t>(data.size() / width);
}

}  // namespace valmor
