/*
 * Simulates a bus of up to kAddresses controllers of two families. Each controller is a map from
 * four-character item codes to 16-bit values, seeded from a table of factory settings. handle()
 * takes a raw frame, checks its length, STX/ETX, sum check and address, then either applies a
 * matching injected fault or lets respond() build the ACK or NAK reply, which a later fault may
 * still alter. The entry points lock mutex_, and the helpers they call work on state already under
 * that lock. The auto-tuning deadline is settled lazily at each handle(), value() and step() call,
 * not by a timer, and the free functions at the end parse command-line options into plain structs.
 */
#include "simulator.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "frames.h"

namespace qzsim {

namespace {

// Requests begin with STX and replies with ACK or NAK; both end with ETX.
constexpr char STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15;

// Bits of the status word, item 0085. write() sets and clears them; finishAutoTuning() swaps
// auto-tuning for params-changed, which a write of 0001 to item 0070 clears again.
constexpr std::uint16_t kAutoTuning = 0x0800;
constexpr std::uint16_t kManual = 0x4000;
constexpr std::uint16_t kOutputOff = 0x0400;
constexpr std::uint16_t kParamsChanged = 0x8000;
// Model word: a heating/cooling controller.
constexpr std::uint16_t kHeatingCooling = 0x0002;

// Alarm 1 and 2: value item, type item, status bit.
struct AlarmDef {
    const char* value;
    const char* type;
    std::uint16_t bit;
};
// Index k here matches Controller::standby[k]; followAlarms() and write() both walk this table.
constexpr AlarmDef kAlarms[] = {{"000B", "0023", 0x0004}, {"000C", "0024", 0x0008}};

// Whether an alarm of `type` (1..9) is in its alarm state; 7..9 before their standby.
bool alarmCondition(int type, int pv, int sv, int value) {
    // Example: type 1, pv 120, sv 100, value 10 gives a deviation of 20 > 10, so the alarm is on;
    // type 4 is on while pv stays inside the band instead.
    const int deviation = pv - sv;
    switch (type) {
    case 1: case 7: return deviation > value;
    case 2: case 8: return deviation < value;
    case 3: case 9: return std::abs(deviation) > value;
    case 4: return std::abs(deviation) <= value;
    case 5: return pv > value;
    case 6: return pv < value;
    // Unknown types never alarm, and followAlarms() skips them before calling.
    default: return false;
    }
}

enum Presence { Both, QzOnly, RmxOnly };

struct ItemDef {
    const char* code;
    Presence on;
    bool monitor;  // read-only: the controller measures or reports it
    // Start values for each family; a family's value for an item it lacks is never read, because
    // findItem() filters the item out first.
    std::int16_t qz;
    std::int16_t rmx;
};

// Index in the comment; plausible factory settings, MVs in tenths of a percent.
const ItemDef kItems[] = {
    {"0080", Both, true, 25, 25},        // 0 PV
    {"0081", Both, true, 0, 0},          // 1 MV output 1
    {"0082", Both, true, 0, 0},          // 2 MV output 2
    {"0083", Both, true, 0, 0},          // 3
    {"0085", Both, true, 0, 0},          // 4 status word
    {"0086", Both, true, 0, 0},          // 5
    {"00A0", Both, true, 0, 0},          // 6 range class
    {"00A1", Both, true, 0x000C, 0x000C},  // 7 information: alarm options, one output
    {"00A2", Both, true, 0x0001, 0x0004},  // 8 model word
    {"00A3", Both, true, 0, 0},          // 9
    {"0001", Both, false, 100, 100},     // 10 SV
    {"0003", Both, false, 0, 0},         // 11 auto-tuning
    {"0004", Both, false, 30, 30},       // 12 OUT1 proportional band
    {"0005", QzOnly, false, 30, 0},      // 13 OUT2 proportional band
    {"0006", Both, false, 200, 200},     // 14 integral time
    {"0007", Both, false, 50, 50},       // 15 derivative time
    {"0008", Both, false, 30, 30},       // 16 OUT1 proportional cycle
    {"0009", QzOnly, false, 3, 0},       // 17 OUT2 proportional cycle
    {"000B", Both, false, 0, 0},         // 18 alarm 1 value
    {"000C", QzOnly, false, 0, 0},       // 19 alarm 2 value
    {"000F", Both, false, 0, 0},         // 20 heater burnout alarm value
    {"0010", Both, false, 8, 8},         // 21 loop break time
    {"0011", Both, false, 20, 20},       // 22 loop break span
    {"0012", Both, false, 0, 0},         // 23 set value lock
    {"0013", QzOnly, false, 1370, 0},    // 24 SV high limit
    {"0014", QzOnly, false, 0, 0},       // 25 SV low limit
    {"0015", Both, false, 0, 0},         // 26 sensor correction
    {"0016", QzOnly, false, 0, 0},       // 27 overlap/dead band
    {"0018", Both, false, 1370, 1370},   // 28 scaling high
    {"0019", Both, false, 0, 0},         // 29 scaling low
    {"001A", Both, false, 0, 0},         // 30 decimal point place
    {"001B", Both, false, 0, 0},         // 31 PV filter
    {"001C", Both, false, 100, 100},     // 32 OUT1 high limit, whole percent
    {"001D", Both, false, 0, 0},         // 33 OUT1 low limit
    {"001E", Both, false, 10, 10},       // 34 OUT1 hysteresis
    {"001F", QzOnly, false, 0, 0},       // 35 OUT2 action mode
    {"0020", QzOnly, false, 100, 0},     // 36 OUT2 high limit, whole percent
    {"0021", QzOnly, false, 0, 0},       // 37 OUT2 low limit
    {"0022", QzOnly, false, 10, 0},      // 38 OUT2 hysteresis
    {"0023", Both, false, 0, 0},         // 39 alarm 1 type
    {"0024", QzOnly, false, 0, 0},       // 40 alarm 2 type
    {"0025", Both, false, 10, 10},       // 41 alarm 1 hysteresis
    {"0026", QzOnly, false, 10, 0},      // 42 alarm 2 hysteresis
    {"0029", Both, false, 0, 0},         // 43 alarm 1 delay
    {"002A", QzOnly, false, 0, 0},       // 44 alarm 2 delay
    {"0037", QzOnly, false, 0, 0},       // 45 control output OFF
    {"0038", QzOnly, false, 0, 0},       // 46 auto/manual
    {"0039", QzOnly, false, 0, 0},       // 47 manual MV
    {"0040", Both, false, 0, 0},         // 48 alarm 1 energized
    {"0041", QzOnly, false, 0, 0},       // 49 alarm 2 energized
    {"0042", RmxOnly, false, 0, 0},      // 50 alarm HOLD
    {"0044", Both, false, 0, 0},         // 51 input type
    {"0045", Both, false, 0, 0},         // 52 direct/reverse
    {"0047", Both, false, 20, 20},       // 53 AT bias
    {"0048", Both, false, 50, 50},       // 54 ARW
    {"000A", RmxOnly, false, 0, 0},      // 56 manual reset
};

// Returns nullptr both for an unknown code and for an item of the other family, so respond()
// answers NAK code 1 to either.
const ItemDef* findItem(const std::string& code, Family f) {
    for (const ItemDef& d : kItems) {
        if (code != d.code) continue;
        if (d.on == QzOnly && f != Family::QZ510) return nullptr;
        if (d.on == RmxOnly && f != Family::RMX510) return nullptr;
        return &d;
    }
    return nullptr;
}

// Two's complement: -5 becomes 0xFFFB, written as hex2 of 0xFF then hex2 of 0xFB.
std::string hex4(std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    return valmor::hex2(u >> 8) + valmor::hex2(u & 0xFF);
}

// Upper-case A-F only, so "00a1" is rejected, as is anything that is not exactly four characters.
bool isHex4(const std::string& s) {
    return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
           });
}

// The parsed value is cut to 16 bits and read as signed, so 0xFFFB comes back as -5.
std::int16_t hexValue(const std::string& s) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(valmor::leadingHexValue(s)));
}

// The sum check covers the body only, not the leading character or ETX.
std::string framed(char first, const std::string& body) {
    return std::string(1, first) + body + valmor::SumCheckCode(body) + ETX;
}

// A NAK carries just the address character and the error code.
std::string nak(char address, char code) { return framed(NAK, std::string{address, code}); }

void checkAddress(int address) {
    // Checked before any indexing of controllers_.
    if (address < 0 || address >= kAddresses)
        throw std::invalid_argument("address out of 0..94: " + std::to_string(address));
}

}  // namespace

// Not in kItems: addController() adds it separately, and only command 'a' reads it, while a ' '
// read of it gets NAK 1.
const char* heaterBurnoutItem(Family f) { return f == Family::QZ510 ? "FBB0" : "FBAC"; }

// ---- controllers ----------------------------------------------------------------------

void Simulator::addController(int address, Family f) {
    checkAddress(address);
    // A fresh Controller replaces any old one at the address, resetting values, key lock, offline
    // and auto-tuning; entries in faults_ for the address are left in place.
    Controller c;
    c.family = f;
    for (const ItemDef& d : kItems)
        if (findItem(d.code, f)) c.values[d.code] = f == Family::QZ510 ? d.qz : d.rmx;
    c.values[heaterBurnoutItem(f)] = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    controllers_[address] = std::move(c);
}

void Simulator::removeController(int address) {
    checkAddress(address);
    std::lock_guard<std::mutex> lock(mutex_);
    // Leaves the slot empty: handle() then gives no reply and controller() throws.
    controllers_[address].reset();
}

void Simulator::setOffline(int address, bool offline) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Offline only silences handle(); value() and setValue() still work.
    controller(address).offline = offline;
}

bool Simulator::present(int address) const {
    checkAddress(address);
    std::lock_guard<std::mutex> lock(mutex_);
    return controllers_[address].has_value();
}

Simulator::Controller& Simulator::controller(int address) {
    checkAddress(address);
    if (!controllers_[address]) throw std::invalid_argument("no controller at " + std::to_string(address));
    return *controllers_[address];
}

const Simulator::Controller& Simulator::controller(int address) const {
    // Shares the address and presence checks of the non-const overload.
    return const_cast<Simulator*>(this)->controller(address);
}

std::int16_t Simulator::value(int address, const std::string& itemCode) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Settling first means a read made after the tuning time sees 0003 at 0 and the params-changed
    // bit set.
    settleAutoTuning();
    const Controller& c = controller(address);
    auto it = c.values.find(itemCode);
    if (it == c.values.end()) throw std::invalid_argument("no item " + itemCode + " at " + std::to_string(address));
    return it->second;
}

void Simulator::setValue(int address, const std::string& itemCode, std::int16_t v) {
    std::lock_guard<std::mutex> lock(mutex_);
    Controller& c = controller(address);
    auto it = c.values.find(itemCode);
    if (it == c.values.end()) throw std::invalid_argument("no item " + itemCode + " at " + std::to_string(address));
    // Bypasses write(): read-only items can be set, and no status bits or alarm standby follow the
    // change.
    it->second = v;
}

void Simulator::setKeyLocked(int address, bool locked) {
    std::lock_guard<std::mutex> lock(mutex_);
    controller(address).keyLocked = locked;
}

// ---- auto-tuning ----------------------------------------------------------------------

void Simulator::finishAutoTuning(Controller& c) const {
    // The deadline is cleared even when tuning has already stopped; the status changes only while
    // 0003 is non-zero, so a second call does nothing.
    c.autoTuningEnds.reset();
    if (c.values["0003"] == 0) return;
    c.values["0003"] = 0;
    auto& status = c.values["0085"];
    // E.g. a status of 0x0800 becomes 0x8000.
    status = static_cast<std::int16_t>((status & ~kAutoTuning) | kParamsChanged);
}

void Simulator::settleAutoTuning() const {
    const auto now = Clock::now();
    // Every controller is settled, not only the one asked about; this runs under the caller's
    // lock.
    for (auto& c : controllers_)
        if (c && c->autoTuningEnds && now >= *c->autoTuningEnds) finishAutoTuning(*c);
}

void Simulator::endAutoTuning(int address) {
    std::lock_guard<std::mutex> lock(mutex_);
    finishAutoTuning(controller(address));
}

void Simulator::setAutoTuningTime(int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Negative becomes 0, and 0 means a write of 1 to 0003 never ends by itself, only through
    // endAutoTuning(); the new time applies only to tuning started afterwards.
    autoTuningMs_ = std::max(ms, 0);
}

// ---- faults ---------------------------------------------------------------------------

void Simulator::setFault(int address, const std::string& itemCode, Fault f, int count, int param) {
    checkAddress(address);
    std::lock_guard<std::mutex> lock(mutex_);
    // One entry per address and item, so a new call replaces the old one. Fault::None or a count
    // of 0 only clears; an empty item is a wildcard in findFault(), and a wildcard and a specific
    // entry can coexist.
    std::erase_if(faults_, [&](const FaultEntry& e) { return e.address == address && e.item == itemCode; });
    if (f != Fault::None && count != 0) faults_.push_back({address, itemCode, f, count, param});
}

void Simulator::clearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

Simulator::FaultEntry* Simulator::findFault(int address, const std::string& item, bool write) {
    // Searching newest first means that, of a wildcard and a specific entry, whichever was set
    // last wins.
    for (auto it = faults_.rbegin(); it != faults_.rend(); ++it) {
        if (it->address != address || !(it->item.empty() || it->item == item)) continue;
        // A key lock (code 5) refuses writes only: a controller operated at its keys still
        // answers every read.
        if (it->fault == Fault::Refuse && it->param == '5' && !write) continue;
        return &*it;
    }
    return nullptr;
}

void Simulator::consume(FaultEntry* f) {
    // A negative count never runs out. Otherwise a count of 2 drops to 1 and stays, while 1 drops
    // to 0 and is erased, which leaves `f` dangling.
    if (f->remaining < 0 || --f->remaining > 0) return;
    faults_.erase(faults_.begin() + (f - faults_.data()));
}

// ---- drift ----------------------------------------------------------------------------

void Simulator::setDrift(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    drift_ = on;
}

void Simulator::step() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Settling happens even with drift off.
    settleAutoTuning();
    if (!drift_) return;
    for (auto& c : controllers_) {
        if (!c) continue;
        auto& v = c->values;
        const int pv = v["0080"], sv = v["0001"];
        // A linear congruential step; the noise is -1, 0 or 1.
        noiseSeed_ = noiseSeed_ * 1103515245u + 12345u;
        const int noise = static_cast<int>((noiseSeed_ >> 16) % 3) - 1;
        const int gap = sv - pv;
        // PV moves a twentieth of the gap, at least 1: with sv 100 and pv 25 the gap is 75, so it
        // moves +3; with a gap of 10 it moves +1.
        const int move = gap == 0 ? 0 : (gap > 0 ? 1 : -1) * std::max(1, std::abs(gap) / 20);
        const int next = std::clamp(pv + move + noise, -32768, 32767);
        v["0080"] = static_cast<std::int16_t>(next);
        const auto manualMv = v.find("0039");
        // Manual needs both the status bit and item 0039, which only QZ510 has.
        const bool manual = (v["0085"] & kManual) != 0 && manualMv != v.end();
        if (!manual) {
            // In automatic, MV is 200 + 20·(sv − pv) tenths of a percent, clamped to 0..1000: sv
            // 100 and pv 95 give 300, and at setpoint the MV is 200.
            v["0081"] = static_cast<std::int16_t>(std::clamp(200 + 20 * (sv - next), 0, 1000));
        } else if ((v["00A2"] & kHeatingCooling) == 0) {
            v["0081"] = manualMv->second;
        } else {
            // Heating/cooling: a manual MV below zero is the cooling output, on output 2.
            v["0081"] = static_cast<std::int16_t>(std::max<int>(manualMv->second, 0));
            v["0082"] = static_cast<std::int16_t>(std::max(-manualMv->second, 0));
        }
        followAlarms(*c);
    }
}

void Simulator::followAlarms(Controller& c) {
    auto& v = c.values;
    auto& status = v["0085"];
    for (std::size_t k = 0; k < std::size(kAlarms); ++k) {
        const auto type = v.find(kAlarms[k].type);
        // Skips a family without the type item (RMX510 has no 0024) and type 0.
        if (type == v.end() || type->second < 1 || type->second > 9) continue;
        bool on = alarmCondition(type->second, v["0080"], v["0001"], v[kAlarms[k].value]);
        // Types 7..9 stay off in standby until their condition has been false once; after that
        // they act as types 1..3.
        if (type->second >= 7) {
            if (!on) c.standby[k] = false;
            on = on && !c.standby[k];
        }
        status = static_cast<std::int16_t>(on ? status | kAlarms[k].bit : status & ~kAlarms[k].bit);
    }
}

// ---- requests -------------------------------------------------------------------------

std::vector<std::string> Simulator::requestLog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy, so the caller reads it without the lock.
    return log_;
}

void Simulator::clearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

bool Simulator::write(Controller& c, const std::string& item, std::int16_t v) {
    const ItemDef* d = findItem(item, c.family);
    // Unknown items, items of the other family and read-only items are refused, which respond()
    // turns into NAK 1.
    if (!d || d->monitor) return false;
    const std::int16_t old = std::exchange(c.values[item], v);
    auto& status = c.values["0085"];
    for (std::size_t k = 0; k < std::size(kAlarms); ++k) {
        // A new alarm type starts from a quiet alarm: worked out again at the next status read.
        if (item == kAlarms[k].type && v != old) {
            // Standby is set for every type, but followAlarms() only looks at it for types 7..9.
            c.standby[k] = true;
            status = static_cast<std::int16_t>(status & ~kAlarms[k].bit);
        }
    }
    if (item == "0003") {
        // Any value other than 1 clears the bit, and writing 1 again restarts the deadline.
        status = static_cast<std::int16_t>(v == 1 ? status | kAutoTuning : status & ~kAutoTuning);
        c.autoTuningEnds.reset();
        if (v == 1 && autoTuningMs_ > 0) c.autoTuningEnds = Clock::now() + std::chrono::milliseconds(autoTuningMs_);
    } else if (item == "0037") {
        status = static_cast<std::int16_t>(v == 1 ? status | kOutputOff : status & ~kOutputOff);
    } else if (item == "0038") {
        status = static_cast<std::int16_t>(v == 1 ? status | kManual : status & ~kManual);
    }
    return true;
}

// The reply to a request that passed the frame checks; empty when it gets none.
std::string Simulator::respond(Controller& c, const std::string& body) {
    // handle() guarantees a 7- or 11-character body: address, a space, command, item, then
    // optional four data characters.
    const char address = body[0], cmd = body[2];
    const std::string item = body.substr(3, 4);
    const std::string data = body.substr(7);
    const std::string echo = body.substr(0, 7);
    // Data that is not hex gets no reply at all, not a NAK.
    const bool dataOk = data.empty() || isHex4(data);
    if (!dataOk) return {};

    switch (cmd) {
    case ' ': {
        // Reads carrying data get no reply, just as writes without data do further down.
        if (!data.empty()) return {};
        // Item 0000 is answered with 0000 without consulting the table.
        if (item == "0000") return framed(ACK, echo + "0000");
        const ItemDef* d = findItem(item, c.family);
        if (!d) return nak(address, '1');
        // Alarm bits are recomputed on each status read, so they follow PV even without step().
        if (item == "0085") followAlarms(c);
        return framed(ACK, echo + hex4(c.values[item]));
    }
    case 'a':
        if (!data.empty()) return {};
        if (item != heaterBurnoutItem(c.family)) return nak(address, '1');
        return framed(ACK, echo + hex4(c.values[item]));
    case 'P': {
        if (data.empty()) return {};
        // The key lock answers NAK 5 before the item or data is looked at.
        if (c.keyLocked) return nak(address, '5');
        bool ok;
        if (item == "0000") {
            ok = data == "8889";  // identification: acknowledged, nothing changes
        } else if (item == "0070") {
            ok = data == "0001";
            if (ok) c.values["0085"] = static_cast<std::int16_t>(c.values["0085"] & ~kParamsChanged);
        } else {
            ok = write(c, item, hexValue(data));
        }
        return ok ? framed(ACK, echo) : nak(address, '1');
    }
    case 'q':
        if (data.empty()) return {};
        // Only item 0000 with data 0000 is acknowledged, and nothing changes.
        return item == "0000" && data == "0000" ? framed(ACK, echo) : nak(address, '1');
    default:
        return {};
    }
}

std::optional<Simulator::Reply> Simulator::handle(const std::string& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every frame is logged before any check, including malformed and silenced ones.
    log_.push_back(frame);
    settleAutoTuning();

    const std::size_t n = frame.size();
    // 11 characters is a frame without data and 15 one with data; anything else is dropped
    // silently.
    if ((n != 11 && n != 15) || frame.front() != STX || frame.back() != ETX) return std::nullopt;
    // Strips STX and the trailing sum check and ETX.
    const std::string body = frame.substr(1, n - 4);
    if (valmor::SumCheckCode(body) != frame.substr(n - 3, 2)) return std::nullopt;
    // The address character is offset by 32: ' ' is 0, '!' is 1.
    const int address = static_cast<unsigned char>(body[0]) - 32;
    if (address < 0 || address >= kAddresses || body[1] != ' ') return std::nullopt;
    auto& slot = controllers_[address];
    if (!slot || slot->offline) return std::nullopt;

    const std::string item = body.substr(3, 4);
    // Only 'P' counts as a write, so a key-lock refusal lets reads through.
    FaultEntry* fault = findFault(address, item, body[2] == 'P');
    const Fault kind = fault ? fault->fault : Fault::None;
    // A silenced request is lost on the line: the controller never acts on it.
    if (kind == Fault::Silence) {
        consume(fault);
        return std::nullopt;
    }
    if (kind == Fault::Refuse) {
        // Taken before the entry is used up: consuming the last try erases it.
        const char code = fault->param != 0 ? static_cast<char>(fault->param) : '1';
        consume(fault);
        return Reply{nak(body[0], code)};
    }
    Reply reply{respond(*slot, body)};
    // No reply means the fault entry, if any, is not consumed and stays for the next answered
    // request.
    if (reply.bytes.empty()) return std::nullopt;
    if (!fault) return reply;

    std::string& r = reply.bytes;
    const std::size_t len = r.size();
    switch (kind) {
    case Fault::Late:
        reply.delayMs = fault->param;
        break;
    case Fault::BadCheck: {
        // The sum check is raised by one, modulo 256, so "FF" becomes "00".
        const auto good = static_cast<unsigned>(valmor::leadingHexValue(r.substr(len - 3, 2)));
        r.replace(len - 3, 2, valmor::hex2((good + 1) & 0xFF));
        break;
    }
    case Fault::OtherItem:
        // Only ACK replies carry an item to swap. The rest is rebuilt with a fresh sum check:
        // address, space and command, the new item, then the data after the old item (len − 11
        // characters, 4 for a read and 0 for a write).
        if (r[0] == ACK) {
            std::string other = fault->param != 0 ? hex4(static_cast<std::int16_t>(fault->param))
                                                  : std::string(item == "0080" ? "0081" : "0080");
            r = framed(ACK, r.substr(1, 3) + other + r.substr(8, len - 11));
        }
        break;
    case Fault::Noise:
        // The two characters come before the leading ACK or NAK, which leaves the frame itself
        // intact after them.
        r = "A0" + r;
        break;
    case Fault::Partial:
        // A positive parameter keeps that many characters, capped at the length; otherwise half is
        // kept, so a 15-character reply keeps 7.
        r.resize(fault->param > 0 ? std::min<std::size_t>(fault->param, len) : len / 2);
        break;
    default:
        break;
    }
    // Consumed only after a reply has been built.
    consume(fault);
    return reply;
}

// ---- command line ---------------------------------------------------------------------

namespace {

bool allDigits(const std::string& t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "3" or "0-4", each address 0..94; `whole` names the option's text in messages.
std::vector<int> addressRange(const std::string& range, const std::string& whole) {
    auto number = [&](const std::string& t) {
        if (t.empty() || t.size() > 2 || !allDigits(t))
            throw std::invalid_argument("bad address in \"" + whole + "\"");
        int v = std::stoi(t);
        checkAddress(v);
        return v;
    };
    const std::size_t dash = range.find('-');
    const int first = number(range.substr(0, dash));
    const int last = dash == std::string::npos ? first : number(range.substr(dash + 1));
    if (last < first) throw std::invalid_argument("empty range \"" + range + "\"");
    std::vector<int> out;
    for (int a = first; a <= last; ++a) out.push_back(a);
    return out;
}

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = text.find(by, pos);
        // Empty parts are kept: "1,,2" yields an empty middle part, which addressRange() rejects.
        parts.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) return parts;
        pos = end + 1;
    }
}

int countOf(const std::string& text, const std::string& whole) {
    // At most six digits, so std::stoi cannot overflow.
    if (text.empty() || text.size() > 6 || !allDigits(text))
        throw std::invalid_argument("bad number \"" + text + "\" in \"" + whole + "\"");
    return std::stoi(text);
}

}  // namespace

std::vector<std::pair<int, Family>> parseControllerList(const std::string& list) {
    std::vector<std::pair<int, Family>> out;
    for (const std::string& part : split(list, ',')) {
        const std::size_t colon = part.find(':');
        if (colon == std::string::npos) throw std::invalid_argument("missing :QZ or :RMX in \"" + part + "\"");
        const std::string name = part.substr(colon + 1);
        Family f;
        if (name == "QZ") f = Family::QZ510;
        else if (name == "RMX") f = Family::RMX510;
        else throw std::invalid_argument("family must be QZ or RMX: \"" + part + "\"");
        // Duplicates pass through; adding the same address twice replaces the first controller.
        for (int a : addressRange(part.substr(0, colon), list)) out.emplace_back(a, f);
    }
    return out;
}

std::vector<int> parseAddressList(const std::string& list) {
    std::vector<int> out;
    for (const std::string& part : split(list, ',')) {
        const auto range = addressRange(part, list);
        out.insert(out.end(), range.begin(), range.end());
    }
    return out;
}

FaultOption parseFaultOption(const std::string& option) {
    static const struct { const char* name; Simulator::Fault fault; } kinds[] = {
        {"silence", Simulator::Fault::Silence}, {"late", Simulator::Fault::Late},
        {"badcheck", Simulator::Fault::BadCheck}, {"otheritem", Simulator::Fault::OtherItem},
        {"noise", Simulator::Fault::Noise},     {"partial", Simulator::Fault::Partial},
        {"refuse", Simulator::Fault::Refuse}};
    const auto parts = split(option, ':');
    if (parts.size() < 2 || parts.size() > 5)
        throw std::invalid_argument("a fault is KIND:ADDRESSES[:ITEM[:PARAM[:COUNT]]]: \"" + option + "\"");
    FaultOption f;
    bool known = false;
    for (const auto& k : kinds)
        if (parts[0] == k.name) f.fault = k.fault, known = true;
    if (!known) throw std::invalid_argument("unknown fault \"" + parts[0] + "\"");
    f.addresses = parseAddressList(parts[1]);
    // Leaving the item out or giving "*" keeps it empty, which matches every item.
    if (parts.size() > 2 && parts[2] != "*") {
        if (!isHex4(parts[2])) throw std::invalid_argument("an item is 4 upper-case hex digits or *: \"" + option + "\"");
        f.item = parts[2];
    }
    if (parts.size() > 3 && !parts[3].empty()) {
        const std::string& p = parts[3];
        if (f.fault == Simulator::Fault::Refuse) {
            if (p.size() != 1) throw std::invalid_argument("a refusal's code is one character: \"" + option + "\"");
            // The refusal parameter is the NAK code character itself, e.g. '5', which findFault()
            // also checks.
            f.param = static_cast<unsigned char>(p[0]);
        } else if (f.fault == Simulator::Fault::OtherItem) {
            if (!isHex4(p)) throw std::invalid_argument("the echoed item is 4 hex digits: \"" + option + "\"");
            f.param = static_cast<std::uint16_t>(valmor::leadingHexValue(p));
        } else {
            // For the other kinds the parameter is a number, such as a delay in milliseconds for
            // late or a length for partial.
            f.param = countOf(p, option);
        }
    }
    if (parts.size() > 4) {
        f.count = countOf(parts[4], option);
        if (f.count == 0) throw std::invalid_argument("a count of 0 applies nowhere: \"" + option + "\"");
    }
    return f;
}

SetOption parseSetOption(const std::string& option) {
    const auto parts = split(option, ':');
    if (parts.size() != 3) throw std::invalid_argument("a start value is ADDRESSES:ITEM:VALUE: \"" + option + "\"");
    SetOption s;
    s.addresses = parseAddressList(parts[0]);
    if (!isHex4(parts[1])) throw std::invalid_argument("an item is 4 upper-case hex digits: \"" + option + "\"");
    s.item = parts[1];
    const std::string& text = parts[2];
    // A leading minus is allowed, and five digits keep std::stoi in range before the 16-bit check.
    const std::string digits = text.starts_with('-') ? text.substr(1) : text;
    const bool number = !digits.empty() && digits.size() <= 5 && allDigits(digits);
    const int v = number ? std::stoi(text) : 0;
    if (!number || v < -32768 || v > 32767)
        throw std::invalid_argument("a value is a whole number in -32768..32767: \"" + option + "\"");
    s.value = static_cast<std::int16_t>(v);
    return s;
}

}  // namespace qzsim
