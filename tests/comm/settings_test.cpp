// Port settings, their checks and errors, and the opening and closing of the port.

#include <gtest/gtest.h>

#include <chrono>

#include "fake_serial.h"
#include "recording_messages.h"
#include "stdcomm.h"

using testsupport::FakeSerialControl;
using testsupport::RecordingMessages;
using valmor::CommError;
using valmor::STDComm;

namespace {

// The fixture keeps a raw pointer to the fake while comm owns it through the unique_ptr, so tests
// can steer and inspect it. fake is declared first, so it is set before comm is built from it.
struct Fixture {
    FakeSerialControl* fake;
    STDComm comm;
    Fixture() : fake(new FakeSerialControl), comm(std::unique_ptr<platform::SerialControl>(fake)) {}
};

// Runs `f` and returns the error number it raised, 0 when none.
template <typename F>
int errorOf(F&& f, std::string* text = nullptr) {
    try {
        f();
    } catch (const CommError& e) {
        // The description is copied only when a pointer is given; most callers compare the number
        // alone.
        if (text) *text = e.description();
        return e.number();
    }
    return 0;
}

TEST(Defaults, AsCreated) {
    Fixture x;
    EXPECT_EQ(x.comm.Port(), "COM1");
    EXPECT_EQ(x.comm.BaudRate(), "9600");
    EXPECT_EQ(x.comm.DataBit(), "7");
    EXPECT_EQ(x.comm.Pality(), "EVEN");
    EXPECT_EQ(x.comm.StopBit(), "1");
    EXPECT_EQ(x.comm.Flow(), "NONE");
    EXPECT_EQ(x.comm.RThreshold(), 4);
    // With InputLen 0 on the fake, InputBuffer hands over everything received, as the Buffers test
    // relies on.
    EXPECT_EQ(x.fake->InputLen(), 0);
    EXPECT_EQ(x.comm.ModRTUspeed(), 0);
    EXPECT_EQ(x.comm.SelectProtocol(), 0);
    EXPECT_EQ(x.comm.Sendwait(), 0);
    EXPECT_FALSE(x.comm.EventsCheck());
    EXPECT_FALSE(x.comm.ComMsgCheck());
    // Each flag reads 0 when clear, so OR-ing them checks all four in one comparison.
    EXPECT_EQ(x.comm.Mewtcolflg() | x.comm.ModASCflg() | x.comm.ModRTUflg() | x.comm.BSuccessFlag(), 0);
}

// Accepted names run from COM1 to COM16 with no blank or leading zero, and com3 in lower case is
// accepted. Every refusal raises 30001 with the same text.
TEST(PortSetting, NamesAcceptedAndRejected) {
    struct { const char* name; int error; int number; } cases[] = {
        {"com3", 0, 3},       {"COM16", 0, 16},      {"COM1", 0, 1},
        {"COM0", 30001, 0},   {"COM17", 30001, 0},   {"COM 3", 30001, 0},
        {"COMX", 30001, 0},   {"COM01", 30001, 0},   {"", 30001, 0}};
    for (const auto& c : cases) {
        // A fresh fixture per case, because a refused name stays stored and would affect the next
        // case.
        Fixture x;
        std::string text;
        EXPECT_EQ(errorOf([&] { x.comm.setPort(c.name); }, &text), c.error) << c.name;
        if (c.error) {
            EXPECT_EQ(text, "Select one from COM1 to COM16.");
        } else {
            // The control receives the port number, and the name reads back in upper case: com3
            // becomes 3 and COM3.
            EXPECT_EQ(x.fake->CommPort(), c.number);
            EXPECT_EQ(x.comm.Port(), "COM" + std::to_string(c.number));
        }
    }
}

// With ComMsgCheck on, the component's own name check does not refuse COMX. The control refuses it
// instead, with its invalid-port error, and the port stays closed.
TEST(PortSetting, ComMsgCheckLeavesTheControlToRefusePortZero) {
    Fixture x;
    x.comm.setComMsgCheck(true);
    std::string text;
    EXPECT_EQ(errorOf([&] { x.comm.setPort("COMX"); }, &text), platform::ErrInvalidPort);
    EXPECT_FALSE(x.comm.PortOpen());
}

// Flow names must be in upper case. A refused name is still stored, so the next PortOpen fails
// with 30019 until a good name replaces it. The four good names map to handshaking codes 0 to 3
// and read back as given.
TEST(FlowSetting, CaseCountsAndTheTextStays) {
    Fixture x;
    std::string text;
    EXPECT_EQ(errorOf([&] { x.comm.setFlow("none"); }, &text), 30006);
    EXPECT_EQ(text, "Select one; None, Xon/Xoff, RTS/CTS, RTSXonXoff.");
    // The bad text stays stored, so the next opening fails.
    EXPECT_EQ(errorOf([&] { x.comm.PortOpen(); }), 30019);
    struct { const char* name; int code; } good[] = {{"NONE", 0}, {"XON/XOFF", 1}, {"RTS/CTS", 2}, {"BOTH", 3}};
    for (const auto& g : good) {
        x.comm.setFlow(g.name);
        EXPECT_EQ(x.fake->Handshaking(), g.code);
        EXPECT_EQ(x.comm.Flow(), g.name);
    }
}

// A protocol outside 0 to 3 falls back to 0 rather than to the nearest end: 7, -1 and 4 all give
// 0. The send wait is clamped into 0 to 100, so 250 gives 100 and -5 gives 0.
TEST(Clamps, ProtocolAndSendWait) {
    Fixture x;
    struct { std::int16_t set, protocol; } protocols[] = {{7, 0}, {-1, 0}, {3, 3}, {2, 2}, {4, 0}};
    for (auto p : protocols) {
        x.comm.setSelectProtocol(p.set);
        EXPECT_EQ(x.comm.SelectProtocol(), p.protocol) << p.set;
    }
    struct { std::int16_t set, wait; } waits[] = {{250, 100}, {-5, 0}, {50, 50}, {100, 100}, {0, 0}};
    for (auto w : waits) {
        x.comm.setSendwait(w.set);
        EXPECT_EQ(x.comm.Sendwait(), w.wait) << w.set;
    }
}

// Flags take variant-style values: a non-zero number is true, and strings like False and true
// convert whatever their case. Any other string raises a type mismatch and leaves the flag as it
// was. BSuccessFlag stores any true value as -1.
TEST(Flags, VariantConversion) {
    Fixture x;
    x.comm.setComMsgCheck(true);
    EXPECT_TRUE(x.comm.ComMsgCheck());
    x.comm.setComMsgCheck(0);
    EXPECT_FALSE(x.comm.ComMsgCheck());
    x.comm.setEventsCheck(-1);
    EXPECT_TRUE(x.comm.EventsCheck());
    x.comm.setEventsCheck("False");
    EXPECT_FALSE(x.comm.EventsCheck());
    x.comm.setEventsCheck("true");
    EXPECT_TRUE(x.comm.EventsCheck());
    EXPECT_EQ(errorOf([&] { x.comm.setEventsCheck("maybe"); }), platform::ErrTypeMismatch);
    EXPECT_TRUE(x.comm.EventsCheck());
    x.comm.setBSuccessFlag(5);
    EXPECT_EQ(x.comm.BSuccessFlag(), -1);
}

// Sizes are held as 16-bit values. 40000, -40000 and 32768 lie outside -32768 to 32767 and raise
// overflow, and the stored size keeps its earlier value.
TEST(BufferSizes, ReachTheControlAndOverflowPast16Bits) {
    Fixture x;
    x.comm.setInputBufSize(2048);
    x.comm.setOutputBufSize(256);
    x.comm.setRThreshold(1);
    EXPECT_EQ(x.comm.InputBufSize(), 2048);
    EXPECT_EQ(x.comm.OutputBufSize(), 256);
    EXPECT_EQ(x.comm.RThreshold(), 1);
    EXPECT_EQ(errorOf([&] { x.comm.setInputBufSize(40000); }), platform::ErrOverflow);
    EXPECT_EQ(errorOf([&] { x.comm.setOutputBufSize(-40000); }), platform::ErrOverflow);
    EXPECT_EQ(errorOf([&] { x.comm.setRThreshold(32768); }), platform::ErrOverflow);
    EXPECT_EQ(x.comm.InputBufSize(), 2048);
}

// Each bad setting is taken without complaint and only caught by PortOpen. Without ComMsgCheck it
// raises 30019 with the generic text; with ComMsgCheck, PortOpen returns false. Neither path shows
// a message box, and the control stays closed.
TEST(PortOpen, SettingChecksBecomeError30019OrFalse) {
    struct Case {
        const char* name;
        void (*set)(STDComm&);
    } cases[] = {
        {"speed with a blank", [](STDComm& c) { c.setBaudRate(" 9600"); }},
        {"speed 1200", [](STDComm& c) { c.setBaudRate("1200"); }},
        {"parity MARK", [](STDComm& c) { c.setPality("MARK"); }},
        {"data bits 6", [](STDComm& c) { c.setDataBit("6"); }},
        {"stop bits 1.5", [](STDComm& c) { c.setStopBit("1.5"); }},
    };
    for (const auto& c : cases) {
        // Records every message box shown during the case, so the final check can prove none
        // appeared.
        RecordingMessages messages;
        Fixture x;
        c.set(x.comm);
        std::string text;
        EXPECT_EQ(errorOf([&] { x.comm.PortOpen(); }, &text), 30019) << c.name;
        EXPECT_EQ(text, "An unknown error has occurred during communication connection.");
        EXPECT_FALSE(x.fake->PortOpen());
        x.comm.setComMsgCheck(true);
        bool result = true;
        EXPECT_EQ(errorOf([&] { result = x.comm.PortOpen(); }), 0) << c.name;
        EXPECT_FALSE(result);
        EXPECT_TRUE(messages.shown.empty());
    }
}

// The control receives one settings string: speed, parity initial in upper case, data bits and
// stop bits. Parity is accepted in any case. Opening also sets ModRTUspeed from the speed, 38 at
// 2400 down to 4 at 38400.
TEST(PortOpen, AcceptedSettingsReachTheControl) {
    struct { const char* rate; const char* parity; const char* bits; const char* stop; const char* settings; int rtu; } cases[] = {
        {"2400", "even", "7", "1", "2400,E,7,1", 38},
        {"4800", "None", "8", "2", "4800,N,8,2", 20},
        {"9600", "EVEN", "7", "1", "9600,E,7,1", 10},
        {"19200", "odd", "8", "1", "19200,O,8,1", 6},
        {"38400", "NONE", "8", "1", "38400,N,8,1", 4}};
    for (const auto& c : cases) {
        Fixture x;
        x.comm.setPort("COM4");
        x.comm.setBaudRate(c.rate);
        x.comm.setPality(c.parity);
        x.comm.setDataBit(c.bits);
        x.comm.setStopBit(c.stop);
        EXPECT_TRUE(x.comm.PortOpen());
        EXPECT_EQ(x.fake->Settings(), c.settings);
        EXPECT_EQ(x.fake->CommPort(), 4);
        EXPECT_EQ(x.comm.ModRTUspeed(), c.rtu);
    }
}

// With CTS low, PortOpen closes the port again and returns false, showing one OK-only message.
// With ComMsgCheck on the same failure is silent, so the count stays at 1.
TEST(PortOpen, CtsOffClosesWithOneMessageUnlessSuppressed) {
    RecordingMessages messages;
    Fixture x;
    x.fake->cts = false;
    EXPECT_FALSE(x.comm.PortOpen());
    EXPECT_FALSE(x.fake->PortOpen());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Communications port cannot be opend.");
    EXPECT_EQ(messages.shown[0].style & platform::MsgButtonsMask, platform::MsgOkOnly);
    x.comm.setComMsgCheck(true);
    EXPECT_FALSE(x.comm.PortOpen());
    EXPECT_EQ(messages.shown.size(), 1u);
}

// A control that fails to open is reported as 30019, or as false once ComMsgCheck is on.
TEST(PortOpen, ControlFailureBecomes30019) {
    Fixture x;
    x.fake->failOpen = true;
    EXPECT_EQ(errorOf([&] { x.comm.PortOpen(); }), 30019);
    x.comm.setComMsgCheck(true);
    EXPECT_FALSE(x.comm.PortOpen());
}

// Opening an already open port opens the control again (two opens counted), and it remains open.
TEST(PortOpen, ReopensAndStaysClosedWhenTheNameTurnedBad) {
    Fixture x;
    EXPECT_TRUE(x.comm.PortOpen());
    EXPECT_TRUE(x.comm.PortOpen());
    EXPECT_EQ(x.fake->opens, 2);
    EXPECT_TRUE(x.fake->PortOpen());

    // Without ComMsgCheck the bad name is refused on setting but stays stored.
    EXPECT_EQ(errorOf([&] { x.comm.setPort("COM99"); }), 30001);
    // The stored bad name makes the next PortOpen fail and closes the control that was open.
    EXPECT_EQ(errorOf([&] { x.comm.PortOpen(); }), 30019);
    EXPECT_FALSE(x.fake->PortOpen());

    // With ComMsgCheck the name goes straight to the open control; its refusal raises an error and
    // leaves the port closed.
    Fixture y;
    y.comm.setComMsgCheck(true);
    EXPECT_TRUE(y.comm.PortOpen());
    EXPECT_NE(errorOf([&] { y.comm.setPort("COMX"); }), 0);  // the open control refuses it
    EXPECT_FALSE(y.comm.PortOpen());
    EXPECT_FALSE(y.fake->PortOpen());
}

// On a closed port PortClose does nothing. On an open one it writes the last output buffer once
// more, then waits until the fake's unsentPolls has run down to 0 before closing.
TEST(PortClose, SendsTheLastFrameAgainAndWaitsForTheDrain) {
    Fixture x;
    x.comm.PortClose();  // closed: nothing happens
    EXPECT_TRUE(x.fake->outputs.empty());

    ASSERT_TRUE(x.comm.PortOpen());
    x.comm.setOutputBuffer("LAST");
    x.fake->unsentPolls = 3;
    x.comm.PortClose();
    ASSERT_EQ(x.fake->outputs.size(), 1u);
    EXPECT_EQ(x.fake->outputs[0], "LAST");
    EXPECT_EQ(x.fake->unsentPolls, 0);
    EXPECT_FALSE(x.fake->PortOpen());
}

// When output never drains, PortClose gives up after about two seconds and closes anyway. The
// upper bound only guards against a hang.
TEST(PortClose, OutputThatNeverDrainsIsGivenUpAfterTwoSeconds) {
    Fixture x;
    ASSERT_TRUE(x.comm.PortOpen());
    x.fake->unsentPolls = 1 << 30;
    auto start = std::chrono::steady_clock::now();
    x.comm.PortClose();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(x.fake->PortOpen());
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::seconds(10));
}

// RecvBufClear drops what was received and SendBufClear drops pending output. Input that arrives
// afterwards is read normally.
TEST(Buffers, ClearDiscardsReceivedAndUnsent) {
    Fixture x;
    ASSERT_TRUE(x.comm.PortOpen());
    x.fake->received = "abc";
    x.fake->unsentPolls = 5;
    x.comm.RecvBufClear();
    x.comm.SendBufClear();
    EXPECT_EQ(x.fake->received, "");
    EXPECT_EQ(x.fake->unsentPolls, 0);
    x.fake->received = "xyz";
    EXPECT_EQ(x.comm.InputBuffer(), "xyz");  // InputLen 0 takes all
}

}  // namespace
