#pragma once
// Controllers of the QZ-510 and RMX-510 families as seen from the line: request frames in,
// reply bytes out, with faults that can be switched on per address and item. No I/O here;
// every member takes the one mutex, so a test may change state while a server answers.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qzsim {

enum class Family { QZ510, RMX510 };

constexpr int kAddresses = 95;

class Simulator {
public:
    enum class Fault { None, Silence, Late, BadCheck, OtherItem, Noise, Partial, Refuse };

    struct Reply {
        std::string bytes;
        int delayMs = 0;  // extra wait before the first byte (a late reply)
    };

    // Address 0..94 (the address character minus 32). Adding over an existing controller
    // replaces it with a fresh one at its defaults.
    void addController(int address, Family f);
    void removeController(int address);
    // An offline controller keeps its state but answers nothing.
    void setOffline(int address, bool offline);
    // A controller sits at the address, online or not.
    bool present(int address) const;

    // Raw access to an item's stored value, without the side effects of a write. Also takes
    // the family's heater-burnout code. Throws std::invalid_argument for no controller or an
    // item the family lacks. The status word's alarm bits are as last worked out (below).
    std::int16_t value(int address, const std::string& itemCode) const;
    void setValue(int address, const std::string& itemCode, std::int16_t v);

    // Operated at its keys: every "P" write is refused with NAK "5".
    void setKeyLocked(int address, bool locked);
    // Auto-tuning finishes: item 0003 back to 0, status bit 0x0800 off, 0x8000 on.
    void endAutoTuning(int address);
    // Auto-tuning started from now on ends by itself after `ms` (0: only when told).
    void setAutoTuningTime(int ms);

    // Applies to requests for `address` and `itemCode` ("" = every item) that would be
    // answered; `count` such requests, -1 until cleared. The latest matching fault wins.
    // Late: `param` ms of delay. OtherItem: `param` as the echoed item (0: a neighbour).
    // Partial: the first `param` bytes (0: half). Refuse: NAK with error code character
    // `param` (0: '1'), the request not acted on; code '5' (the key lock) refuses writes only
    // and leaves reads to the other faults. Fault::None removes that address/item's.
    void setFault(int address, const std::string& itemCode, Fault f, int count = -1, int param = 0);
    void clearFaults();

    // PV drifts toward SV on each step(), with small deterministic noise; MV follows.
    void setDrift(bool on);
    void step();

    // Alarm 1 and 2 (status bits 0x0004, 0x0008; RMX-510 has alarm 1 only) follow the PV by
    // their type and value at each read of the status word and each drift step. Types: 1/2
    // deviation high/low (PV against SV + value), 3 outside and 4 inside the band SV +- value,
    // 5/6 absolute high/low, 7..9 as 1..3 held off until the PV has once been clear of the
    // alarm since start or since the type was changed. A type of 0 (or outside 1..9) leaves its
    // bit as it stands; writing a new type clears it.

    // One complete STX..ETX request frame; nothing when the line stays silent.
    std::optional<Reply> handle(const std::string& frame);

    // Every frame handed to handle(), in order.
    std::vector<std::string> requestLog() const;
    void clearLog();

private:
    using Clock = std::chrono::steady_clock;

    struct Controller {
        Family family = Family::QZ510;
        bool offline = false;
        bool keyLocked = false;
        std::map<std::string, std::int16_t> values;  // item code -> value
        std::optional<Clock::time_point> autoTuningEnds;
        std::array<bool, 2> standby{true, true};  // alarm 1, 2 held off (types 7..9)
    };
    struct FaultEntry {
        int address;
        std::string item;
        Fault fault;
        int remaining;
        int param;
    };

    Controller& controller(int address);
    const Controller& controller(int address) const;
    void settleAutoTuning() const;
    void finishAutoTuning(Controller& c) const;
    std::string respond(Controller& c, const std::string& body);
    bool write(Controller& c, const std::string& item, std::int16_t v);
    void followAlarms(Controller& c);
    FaultEntry* findFault(int address, const std::string& item, bool write);
    void consume(FaultEntry* f);

    mutable std::mutex mutex_;
    // Timed auto-tuning ends are applied when anyone looks, so the const readers settle too.
    mutable std::array<std::optional<Controller>, kAddresses> controllers_;
    std::vector<FaultEntry> faults_;
    std::vector<std::string> log_;
    int autoTuningMs_ = 0;
    bool drift_ = false;
    std::uint32_t noiseSeed_ = 12345;
};

// Item code of the heater-burnout word that command "a" reads on each family.
const char* heaterBurnoutItem(Family f);

// Controllers of the command line, e.g. "0-4:QZ,5-7:RMX". Throws std::invalid_argument.
std::vector<std::pair<int, Family>> parseControllerList(const std::string& list);
// Addresses of the command line, e.g. "3,5-7". Throws std::invalid_argument.
std::vector<int> parseAddressList(const std::string& list);

// A fault of the command line: KIND:ADDRESSES[:ITEM[:PARAM[:COUNT]]], KIND one of silence,
// late, badcheck, otheritem, noise, partial, refuse; ITEM "*" or empty for every item; PARAM
// as setFault takes it (a refusal's code as its character, an echoed item as 4 hex digits);
// COUNT requests, none for as long as the simulator runs. Throws std::invalid_argument.
struct FaultOption {
    std::vector<int> addresses;
    std::string item;
    Simulator::Fault fault = Simulator::Fault::None;
    int count = -1;
    int param = 0;
};
FaultOption parseFaultOption(const std::string& option);

// A start value of the command line: ADDRESSES:ITEM:VALUE, ITEM 4 upper-case hex digits, VALUE
// a decimal number in -32768..32767 as setValue stores it. Throws std::invalid_argument.
struct SetOption {
    std::vector<int> addresses;
    std::string item;
    std::int16_t value = 0;
};
SetOption parseSetOption(const std::string& option);

}  // namespace qzsim
