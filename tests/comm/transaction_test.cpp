// Transactions against a scripted peer on a pseudo-terminal: tries, time-out, checks,
// reception rules of each protocol and the pause before a send.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "frames.h"
#include "pty_peer.h"
#include "quiet_line.h"
#include "fake_serial.h"
#include "scripted_line.h"
#include "stdcomm.h"
#include "wait_until.h"

using testsupport::ownReply;
using testsupport::PtyPeer;
using valmor::STDComm;
using Answers = std::vector<PtyPeer::Answer>;
using namespace std::chrono_literals;

namespace {

// Start bytes of a positive and of a negative own-protocol reply.
constexpr char ACK = 0x06, NAK = 0x15;
// What RWcomm returns when complete replies failed their check on every try, as the cases below
// show.
const std::string kEsc = "\x1b";

// Runs the real serial control against a PtyPeer that plays the device on a pseudo-terminal and
// answers each request from a script.
class LineTest : public ::testing::Test {
protected:
    // Time-outs are long where a reply is expected: a pty now and then passes one on late.
    void open(PtyPeer::Framing framing, int protocol, int timeOutMs = 250) {
        // Pointing the variable at the peer's slave side makes the default port COM1 open the
        // pseudo-terminal.
        peer = std::make_unique<PtyPeer>(framing);
        setenv("QZ510_COM1", peer->slavePath().c_str(), 1);
        comm = std::make_unique<STDComm>();
        comm->setEventsCheck(true);
        comm->setSelectProtocol(static_cast<std::int16_t>(protocol));
        comm->setTimeOut(timeOutMs);
        ASSERT_TRUE(comm->PortOpen());
    }
    // Adapts a script keyed only by request index; the request text is ignored.
    void answerWith(std::function<Answers(int)> byIndex) {
        peer->setScript([byIndex](const std::string&, int index) { return byIndex(index); });
    }
    // Requests the peer has seen, once the line is quiet.
    size_t sent() {
        // Counted once the line has gone quiet, so a request still on its way is not missed.
        return testsupport::countWhenQuiet([&] { return peer->requests().size(); });
    }
    // The port is closed before the peer and its pseudo-terminal go. Unsetting the variable keeps
    // later tests' COM1 off this peer.
    void TearDown() override {
        if (comm) comm->PortClose();
        comm.reset();
        peer.reset();
        unsetenv("QZ510_COM1");
    }

    std::unique_ptr<PtyPeer> peer;
    std::unique_ptr<STDComm> comm;
};

// Channel 0's reply to a read of item 0080 holding 01F4.
const std::string kGood = ownReply(ACK, std::string("   0080") + "01F4");
// kGood's text with 00 as its check field, which the cases treat as a check failure.
const std::string kBadCheck = std::string(1, ACK) + "   008001F4" + "00" + "\x03";
// A MEWTOCOL-COM and a Modbus ASCII read reply of one word, with their check fields.
const std::string kMewGood = std::string("%01$RD34127856") + valmor::BccCode("%01$RD34127856") + "\r";
const std::string kAscGood = ":01030201F4" + valmor::LrcCode("01030201F4") + "\r\n";

// All cases share one open port, and the peer's request index keeps counting across them.
TEST_F(LineTest, TriesTimeOutAndChecks) {
    struct Case {
        const char* name;
        std::int16_t tries;
        std::vector<std::string> answers;  // answer per request; missing ones are silence
        size_t expectSent;
        std::string expect;
    } cases[] = {
        {"no tries sends nothing", 0, {kGood}, 0, ""},
        {"one try, silence", 1, {}, 1, ""},
        {"six tries, silence", 6, {}, 6, ""},
        {"bad check then good", 6, {kBadCheck, kGood}, 2, kGood},
        {"bad check every time", 3, {kBadCheck, kBadCheck, kBadCheck}, 3, kEsc},
        {"NAK ends the tries", 6, {ownReply(NAK, " 4")}, 1, ownReply(NAK, " 4")},
        {"partial reply counts as silence", 2, {kGood.substr(0, 8)}, 2, ""},
    };
    open(PtyPeer::Framing::Own, 0, 250);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `before` shifts the index so each case's answers line up with its own requests.
        auto before = peer->requests().size();
        auto answers = c.answers;
        answerWith([answers, before](int i) -> Answers {
            size_t k = static_cast<size_t>(i) - before;
            // Requests beyond the scripted answers get silence.
            if (k < answers.size()) return {{answers[k]}};
            return {};
        });
        // Drops anything left from the case before, so it cannot pass as this case's reply.
        comm->RecvBufClear();
        // A NAK is a valid answer and ends the tries at once. A partial reply times out like
        // silence. A complete reply with a bad check is retried, and if every try fails the check
        // the result is kEsc.
        EXPECT_EQ(comm->RWcomm(" ", " ", " ", "0080", "", c.tries), c.expect);
        EXPECT_EQ(sent() - before, c.expectSent);
    }
}

// Own-protocol reception: bytes before a start byte are dropped, and a second start discards what
// came before it. A reply must repeat the request's address and item and match its kind, read or
// write. A NAK only has to match the address. A reply too short to hold its check fails the check.
TEST_F(LineTest, OwnProtocolReceptionRules) {
    const std::string wrongItem = ownReply(ACK, std::string("   0081") + "0001");
    const std::string wrongAddr = ownReply(ACK, std::string("!  0080") + "0002");
    const std::string writeAck = ownReply(ACK, std::string("  P0001"));
    struct Case {
        const char* name;
        const char* cmd;
        std::string answer;
        std::string expect;
    } cases[] = {
        {"noise before the reply is dropped", " ", "A0" + kGood, kGood},
        {"another item's echo is dropped", " ", wrongItem, ""},
        {"another item's echo, then the right reply", " ", wrongItem + kGood, kGood},
        {"another address is dropped", " ", wrongAddr, ""},
        {"another address, then the right reply", " ", wrongAddr + kGood, kGood},
        {"a NAK from another address is dropped", " ", ownReply(NAK, "!5"), ""},
        {"a NAK needs no item echo", " ", ownReply(NAK, " 5"), ownReply(NAK, " 5")},
        {"a second start restarts the reply", " ", "\x06  " + kGood, kGood},
        // A late acknowledgement of the write before must not stand for this one's.
        {"a write's ACK of another item is dropped", "P", writeAck, ""},
        {"a write's ACK from another address is dropped", "P", ownReply(ACK, "! P0001"), ""},
        {"a reply too short for its check is a check error", "P", "\x06 \x03", kEsc},
        {"a bare ACK ETX is a check error at once", " ", "\x06\x03", kEsc},
        // A late reply to the request before must not stand for this one's.
        {"a write's ACK of the same item is no read reply", " ", ownReply(ACK, "  P0080"), ""},
        {"a write's ACK, then the read reply", " ", ownReply(ACK, "  P0080") + kGood, kGood},
        {"a read reply is no write's ACK", "P", kGood, ""},
        {"a read reply, then the write's ACK", "P", kGood + ownReply(ACK, "  P0080"), ownReply(ACK, "  P0080")},
        {"an acknowledged read without a data word is no answer", " ", ownReply(ACK, "   0080"), ""},
    };
    open(PtyPeer::Framing::Own, 0, 250);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = c.answer;
        // The same answer to every request, since each case makes one try.
        answerWith([answer](int) -> Answers { return {{answer}}; });
        comm->RecvBufClear();
        EXPECT_EQ(comm->RWcomm(" ", " ", c.cmd, "0080", "", 1), c.expect);
    }
}

// Modbus ASCII ends a reply only at CR LF. The first reply ends in a lone LF and times out. In the
// second, the characters before ':' are dropped.
TEST_F(LineTest, ModbusAsciiCompletesOnlyAtCrLf) {
    open(PtyPeer::Framing::ModbusAscii, 2, 250);
    const std::string body = "01030201F4";
    const std::string good = ":" + body + valmor::LrcCode(body) + "\r\n";
    answerWith([&](int i) -> Answers {
        if (i == 0) return {{":010302\n"}};  // a lone LF does not end the reply
        return {{"xx" + good}};
    });
    EXPECT_EQ(comm->RWcomm("01", "", "03", "00000001", "", 1), "");
    EXPECT_EQ(comm->RWcomm("01", "", "03", "00000001", "", 1), good);
    // Reading the returned reply gives the register value.
    EXPECT_EQ(comm->GetNData(good, 1), "01F4");
}

// Appends the CRC-16/MODBUS low byte first, the order Modbus RTU frames carry it in.
std::string withCrc(std::string b) {
    auto crc = valmor::crc16Modbus(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    b += static_cast<char>(crc & 0xFF);
    b += static_cast<char>(crc >> 8);
    return b;
}

// An RTU reply comes back in text form: ':', its bytes in hex, two 0xFF bytes, then CR LF. How
// much is read depends on the function code. A read of two registers is cut at 7 bytes and, like a
// bad CRC, gives kEsc.
TEST_F(LineTest, ModbusRtuReplyLengthsAndTextForm) {
    struct Case {
        const char* name;
        const char* cmd;
        std::string reply;
        std::string expect;
    } cases[] = {
        {"read one register", "03", withCrc(std::string("\x01\x03\x02\x01\xF4", 5)),
         ":01030201F4\xFF\xFF\r\n"},
        {"write one register", "06", withCrc(std::string("\x01\x06\x00\x01\x00\x03", 6)),
         ":010600010003\xFF\xFF\r\n"},
        {"exception reply", "03", withCrc(std::string("\x01\x83\x02", 3)), ":018302\xFF\xFF\r\n"},
        {"read of two registers is cut at 7 bytes", "03",
         withCrc(std::string("\x01\x03\x04\x00\x01\x00\x02", 7)), kEsc},
        {"bad CRC", "03", std::string("\x01\x03\x02\x01\xF4\x00\x00", 7), kEsc},
    };
    open(PtyPeer::Framing::ModbusRtu, 3, 250);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply = c.reply;
        answerWith([reply](int) -> Answers { return {{reply}}; });
        // Lets any characters still passing through the pty land before RecvBufClear drops them,
        // instead of being read as this case's reply.
        std::this_thread::sleep_for(20ms);
        comm->RecvBufClear();
        // Function 06 writes 0003 to register 0001; the other cases read one register from 0000.
        std::string data = std::string(c.cmd) == "06" ? "0003" : "";
        EXPECT_EQ(comm->RWcomm("01", "", c.cmd, std::string(c.cmd) == "06" ? "0001" : "00000001", data, 1), c.expect);
    }
    EXPECT_EQ(comm->GetNData(":01030201F4\xFF\xFF\r\n", 1), "01F4");
}

// For a MEWTOCOL-COM read of item 0010000100, the component keeps reading after the reply and
// drops what follows. Junk comes 50 ms later, then 200 ms of quiet, about 250 ms in all, checked
// as at least 240.
TEST_F(LineTest, MewtocolReplyAndQuietTime) {
    open(PtyPeer::Framing::Mewtocol, 1, 300);
    const std::string body = "%01$RD34127856";
    const std::string good = body + valmor::BccCode(body) + "\r";
    // The peer sends the reply, then junk 50 ms later.
    answerWith([&](int) -> Answers { return {{good}, {"junk", 50}}; });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(comm->RWcomm("01", "", "RD", "0010000100", "", 1), good);
    // The trailing characters were read and dropped, 200 ms after the last of them.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 240ms);
    EXPECT_EQ(comm->InputBuffer(), "");
    EXPECT_EQ(comm->GetNData(good, 1), "1234");

    // Any other item is checked at once: what follows its reply stays unread.
    EXPECT_EQ(comm->RWcomm("01", "", "RD", "0010000200", "", 1), good);
    std::string rest;
    // Reads until the four junk characters have all come through.
    EXPECT_TRUE(testsupport::takeInputUntil(*comm, rest, [&] { return rest.size() >= 4; }));
    EXPECT_EQ(rest, "junk");
}

// Built by hand like open(), so the speed can be set to 2400 before the port opens.
TEST_F(LineTest, ModbusRtuSilentIntervals) {
    // At 2400 baud the line stays silent 38 ms before a request and after a reply.
    peer = std::make_unique<PtyPeer>(PtyPeer::Framing::ModbusRtu);
    setenv("QZ510_COM1", peer->slavePath().c_str(), 1);
    comm = std::make_unique<STDComm>();
    comm->setEventsCheck(true);
    comm->setSelectProtocol(3);
    comm->setTimeOut(300);
    comm->setBaudRate("2400");
    ASSERT_TRUE(comm->PortOpen());
    const std::string reply = withCrc(std::string("\x01\x03\x02\x01\xF4", 5));
    // Answered after the silence that follows the request, so that the one after the reply shows.
    answerWith([reply](int) -> Answers { return {{reply, 60}}; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(comm->RWcomm("01", "", "03", "00000001", "", 1), ":01030201F4\xFF\xFF\r\n");
    const auto end = std::chrono::steady_clock::now();
    ASSERT_EQ(sent(), 1u);
    // The request leaves at least 37 ms after RWcomm starts, and RWcomm returns at least 37 ms
    // after the last answer byte.
    EXPECT_GE(peer->requests()[0].at - start, 37ms);
    EXPECT_GE(end - peer->lastAnswerAt(), 37ms);
}

// Each case first exchanges once to mark when the peer answered. It then checks that the next
// request left no sooner than the wait after that answer; send wait 0 still gives about 4 ms.
TEST_F(LineTest, PauseBeforeTheNextSendAfterAReply) {
    // The longest wait, 100 ms, stays under the cap of 110.
    struct { std::int16_t sendwait; std::chrono::milliseconds atLeast; } cases[] = {{0, 4ms}, {20, 19ms}, {100, 99ms}};
    open(PtyPeer::Framing::Own, 0, 250);
    answerWith([](int) -> Answers { return {{kGood}}; });
    for (const auto& c : cases) {
        comm->setSendwait(c.sendwait);
        ASSERT_EQ(comm->RWcomm(" ", " ", " ", "0080", "", 1), kGood);
        // Taken before the second exchange, because lastAnswerAt moves on with the next answer.
        auto answered = peer->lastAnswerAt();
        auto before = peer->requests().size();
        ASSERT_EQ(comm->RWcomm(" ", " ", " ", "0080", "", 1), kGood);
        auto req = peer->requests();
        ASSERT_GT(req.size(), before);
        EXPECT_GE(req[before].at - answered, c.atLeast) << "send wait " << c.sendwait;
    }
}

// Once the port is closed, RWcomm throws a CommError instead of returning empty, and no request
// reaches the peer.
TEST_F(LineTest, ClosedPortRaisesFromTheTransaction) {
    open(PtyPeer::Framing::Own, 0);
    comm->PortClose();
    EXPECT_THROW(comm->RWcomm(" ", " ", " ", "0080", "", 6), valmor::CommError);
    EXPECT_EQ(sent(), 0u);
}

// A line that hands over the reply in the pieces given, one piece per wait of the component.
class SplitLine : public testsupport::FakeSerialControl {
public:
    // Reply pieces handed out one per waitForInput call.
    std::vector<std::string> pieces;
    std::size_t next = 0;
    void Output(const std::string& data) override {
        FakeSerialControl::Output(data);
        // Each send restarts the pieces, so a second try would replay the reply from its first
        // piece.
        next = 0;
    }
    // Each wait delivers one more piece and reports input present whenever anything is buffered,
    // so the reply arrives in steps.
    bool waitForInput(int) override {
        if (next < pieces.size()) received += pieces[next++];
        return !received.empty();
    }
};

// The result of one exchange and what stayed on the line after it, compared as a pair.
struct Exchanged {
    std::string result;
    std::string rest;  // what the next reader gets afterwards
    bool operator==(const Exchanged&) const = default;
};

// Runs one single-try exchange over a SplitLine. comm owns the line while the raw pointer stays
// for feeding it. The pieces are set only after PortOpen.
Exchanged exchangeInPieces(int protocol, const std::string& addr, const std::string& cmd, const std::string& item,
                           std::vector<std::string> pieces) {
    auto* line = new SplitLine;
    STDComm comm{std::unique_ptr<platform::SerialControl>(line)};
    comm.setEventsCheck(true);
    comm.setSelectProtocol(static_cast<std::int16_t>(protocol));
    comm.setTimeOut(500);
    comm.setPort("COM1");
    EXPECT_TRUE(comm.PortOpen());
    line->pieces = std::move(pieces);
    Exchanged out;
    out.result = comm.RWcomm(addr, " ", cmd, item, "", 1);
    while (line->next < line->pieces.size()) line->received += line->pieces[line->next++];
    // Drains InputBuffer until it comes back empty, collecting everything the exchange left
    // unread.
    for (std::string more; !(more = comm.InputBuffer()).empty();) out.rest += more;
    return out;
}

// Each line is split every possible way: chunks of every size from 1 to n-1, and every single cut
// into two. Each split must give the result and leftover of the one-piece run, so parsing cannot
// depend on how reads divide the reply.
TEST(SplitReply, ParsedTheSameAsOneReadWhole) {
    const std::string& mewGood = kMewGood;
    const std::string& ascGood = kAscGood;
    const std::string rtu = withCrc(std::string("\x01\x03\x02\x01\xF4", 5));
    struct Case {
        const char* name;
        int protocol;
        const char* addr;
        const char* cmd;
        const char* item;
        std::string line;  // everything the peer sends
        Exchanged expect;
    } cases[] = {
        {"own reply", 0, " ", " ", "0080", kGood, {kGood, ""}},
        {"noise, reply, the start of another", 0, " ", " ", "0080", "A0" + kGood + "\x06 ", {kGood, "\x06 "}},
        {"another item's echo first", 0, " ", " ", "0080", ownReply(ACK, "   00810001") + kGood, {kGood, ""}},
        {"a write's late ACK first", 0, " ", " ", "0080", ownReply(ACK, "  P0080") + kGood, {kGood, ""}},
        {"a second start", 0, " ", " ", "0080", "\x06  " + kGood, {kGood, ""}},
        {"bad check", 0, " ", " ", "0080", kBadCheck, {kEsc, ""}},
        {"MEWTOCOL-COM with what follows", 1, "01", "RD", "0010000200", mewGood + "junk", {mewGood, "junk"}},
        {"Modbus ASCII after a lone LF", 2, "01", "03", "00000001", ":0103\n" + ascGood, {ascGood, ""}},
        {"Modbus RTU", 3, "01", "03", "00000001", rtu, {":01030201F4\xFF\xFF\r\n", ""}},
        {"Modbus ASCII write, another register's echo first", 2, "01", "06", "0001",
         ":010600040000F5\r\n:010600010000F8\r\n", {":010600010000F8\r\n", ""}},
        {"Modbus RTU write, another register's echo first", 3, "01", "06", "0001",
         withCrc(std::string("\x01\x06\x00\x04\x00\x00", 6)) + withCrc(std::string("\x01\x06\x00\x01\x00\x00", 6)),
         {":010600010000\xFF\xFF\r\n", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The one-piece run is the reference, and it must match the expected values too.
        const Exchanged whole = exchangeInPieces(c.protocol, c.addr, c.cmd, c.item, {c.line});
        EXPECT_EQ(whole.result, c.expect.result);
        EXPECT_EQ(whole.rest, c.expect.rest);
        const std::size_t n = c.line.size();
        for (std::size_t size = 1; size < n; ++size) {
            std::vector<std::string> pieces;
            for (std::size_t at = 0; at < n; at += size) pieces.push_back(c.line.substr(at, size));
            EXPECT_TRUE(exchangeInPieces(c.protocol, c.addr, c.cmd, c.item, pieces) == whole) << "pieces of " << size;
        }
        for (std::size_t cut = 1; cut < n; ++cut)
            EXPECT_TRUE(exchangeInPieces(c.protocol, c.addr, c.cmd, c.item, {c.line.substr(0, cut), c.line.substr(cut)}) ==
                        whole)
                << "cut at " << cut;
    }
}

// The component on a scripted line whose clock the test drives, the port open at 7E1 (9600
// unless said otherwise).
struct OnTheClock {
    // Declared first, because both the line and comm are built with the clock.
    testsupport::FakeClock clock;
    // comm takes ownership below; the raw pointer stays for scripting the line and reading its
    // record.
    testsupport::ScriptedLine* line = new testsupport::ScriptedLine(clock);
    STDComm comm{std::unique_ptr<platform::SerialControl>(line), &clock};

    explicit OnTheClock(int protocol, const char* baud = "9600") {
        comm.setEventsCheck(true);
        comm.setSelectProtocol(static_cast<std::int16_t>(protocol));
        comm.setTimeOut(500);
        comm.setPort("COM1");
        comm.setBaudRate(baud);
        EXPECT_TRUE(comm.PortOpen());
    }
};

// After a reply the next send waits from the last received character: the send wait, or when it is
// 0 the byte gap, 5 ms at 9600. Time already gone by is subtracted, and the wait is capped at 110.
// A negative idle puts the clock before the last reply: at -104 the wait is 104 + 5 = 109, at -105
// it is 110, and past that the cap holds.
TEST(SendWait, CountsFromTheLastReceivedCharacterAndNeverPasses110) {
    struct Case {
        const char* name;
        std::int16_t sendwait;
        std::int32_t idle;  // between the reply and the next exchange
        std::int32_t expect;
    } cases[] = {
        {"no send wait: the byte gap at 9600", 0, 0, 5},
        {"send wait 20", 20, 0, 20},
        {"send wait 100, the largest", 100, 0, 100},
        {"time gone by counts", 100, 30, 70},
        {"ready time passed", 20, 50, 0},
        // A counter that came round (about 49.7 days without an exchange) to just before the
        // last reply finds the ready time ahead of it.
        {"ready 109 ms ahead", 0, -104, 109},
        {"ready 110 ms ahead", 0, -105, 110},
        {"ready 111 ms ahead", 0, -106, 110},
        {"ready 1 s ahead", 0, -995, 110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnTheClock x(0);
        x.comm.setSendwait(c.sendwait);
        // Two replies, each arriving 3 ms after its request.
        x.line->replies = {{{3, kGood}}, {{3, kGood}}};
        ASSERT_EQ(x.comm.RWcomm(" ", " ", " ", "0080", "", 1), kGood);
        // Moves the clock `idle` ms past the moment the last reply character was taken; a negative
        // idle moves it earlier.
        x.clock.t = platform::addMs(x.line->lastTakenAt, c.idle);
        const std::int32_t start = x.clock.t;
        ASSERT_EQ(x.comm.RWcomm(" ", " ", " ", "0080", "", 1), kGood);
        ASSERT_EQ(x.line->sentAt.size(), 2u);
        // Time from the start of the second exchange to its send.
        EXPECT_EQ(platform::msUntil(start, x.line->sentAt[1]), c.expect);
    }
}

// One character at 9600 with 7 data bits, even parity and one stop bit (10 bits).
constexpr std::int32_t kCharMicros = 1042;
// A reply that comes no faster than the line carries it is taken within the clock's step
// (a millisecond) after its last character.
constexpr std::int32_t kTakenWithin = 1;

// Each reply is paced as the line would carry it, starting 14 ms after the send. The component
// must take it within a millisecond of its last character, by the reply's own end rule and not a
// time-out. Replies shorter than a read reply, such as a NAK or a write's ACK, must end without
// waiting for more. onePass cases allow at most 2 wake-ups and 3 reads.
TEST(ReplyOnTheClock, TakenWholeSoonAfterItsLastCharacter) {
    using testsupport::paced;
    using Reply = testsupport::ScriptedLine::Reply;
    const std::string& mewGood = kMewGood;
    const std::string mewError = std::string("%01!42") + valmor::BccCode("%01!42") + "\r";
    const std::string& ascGood = kAscGood;
    const std::string ascError = ":018302" + valmor::LrcCode("018302") + "\r\n";
    const std::string writeAck = ownReply(ACK, "  P0001");
    const std::string nak = ownReply(NAK, " 4");
    struct Case {
        const char* name;
        int protocol;
        const char* addr;
        const char* cmd;
        const char* item;
        const char* data;
        Reply reply;
        std::string expect;
        bool onePass;  // woken by the first character, then once for the rest
    } cases[] = {
        {"read reply", 0, " ", " ", "0080", "", paced(kGood, 14, kCharMicros), kGood, true},
        {"NAK, shorter than a read reply", 0, " ", " ", "0080", "", paced(nak, 14, kCharMicros), nak, true},
        {"a write's ACK, shorter than a read reply", 0, " ", "P", "0001", "0003", paced(writeAck, 14, kCharMicros),
         writeAck, true},
        {"noise first", 0, " ", " ", "0080", "", paced("A0" + kGood, 14, kCharMicros), kGood, false},
        {"slower than the line", 0, " ", " ", "0080", "", paced(kGood, 14, 5000), kGood, false},
        {"in bursts", 0, " ", " ", "0080", "",
         {{14, kGood.substr(0, 2)}, {30, kGood.substr(2, 9)}, {60, kGood.substr(11)}}, kGood, false},
        {"MEWTOCOL-COM read", 1, "01", "RD", "0010000200", "", paced(mewGood, 14, kCharMicros), mewGood, false},
        {"MEWTOCOL-COM error", 1, "01", "RD", "0010000200", "", paced(mewError, 14, kCharMicros), mewError, false},
        {"Modbus ASCII read", 2, "01", "03", "00000001", "", paced(ascGood, 14, kCharMicros), ascGood, false},
        {"Modbus ASCII exception", 2, "01", "03", "00000001", "", paced(ascError, 14, kCharMicros), ascError, false},
        {"Modbus RTU read", 3, "01", "03", "00000001", "", paced(withCrc(std::string("\x01\x03\x02\x01\xF4", 5)), 14, kCharMicros),
         ":01030201F4\xFF\xFF\r\n", false},
        {"Modbus RTU write", 3, "01", "06", "0001", "0003",
         paced(withCrc(std::string("\x01\x06\x00\x01\x00\x03", 6)), 14, kCharMicros), ":010600010003\xFF\xFF\r\n", false},
        {"Modbus RTU exception", 3, "01", "03", "00000001", "", paced(withCrc(std::string("\x01\x83\x02", 3)), 14, kCharMicros),
         ":018302\xFF\xFF\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnTheClock x(c.protocol);
        x.line->replies = {c.reply};
        EXPECT_EQ(x.comm.RWcomm(c.addr, " ", c.cmd, c.item, c.data, 1), c.expect);
        ASSERT_EQ(x.line->sentAt.size(), 1u);
        // When the reply's last character arrived, counted from the send.
        const std::int32_t complete = platform::addMs(x.line->sentAt[0], c.reply.back().afterMs);
        EXPECT_LE(platform::msUntil(complete, x.line->lastTakenAt), kTakenWithin);
        if (c.onePass) {
            EXPECT_LE(x.line->wakeUps, 2);
            EXPECT_LE(x.line->reads, 3);
        }
    }
}

// A late reply to an earlier request, then this request's own: whatever repeats another item,
// register, command or address is dropped, in every protocol whose replies repeat them. Where
// the reply repeats nothing to tell (MEWTOCOL-COM, Modbus reads), it is taken as it comes.
TEST(ReplyOnTheClock, AReplyIsTakenOnlyWhenItRepeatsItsRequest) {
    // Builders for a reply in each protocol's form with its check field; rtuText is the text form
    // RWcomm returns for an RTU reply.
    const auto asc = [](const std::string& body) { return ":" + body + valmor::LrcCode(body) + "\r\n"; };
    const auto rtuText = [](const std::string& hex) { return ":" + hex + "\xFF\xFF\r\n"; };
    const auto mew = [](const std::string& body) { return body + valmor::BccCode(body) + "\r"; };
    struct Case {
        const char* name;
        int protocol;
        const char* addr;
        const char* cmd;
        const char* item;
        const char* data;
        std::vector<std::string> line;  // what arrives, one after another
        std::string expect;
    } cases[] = {
        {"own write: another item's ACK", 0, " ", "P", "0001", "00AA", {ownReply(ACK, "  P0004")}, ""},
        {"own write: another item's ACK, then its own", 0, " ", "P", "0001", "00AA",
         {ownReply(ACK, "  P0004"), ownReply(ACK, "  P0001")}, ownReply(ACK, "  P0001")},
        {"own write: a read reply of its item", 0, " ", "P", "0001", "00AA", {ownReply(ACK, "   000100AA")}, ""},
        {"own write: its item's ACK from another address", 0, " ", "P", "0001", "00AA", {ownReply(ACK, "! P0001")}, ""},
        {"own write: a refusal from its address", 0, " ", "P", "0001", "00AA", {ownReply(NAK, " 5")}, ownReply(NAK, " 5")},
        {"own request q: a write's ACK", 0, " ", "q", "0000", "0000", {ownReply(ACK, "  P0000"), ownReply(ACK, "  q0000")},
         ownReply(ACK, "  q0000")},
        {"own read a: another item's reply", 0, " ", "a", "FBB0", "", {ownReply(ACK, "  aFBAC0600")}, ""},
        {"Modbus ASCII write: another register's echo, then its own", 2, "01", "06", "0001", "00AA",
         {asc("0106000400AA"), asc("0106000100AA")}, asc("0106000100AA")},
        {"Modbus ASCII write: another register's echo", 2, "01", "06", "0001", "00AA", {asc("0106000400AA")}, ""},
        {"Modbus ASCII write: a read reply", 2, "01", "06", "0001", "00AA", {asc("01030200AA")}, ""},
        {"Modbus ASCII write: its echo from another station", 2, "01", "06", "0001", "00AA", {asc("0206000100AA")}, ""},
        {"Modbus ASCII write: its exception", 2, "01", "06", "0001", "00AA", {asc("018602")}, asc("018602")},
        {"Modbus ASCII write: another write's exception", 2, "01", "06", "0001", "00AA", {asc("019002")}, ""},
        {"Modbus ASCII write several: another start's echo, then its own", 2, "01", "10", "00010002", "00AA00BB",
         {asc("011000040002"), asc("011000010002")}, asc("011000010002")},
        {"Modbus ASCII write, lower-case address: its echo", 2, "0a", "06", "000b", "00AA", {asc("0A06000B00AA")},
         asc("0A06000B00AA")},
        {"Modbus ASCII write in lower-case hex: its echo as sent", 2, "0a", "06", "000b", "00aa",
         {asc("0a06000b00aa")}, asc("0a06000b00aa")},
        {"Modbus ASCII write several in lower-case hex: its echo as sent", 2, "0a", "10", "000b0002", "00aa00bb",
         {asc("0a10000b0002")}, asc("0a10000b0002")},
        {"Modbus ASCII write in lower-case hex: its exception as sent", 2, "0a", "06", "000b", "00aa", {asc("0a8602")},
         asc("0a8602")},
        {"Modbus ASCII write in lower-case hex: another register's echo", 2, "0a", "06", "000b", "00aa",
         {asc("0a06000c00aa")}, ""},
        {"Modbus ASCII read: any read reply", 2, "01", "03", "00000001", "", {asc("01030201F4")}, asc("01030201F4")},
        {"Modbus RTU write: another register's echo, then its own", 3, "01", "06", "0001", "00AA",
         {withCrc(std::string("\x01\x06\x00\x04\x00\xAA", 6)), withCrc(std::string("\x01\x06\x00\x01\x00\xAA", 6))},
         rtuText("0106000100AA")},
        {"Modbus RTU write: a read reply", 3, "01", "06", "0001", "00AA", {withCrc(std::string("\x01\x03\x02\x00\xAA", 5))}, ""},
        {"Modbus RTU write: its exception", 3, "01", "06", "0001", "00AA", {withCrc(std::string("\x01\x86\x02", 3))},
         rtuText("018602")},
        {"MEWTOCOL-COM write: repeats no item", 1, "01", "WD", "0001000100", "AA00", {mew("%01$WD")}, mew("%01$WD")},
    };
    // Hex fields are matched without regard to case: a request with 0a and 000b accepts an echo in
    // upper case, and one sent in lower case accepts its echo as sent. A Modbus exception must
    // carry the request's function with the high bit set (86 for 06); 90 belongs to function 10
    // and is dropped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnTheClock x(c.protocol);
        testsupport::ScriptedLine::Reply arrivals;
        // The first reply starts 10 ms after the send, and each later one 20 ms after the last
        // character of the one before.
        std::int32_t at = 10;
        for (const auto& text : c.line) {
            for (auto& a : testsupport::paced(text, at, kCharMicros)) arrivals.push_back(a);
            at = arrivals.back().afterMs + 20;
        }
        x.line->replies = {arrivals};
        // Replies that do not repeat the request are dropped. With nothing valid after them, the
        // single try ends in an empty result at the time-out.
        EXPECT_EQ(x.comm.RWcomm(c.addr, " ", c.cmd, c.item, c.data, 1), c.expect);
    }
}

// For every cut point, the rest of kGood comes 40 ms after the first part. The component must wait
// it out and still take the whole reply within a millisecond of its last character.
TEST(ReplyOnTheClock, RestArrivingLateAfterAnyCut) {
    const std::size_t n = kGood.size();
    for (std::size_t cut = 1; cut < n; ++cut) {
        SCOPED_TRACE(cut);
        OnTheClock x(0);
        auto reply = testsupport::paced(kGood.substr(0, cut), 14, kCharMicros);
        for (auto& a : testsupport::paced(kGood.substr(cut), reply.back().afterMs + 40, kCharMicros)) reply.push_back(a);
        x.line->replies = {reply};
        EXPECT_EQ(x.comm.RWcomm(" ", " ", " ", "0080", "", 1), kGood);
        const std::int32_t complete = platform::addMs(x.line->sentAt[0], reply.back().afterMs);
        EXPECT_LE(platform::msUntil(complete, x.line->lastTakenAt), kTakenWithin);
    }
}

// With silence, or a reply that stops after 8 characters, RWcomm returns empty exactly at the 500
// ms time-out. It wakes at most once, or up to four times while the part arrives, instead of
// polling meanwhile.
TEST(ReplyOnTheClock, SilenceAndAStoppedReplyEndAtTheDeadlineWithoutWakingMeanwhile) {
    struct Case {
        const char* name;
        testsupport::ScriptedLine::Reply reply;
        int wakeUps;  // at most
    } cases[] = {
        {"silence", {}, 1},
        {"a reply that stops half-way", testsupport::paced(kGood.substr(0, 8), 14, kCharMicros), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnTheClock x(0);
        x.line->replies = {c.reply};
        const std::int32_t start = x.clock.t;
        EXPECT_EQ(x.comm.RWcomm(" ", " ", " ", "0080", "", 1), "");
        EXPECT_EQ(platform::msUntil(start, x.clock.t), 500);
        EXPECT_LE(x.line->wakeUps, c.wakeUps);
    }
}

// After a reply that stopped part-way, the component reads what came during its sleep through
// the rest of the reply only when that sleep ends; the retry must still wait from when the last
// character came, not from when it was read. At 2400 baud the sleep is long enough to show.
TEST(SendWait, AfterAStoppedReplyCountsFromWhenItsLastCharacterCame) {
    using testsupport::paced;
    using Reply = testsupport::ScriptedLine::Reply;
    // Ten bits at 2400 baud take 4166.7 µs, rounded to 4167. kByteGap2400 is the wait after the
    // last character when the send wait is 0.
    constexpr std::int32_t kCharMicros2400 = 4167, kByteGap2400 = 13;
    constexpr std::int32_t kTimeOut = 200;
    // A reply's first character 40 ms before the time-out, the rest at the line's pace.
    const auto stopping = [](const std::string& text) { return paced(text, kTimeOut - 40, kCharMicros2400); };
    const Reply ownPart = stopping(kGood.substr(0, 8));
    const Reply nakPart = stopping(ownReply(NAK, " 4").substr(0, 3));
    // Noise from 100 ms, then an ACK 40 ms before the time-out that never finishes.
    Reply strayAck = paced("z9", 100, kCharMicros2400);
    for (const auto& a : stopping("\x06Q7")) strayAck.push_back(a);
    const Reply mewPart = stopping("%01");
    const Reply ascPart = stopping(":01");
    // Faster than the line could carry it: reckoned by its pace it would come after the read.
    const Reply burst = {{kTimeOut - 10, "\x06"}, {kTimeOut - 9, "  0080"}};
    // The ACK's sleep brings nothing; the next character, read as it comes, counts as it is read.
    const Reply afterPause = {{kTimeOut - 100, "\x06"}, {kTimeOut - 30, "Q"}};
    struct Case {
        const char* name;
        int protocol;
        const char* addr;
        const char* cmd;
        const char* item;
        Reply stopped;
        std::int32_t lastAt;  // when the last character counts as come, from the first send
        std::string good;     // the retry's reply
    } cases[] = {
        {"a partial own reply", 0, " ", " ", "0080", ownPart, ownPart.back().afterMs, kGood},
        {"a NAK", 0, " ", " ", "0080", nakPart, nakPart.back().afterMs, kGood},
        {"a stray ACK in noise", 0, " ", " ", "0080", strayAck, strayAck.back().afterMs, kGood},
        {"a % for MEWTOCOL-COM", 1, "01", "RD", "0010000200", mewPart, mewPart.back().afterMs, kMewGood},
        {"a : for Modbus ASCII", 2, "01", "03", "00000001", ascPart, ascPart.back().afterMs, kAscGood},
        {"a burst, read at the time-out", 0, " ", " ", "0080", burst, kTimeOut, kGood},
        {"noise after a pause", 0, " ", " ", "0080", afterPause, afterPause.back().afterMs, kGood},
    };
    // Two tries: the first gets the stopped reply and times out at 200 ms. The second must wait
    // for the time-out and also for the ready time counted from when the stopped reply's last
    // character came.
    for (const auto& c : cases) {
        for (std::int16_t sendwait : {0, 20, 100}) {
            SCOPED_TRACE(std::string(c.name) + ", send wait " + std::to_string(sendwait));
            OnTheClock x(c.protocol, "2400");
            x.comm.setTimeOut(kTimeOut);
            x.comm.setSendwait(sendwait);
            // The retry's good reply begins 5 ms after the second send.
            x.line->replies = {c.stopped, paced(c.good, 5, kCharMicros2400)};
            EXPECT_EQ(x.comm.RWcomm(c.addr, " ", c.cmd, c.item, "", 2), c.good);
            ASSERT_EQ(x.line->sentAt.size(), 2u);
            // Ready time is the last character plus the send wait, or plus the byte gap when the
            // send wait is 0. For the burst with send wait 20: 200 + 20 = 220 ms after the first
            // send.
            const std::int32_t ready = c.lastAt + (sendwait != 0 ? sendwait : kByteGap2400);
            EXPECT_EQ(platform::msUntil(x.line->sentAt[0], x.line->sentAt[1]), std::max(kTimeOut, ready));
        }
    }
}

// A reply slower than the line (a pause inside it), read by a sleep that ended late: the read
// cannot tell when its characters came, so the next send waits from the read, never less than
// the send wait after the real last character.
TEST(SendWait, AfterAPausedReplyReadLateNeverComesShort) {
    using testsupport::paced;
    constexpr std::int32_t kCharMicros2400 = 4167;
    for (std::int32_t late : {0, 1, 2, 10}) {
        for (std::int32_t pause : {0, 6}) {
            SCOPED_TRACE("late " + std::to_string(late) + " ms, pause " + std::to_string(pause) + " ms");
            OnTheClock x(0, "2400");
            x.comm.setSendwait(20);
            x.line->lateWakeUpMs = late;
            auto reply = paced(kGood.substr(0, 5), 14, kCharMicros2400);
            for (auto& a : paced(kGood.substr(5), reply.back().afterMs + 4 + pause, kCharMicros2400)) reply.push_back(a);
            // The first exchange gets the paused reply and the second a paced one; the gap between
            // their sends is what is checked.
            x.line->replies = {reply, paced(kGood, 5, kCharMicros2400)};
            EXPECT_EQ(x.comm.RWcomm(" ", " ", " ", "0080", "", 1), kGood);
            EXPECT_EQ(x.comm.RWcomm(" ", " ", " ", "0080", "", 1), kGood);
            ASSERT_EQ(x.line->sentAt.size(), 2u);
            const std::int32_t lastCame = platform::addMs(x.line->sentAt[0], reply.back().afterMs);
            // However late the read, the second send comes at least the 20 ms send wait after the
            // real last character.
            EXPECT_GE(platform::msUntil(lastCame, x.line->sentAt[1]), 20);
            // A sleep that ends on time still counts from the arrival, within a character time.
            if (late == 0) {
                // Twenty plus one character time at 2400 baud (4.2 ms), rounded up to 5.
                EXPECT_LE(platform::msUntil(lastCame, x.line->sentAt[1]), 20 + 5);
            }
        }
    }
}

// A port mapped to a path that does not exist fails to open: PortOpen throws a CommError, or
// returns false with ComMsgCheck on.
TEST(PortOnDevice, MissingDeviceFailsToOpen) {
    setenv("QZ510_COM2", "/nonexistent/tty", 1);
    STDComm comm;
    comm.setPort("COM2");
    EXPECT_THROW(comm.PortOpen(), valmor::CommError);
    comm.setComMsgCheck(true);
    EXPECT_FALSE(comm.PortOpen());
    // Cleared so no later test opens COM2 through the missing path.
    unsetenv("QZ510_COM2");
}

}  // namespace
