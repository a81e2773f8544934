/*
 * Builds the request frame of one of four protocols and the check field each uses. buildFrame
 * picks the protocol from the command type and the protocol setting, joins the request parts into
 * a body, adds that protocol's check (character sum, XOR, LRC or CRC) and end marks, and records
 * what a reply repeats of the request. The helpers parse hex text and cut the two-character pieces
 * that become RTU bytes.
 */
#include "frames.h"

#include <cstdio>

#include "runtime_error.h"

namespace valmor {

namespace {

constexpr char STX = 0x02, ETX = 0x03, CR = 0x0D, LF = 0x0A;

// A non-hex character gives -1; callers stop on it or count it as 0.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Takes the leading hex digits, so "1FF" gives 511 and raises overflow; a text with no hex digit
// gives 0.
std::uint8_t rtuByte(const std::string& text) {
    std::uint64_t v = leadingHexValue(text);
    if (v > 255) platform::raiseStd(platform::ErrOverflow);
    return static_cast<std::uint8_t>(v);
}

// Takes a 1-based start; a start past the end, or 0, which wraps around, gives an empty text where
// substr would throw.
std::string mid(const std::string& s, size_t start1, size_t len) {
    if (start1 - 1 >= s.size()) return {};
    return s.substr(start1 - 1, len);
}

// Number of data bytes of a write-several body: half the data characters, a half-way value
// going to the even whole number.
unsigned byteCount(size_t chars) {
    // For example, 9 characters give 4 bytes, while 11 give 6 because 5 is odd.
    size_t half = chars / 2;
    if (chars % 2 != 0 && half % 2 != 0) ++half;
    return static_cast<unsigned>(half);
}

std::string upperText(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

std::string hex2(unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", value);
    return buf;
}

std::string SumCheckCode(const std::string& text) {
    unsigned s = 0;
    // For the text "AB" the sum is 0x83, so the code is "7D"; that sum plus the code is 0 modulo
    // 256.
    for (unsigned char c : text) s = (s + c) & 0xFF;
    return hex2((256 - s) & 0xFF);
}

std::string BccCode(const std::string& text) {
    unsigned x = 0;
    for (unsigned char c : text) x = (x ^ c) & 0xFF;
    return hex2(x);
}

std::string LrcCode(const std::string& text) {
    if (text.size() <= 2) return {};
    unsigned s = 0;
    // Reads the text as hex-digit pairs; a non-hex digit counts as 0, and a last unpaired digit
    // counts as the high half of a byte.
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = hexDigit(text[i]);
        int lo = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        unsigned byte = 16u * static_cast<unsigned>(hi < 0 ? 0 : hi) + static_cast<unsigned>(lo < 0 ? 0 : lo);
        s = (s + byte) & 0xFF;
    }
    return hex2((256 - s) & 0xFF);
}

std::uint16_t crc16Modbus(const std::uint8_t* bytes, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

std::uint64_t leadingHexValue(const std::string& text) {
    std::uint64_t v = 0;
    for (char c : text) {
        int d = hexDigit(c);
        if (d < 0) break;
        v = v * 16 + static_cast<unsigned>(d);
        // Capping the value keeps a long text from overflowing 64 bits while keeping it above 255.
        if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull + 1;  // far out of any byte's range
    }
    return v;
}

Frame buildFrame(int selectProtocol, const std::string& addr, const std::string& subAddr,
                 const std::string& cmdType, const std::string& item, const std::string& data) {
    Frame f;
    // Any other pairing of command type and setting falls through to the own protocol.
    if ((cmdType == "RD" || cmdType == "WD") && selectProtocol == 1) {
        f.protocol = Protocol::Mewtocol;
        std::string body = "%" + addr + "#" + cmdType + "D" + item + data;
        f.text = body + BccCode(body) + CR;
    } else if ((cmdType == "03" || cmdType == "06" || cmdType == "10") && selectProtocol == 2) {
        f.protocol = Protocol::ModbusAscii;
        std::string body;
        if (cmdType == "03") body = addr + "03" + item;
        else if (cmdType == "06") body = addr + "06" + item.substr(0, 4) + data;
        else body = addr + "10" + item + hex2(byteCount(data.size())) + data;
        f.text = ":" + body + LrcCode(body) + CR + LF;
        // Reads get no echo, so any completed reply to them counts as theirs.
        if (cmdType != "03") {
            f.echo = upperText(cmdType == "06" ? addr + "06" + item.substr(0, 4) : addr + "10" + item);
            f.refusalEcho = upperText(addr) + (cmdType == "06" ? "86" : "90");
        }
    } else if ((cmdType == "03" || cmdType == "06") && selectProtocol == 3) {
        f.protocol = Protocol::ModbusRtu;
        auto& b = f.rtu;
        b[0] = rtuByte(addr);
        b[1] = cmdType == "03" ? 0x03 : 0x06;
        // A read's item holds register and quantity as four hex pairs; a write takes its register
        // from the item and its value from the data.
        b[2] = rtuByte(mid(item, 1, 2));
        b[3] = rtuByte(mid(item, 3, 2));
        if (cmdType == "03") {
            b[4] = rtuByte(mid(item, 5, 2));
            b[5] = rtuByte(mid(item, 7, 2));
        } else {
            b[4] = rtuByte(mid(data, 1, 2));
            b[5] = rtuByte(mid(data, 3, 2));
        }
        std::uint16_t crc = crc16Modbus(b.data(), 6);
        // The CRC goes low byte first.
        b[6] = static_cast<std::uint8_t>(crc & 0xFF);
        b[7] = static_cast<std::uint8_t>(crc >> 8);
        f.text.assign(reinterpret_cast<const char*>(b.data()), b.size());
        if (cmdType == "06") {
            f.echo = hex2(b[0]) + hex2(b[1]) + hex2(b[2]) + hex2(b[3]);
            f.refusalEcho = hex2(b[0]) + "86";
        }
    } else {
        f.protocol = Protocol::Own;
        std::string body = addr + subAddr + cmdType + item + data;
        // The sum covers the body only, not STX or ETX.
        f.text = STX + body + SumCheckCode(body) + ETX;
        f.echo = addr + subAddr + cmdType + item;
        f.refusalEcho = addr;
    }
    return f;
}

}  // namespace valmor
