#pragma once
// A line on a clock of the test's own: the replies to the requests arrive at scripted times,
// and every wait of the component moves that clock instead of sleeping. The line counts the
// component's wake-ups (waits) and reads.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "clock.h"
#include "fake_serial.h"

namespace testsupport {

class FakeClock : public platform::MsClock {
public:
    std::int32_t t = 0;
    std::int32_t now() override { return t; }
    void sleepUntil(std::int32_t mark) override {
        if (platform::msUntil(t, mark) > 0) t = mark;
    }
};

class ScriptedLine : public FakeSerialControl {
public:
    struct Arrival {
        std::int32_t afterMs;  // counted from the request's send
        std::string bytes;
    };
    using Reply = std::vector<Arrival>;

    explicit ScriptedLine(FakeClock& clock) : clock_(clock) {}

    std::deque<Reply> replies;  // one for each request in turn; none left: silence
    std::vector<std::int32_t> sentAt;
    std::int32_t lastTakenAt = 0;  // when a read last took something
    std::int32_t lateWakeUpMs = 0;  // how much later than asked a sleep through a reply ends (a busy machine)
    int wakeUps = 0;
    int reads = 0;

    void Output(const std::string& data) override {
        FakeSerialControl::Output(data);
        sentAt.push_back(clock_.t);
        if (replies.empty()) return;
        for (const auto& a : replies.front()) inFlight_.push_back({platform::addMs(clock_.t, a.afterMs), a.bytes});
        replies.pop_front();
        std::stable_sort(inFlight_.begin(), inFlight_.end(), [&](const Timed& a, const Timed& b) {
            return platform::msUntil(clock_.t, a.at) < platform::msUntil(clock_.t, b.at);
        });
    }
    std::string Input() override {
        ++reads;
        arrive();
        std::string taken = FakeSerialControl::Input();
        if (!taken.empty()) lastTakenAt = clock_.t;
        return taken;
    }
    bool waitForInput(int ms) override {
        ++wakeUps;
        arrive();
        if (received.empty() && ms > 0) {
            std::int32_t until = platform::addMs(clock_.t, ms);
            if (!inFlight_.empty() && platform::msUntil(inFlight_.front().at, until) > 0) until = inFlight_.front().at;
            clock_.sleepUntil(until);
            arrive();
        }
        return !received.empty();
    }
    void waitReceiving(std::chrono::microseconds time) override {
        ++wakeUps;
        // The clock counts whole milliseconds: a wait of part of one lasts the whole one.
        const auto asked = static_cast<std::int32_t>(std::chrono::ceil<std::chrono::milliseconds>(time).count());
        clock_.sleepUntil(platform::addMs(clock_.t, asked + lateWakeUpMs));
        arrive();
    }

private:
    struct Timed {
        std::int32_t at;
        std::string bytes;
    };
    void arrive() {
        while (!inFlight_.empty() && platform::reached(clock_.t, inFlight_.front().at)) {
            received += inFlight_.front().bytes;
            inFlight_.erase(inFlight_.begin());
        }
    }

    FakeClock& clock_;
    std::vector<Timed> inFlight_;
};

// `text` arriving at the pace of a line that carries one character in `charMicros`, its first
// character complete `startMs` after the request.
inline ScriptedLine::Reply paced(const std::string& text, std::int32_t startMs, std::int32_t charMicros) {
    ScriptedLine::Reply out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto us = static_cast<std::int64_t>(i) * charMicros;
        out.push_back({startMs + static_cast<std::int32_t>((us + 999) / 1000), text.substr(i, 1)});
    }
    return out;
}

}  // namespace testsupport
