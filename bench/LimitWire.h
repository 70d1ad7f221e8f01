#pragma once

// limit_client's wire: the ids it speaks, reading numbers and strings out of
// a packet, and packets built field by field. Written apart from
// host/protocol: the client uses none of the program's code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace limitwire {

// The ids this client speaks; the values are the protocols' own.
enum : uint8_t {
    SID_NULL = 0x00,
    SID_ENTERCHAT = 0x0A,
    SID_GETCHANNELLIST = 0x0B,
    SID_JOINCHANNEL = 0x0C,
    SID_CHATCOMMAND = 0x0E,
    SID_CHATEVENT = 0x0F,
    SID_UDPPINGRESPONSE = 0x14,
    SID_PING = 0x25,
    SID_LOGONRESPONSE2 = 0x3A,
    SID_GETICONDATA = 0x2D,
    SID_AUTH_INFO = 0x50,
    SID_AUTH_CHECK = 0x51,
};
enum : uint8_t {
    BNLS_CDKEY = 0x01,
    BNLS_HASHDATA = 0x0B,
    BNLS_AUTHORIZE = 0x0E,
    BNLS_AUTHORIZEPROOF = 0x0F,
    BNLS_REQUESTVERSIONBYTE = 0x10,
    BNLS_VERSIONCHECK = 0x09,
};
constexpr uint32_t kEventChannel = 0x07;
constexpr uint32_t kStarcraftBnlsId = 1;

inline uint32_t crc32(std::string_view bytes) {
    static uint32_t table[256];
    if (!table[1]) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

inline uint32_t dwordAt(std::string_view p, size_t at) {
    if (at + 4 > p.size())
        return 0;
    return uint32_t(uint8_t(p[at])) | uint32_t(uint8_t(p[at + 1])) << 8 |
           uint32_t(uint8_t(p[at + 2])) << 16 | uint32_t(uint8_t(p[at + 3])) << 24;
}

inline std::string_view stringAt(std::string_view p, size_t at) {
    if (at >= p.size())
        return {};
    const size_t end = p.find('\0', at);
    return p.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

// One packet's body, built field by field.
struct Body {
    std::string b;
    Body& dword(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b += char((v >> (8 * i)) & 0xFF);
        return *this;
    }
    Body& bytes(std::string_view s) {
        b.append(s);
        return *this;
    }
    Body& string(std::string_view s) {
        b.append(s);
        b += '\0';
        return *this;
    }
};

inline std::string bnet(uint8_t id, const Body& body = {}) {
    const size_t n = 4 + body.b.size();
    std::string p;
    p.reserve(n);
    p += char(0xFF);
    p += char(id);
    p += char(n & 0xFF);
    p += char((n >> 8) & 0xFF);
    p.append(body.b);
    return p;
}

inline std::string bnls(uint8_t id, const Body& body = {}) {
    const size_t n = 3 + body.b.size();
    std::string p;
    p.reserve(n);
    p += char(n & 0xFF);
    p += char((n >> 8) & 0xFF);
    p += char(id);
    p.append(body.b);
    return p;
}

} // namespace limitwire
