#pragma once
// The simulator on a line of the test's own clock: each request frame is answered by the
// simulator as it arrives (a late reply after its delay), and every wait of the component moves
// the clock. A full read and hundreds of poll cycles take no real time, however busy the machine.

#include "scripted_line.h"
#include "simulator.h"

namespace testsupport {

class SimulatedLine : public ScriptedLine {
public:
    SimulatedLine(FakeClock& clock, qzsim::Simulator& sim) : ScriptedLine(clock), sim_(sim) {}

    void Output(const std::string& data) override {
        // One request a send: its reply, or silence, is what the line carries back.
        Reply reply;
        if (auto r = sim_.handle(data)) reply.push_back({1 + r->delayMs, r->bytes});
        replies.push_back(reply);
        ScriptedLine::Output(data);
    }

private:
    qzsim::Simulator& sim_;
};

}  // namespace testsupport
