#pragma once
// A serial control without a device: it opens without one, records what is sent, takes
// received bytes from the test, and can hold CTS off or keep output unsent for a while.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime_error.h"
#include "serial_control.h"

namespace testsupport {

class FakeSerialControl : public platform::SerialControl {
public:
    bool cts = true;
    bool failOpen = false;
    int unsentPolls = 0;  // OutBufferCount reports unsent bytes this many more times
    int opens = 0;
    std::vector<std::string> outputs;
    std::string received;

    bool PortOpen() const override { return open_; }
    void setPortOpen(bool open) override {
        if (open && failOpen) throw platform::RuntimeError(platform::ErrInvalidPort, "Invalid port number");
        if (open) ++opens;
        open_ = open;
    }
    bool CTSHolding() const override { return cts; }
    std::int16_t InBufferCount() override { return static_cast<std::int16_t>(received.size()); }
    void setInBufferCount(std::int16_t) override { received.clear(); }
    std::int16_t OutBufferCount() override { return unsentPolls > 0 ? (--unsentPolls, 8) : 0; }
    void setOutBufferCount(std::int16_t) override { unsentPolls = 0; }
    std::string Input() override {
        std::size_t n = InputLen() <= 0 ? received.size() : std::min<std::size_t>(received.size(), InputLen());
        std::string out = received.substr(0, n);
        received.erase(0, n);
        return out;
    }
    void Output(const std::string& data) override {
        if (!open_) throw platform::RuntimeError(platform::ErrPortNotOpen, "Operation valid only when the port is open");
        outputs.push_back(data);
    }
    bool waitForInput(int ms) override {
        if (received.empty() && ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return !received.empty();
    }
    // A fake line has no pace of its own: the rest of a reply is waited for as any input.
    void waitReceiving(std::chrono::microseconds time) override {
        waitForInput(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(time).count()));
    }
    void waitForOutput(int) override {}

private:
    bool open_ = false;
};

}  // namespace testsupport
