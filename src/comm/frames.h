#pragma once
// Request frames of the four protocols and their check fields.

#include <array>
#include <cstdint>
#include <string>

namespace valmor {

enum class Protocol { Own, Mewtocol, ModbusAscii, ModbusRtu };

// Own protocol: two's complement of the low byte of the character sum, 2 hex digits.
std::string SumCheckCode(const std::string& text);
// MEWTOCOL-COM: XOR of all characters, 2 hex digits.
std::string BccCode(const std::string& text);
// Modbus ASCII LRC over hex-digit pairs; empty for a text of 2 characters or fewer.
std::string LrcCode(const std::string& text);
// CRC-16/MODBUS over `n` bytes.
std::uint16_t crc16Modbus(const std::uint8_t* bytes, std::size_t n);

// A hexadecimal number as the text starts with it: stops at the first non-hex character;
// none gives 0.
std::uint64_t leadingHexValue(const std::string& text);

struct Frame {
    Protocol protocol = Protocol::Own;
    std::string text;                  // the frame; for RTU one character per byte
    std::array<std::uint8_t, 8> rtu{};  // the RTU request bytes
    // What a reply to this request repeats of it after its start character, so that a late
    // reply to another request is not taken for its own: the own protocol's address,
    // sub-address, command type and item; a Modbus write's address, function and register
    // (start and quantity for several), an RTU one's as the reply's text form gives them.
    // Empty where the reply repeats no item: MEWTOCOL-COM and Modbus reads.
    std::string echo;
    // The same of a refusal: the own protocol's address, a Modbus write's address and
    // exception function.
    std::string refusalEcho;
};

// Chooses the protocol from the command type and the protocol setting and builds the frame.
// An RTU address or byte outside 0..255 raises overflow.
Frame buildFrame(int selectProtocol, const std::string& addr, const std::string& subAddr,
                 const std::string& cmdType, const std::string& item, const std::string& data);

std::string hex2(unsigned value);

}  // namespace valmor
