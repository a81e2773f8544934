#pragma once
// The simulator's controllers behind a line on the test's clock: each request is answered as
// the simulator's own server answers it, one after another, characters at the line's pace,
// after the reply pause and any late fault's delay, and never before the reply to the request
// before has gone out. So a late reply still comes while the link has gone on to other
// requests, at the same moment of every run, however busy the machine.

#include <algorithm>
#include <cstdint>
#include <string>

#include "scripted_line.h"
#include "simulator.h"

namespace testsupport {

class SimulatedLine : public ScriptedLine {
public:
    SimulatedLine(FakeClock& clock, qzsim::Simulator& sim, int baud = 9600, int replyDelayMs = 2)
        : ScriptedLine(clock), clock_(clock), sim_(sim), charMicros_(10'000'000LL / baud), replyDelayMs_(replyDelayMs) {}

    void Output(const std::string& frame) override {
        const std::int64_t now = static_cast<std::int64_t>(clock_.t) * 1000;
        Reply arrivals;
        if (const auto reply = sim_.handle(frame)) {
            // The request crosses the line before the controller starts its reply.
            const std::int64_t start = std::max(now, busyUntil_) + charMicros_ * static_cast<std::int64_t>(frame.size()) +
                                       1000LL * (replyDelayMs_ + reply->delayMs);
            for (std::size_t i = 0; i < reply->bytes.size(); ++i) {
                const std::int64_t at = start + charMicros_ * static_cast<std::int64_t>(i + 1);
                arrivals.push_back({static_cast<std::int32_t>((at - now + 999) / 1000), reply->bytes.substr(i, 1)});
            }
            busyUntil_ = start + charMicros_ * static_cast<std::int64_t>(reply->bytes.size());
        }
        replies.push_back(arrivals);
        ScriptedLine::Output(frame);
    }

private:
    FakeClock& clock_;
    qzsim::Simulator& sim_;
    std::int64_t charMicros_;
    int replyDelayMs_;
    std::int64_t busyUntil_ = 0;  // when the reply being sent has gone out, in µs of the clock
};

}  // namespace testsupport
