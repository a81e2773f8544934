#pragma once
// Requests and replies of the controllers' own protocol, by channel address 0..94.

#include <string>

#include "frames.h"
#include "pty_peer.h"

namespace qzsim_test {

constexpr char ACK = 0x06, NAK = 0x15;

inline std::string addr(int address) { return std::string(1, static_cast<char>(address + 32)); }

inline std::string request(int address, const std::string& cmd, const std::string& item,
                           const std::string& data = "") {
    return valmor::buildFrame(0, addr(address), " ", cmd, item, data).text;
}

// `rest` follows the address and the blank sub-address.
inline std::string ack(int address, const std::string& rest) {
    return testsupport::ownReply(ACK, addr(address) + " " + rest);
}

inline std::string nak(int address, char code) { return testsupport::ownReply(NAK, addr(address) + code); }

}  // namespace qzsim_test
