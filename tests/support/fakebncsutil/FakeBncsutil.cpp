// The hashing library's C functions with results a test decides. Settings
// come from fake_bncsutil_script(key, value) (or FAKE_BNCSUTIL_<KEY> in the
// environment at load and reset); every call is noted in a log a test reads
// through fake_bncsutil_log().
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Script {
    long version = 10200;
    long checkRevisionResult = 1;
    long checksum = 0x12345678;
    long exeInfoLength = 32; // what getExeInfo says the text needs; 0 fails
    long exeVersion = 0x01100101;
    long kdQuickResult = 1;
    long nlsInitResult = 1;
    long accountCreateResult = 1; // 0: nls_account_create fails
};

Script g_script;
std::string g_log;
long g_liveNls = 0;

void fromEnvironment() {
    struct Key {
        const char* name;
        long* value;
    };
    const Key keys[] = {{"FAKE_BNCSUTIL_VERSION", &g_script.version},
                        {"FAKE_BNCSUTIL_CHECKREVISION", &g_script.checkRevisionResult},
                        {"FAKE_BNCSUTIL_EXEINFO_LENGTH", &g_script.exeInfoLength},
                        {"FAKE_BNCSUTIL_KDQUICK", &g_script.kdQuickResult},
                        {"FAKE_BNCSUTIL_NLSINIT", &g_script.nlsInitResult}};
    for (const Key& k : keys)
        if (const char* v = std::getenv(k.name))
            *k.value = std::strtol(v, nullptr, 0);
}

void note(const std::string& entry) {
    g_log += entry;
    g_log += ';';
}

void putDword(char* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[i] = char((v >> (8 * i)) & 0xFF);
}

struct Nls {
    char username[64];
};

struct Loaded {
    Loaded() { fromEnvironment(); }
} g_loaded;

} // namespace

extern "C" {

void fake_bncsutil_reset() {
    g_script = Script();
    g_log.clear();
    g_liveNls = 0;
    fromEnvironment();
}

int fake_bncsutil_script(const char* key, long value) {
    const std::string k = key ? key : "";
    if (k == "version")
        g_script.version = value;
    else if (k == "checkRevision")
        g_script.checkRevisionResult = value;
    else if (k == "checksum")
        g_script.checksum = value;
    else if (k == "exeInfoLength")
        g_script.exeInfoLength = value;
    else if (k == "exeVersion")
        g_script.exeVersion = value;
    else if (k == "kdQuick")
        g_script.kdQuickResult = value;
    else if (k == "nlsInit")
        g_script.nlsInitResult = value;
    else if (k == "accountCreate")
        g_script.accountCreateResult = value;
    else
        return 0;
    return 1;
}

const char* fake_bncsutil_log() {
    return g_log.c_str();
}
long fake_bncsutil_live_nls() {
    return g_liveNls;
}

unsigned long bncsutil_getVersion() {
    return (unsigned long)g_script.version;
}

int bncsutil_getVersionString(char* buffer) {
    const long v = g_script.version;
    char text[32];
    const int n =
        std::snprintf(text, sizeof text, "%ld.%ld.%ld", v / 10000, v / 100 % 100, v % 100);
    const int keep = n < 11 ? n : 11;
    std::memcpy(buffer, text, size_t(keep));
    buffer[keep] = '\0';
    return keep;
}

int checkRevisionFlat(const char* formula, const char* file1, const char*, const char*,
                      int mpqNumber, unsigned long* checksum) {
    note("checkRevisionFlat:" + std::string(formula ? formula : "") + ":" +
         std::to_string(mpqNumber) + ":" + std::string(file1 ? file1 : ""));
    *checksum = (unsigned long)(std::uint32_t)g_script.checksum;
    return int(g_script.checkRevisionResult);
}

int getExeInfo(const char*, char* buffer, std::size_t size, std::uint32_t* version, int platform) {
    note("getExeInfo:" + std::to_string(size) + ":" + std::to_string(platform));
    if (g_script.exeInfoLength == 0)
        return 0;
    const std::string text = "game.exe 01/02/03 04:05:06 " + std::to_string(g_script.exeInfoLength);
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    *version = std::uint32_t(g_script.exeVersion);
    return int(g_script.exeInfoLength);
}

int kd_quick(const char* cdkey, std::uint32_t clientToken, std::uint32_t serverToken,
             std::uint32_t* publicValue, std::uint32_t* product, char* hash, std::size_t hashSize) {
    note("kd_quick:" + std::string(cdkey ? cdkey : "") + ":" + std::to_string(hashSize));
    if (!g_script.kdQuickResult)
        return 0;
    *publicValue = 0x00ABCDEF;
    *product = 0x11;
    // Tokens in the hash let a test see they were handed on.
    std::memset(hash, 0x4B, hashSize);
    if (hashSize >= 8) {
        putDword(hash, clientToken);
        putDword(hash + 4, serverToken);
    }
    return 1;
}

void doubleHashPassword(const char* password, std::uint32_t clientToken, std::uint32_t serverToken,
                        char* out20) {
    note("doubleHashPassword");
    std::memset(out20, 0, 20);
    putDword(out20, clientToken);
    putDword(out20 + 4, serverToken);
    std::strncpy(out20 + 8, password ? password : "", 12);
}

// The single hash marks itself and carries the password, so a test sees
// which hash went out and over what.
void hashPassword(const char* password, char* out20) {
    note("hashPassword");
    std::memset(out20, 0x31, 20);
    std::strncpy(out20 + 1, password ? password : "", 19);
}

void* nls_init(const char* username, const char*) {
    note("nls_init");
    if (!g_script.nlsInitResult)
        return nullptr;
    auto* nls = static_cast<Nls*>(std::calloc(1, sizeof(Nls)));
    std::strncpy(nls->username, username ? username : "", sizeof nls->username - 1);
    ++g_liveNls;
    return nls;
}

void nls_get_A(void*, char* out32) {
    note("nls_get_A");
    for (int i = 0; i < 32; ++i)
        out32[i] = char(0xA0 ^ i);
}

// The proof mixes the server key and the salt byte by byte, so a test can
// see each was read from its own place.
void nls_get_M1(void*, char* out20, const char* B, const char* salt) {
    note("nls_get_M1");
    for (int i = 0; i < 20; ++i)
        out20[i] = char(B[i] ^ salt[i]);
}

// Salt 0x5A ^ i, verifier from the state's name, then the name the state
// holds in upper case, as the real library writes it.
unsigned long nls_account_create(void* nls, char* buf, unsigned long bufSize) {
    note("nls_account_create");
    const Nls* n = static_cast<const Nls*>(nls);
    const std::size_t len = std::strlen(n->username);
    if (!g_script.accountCreateResult || bufSize < len + 65)
        return 0;
    for (int i = 0; i < 32; ++i)
        buf[i] = char(0x5A ^ i);
    for (int i = 0; i < 32; ++i)
        buf[32 + i] = char(len ? n->username[std::size_t(i) % len] ^ 0x76 : 0x76);
    for (std::size_t i = 0; i <= len; ++i)
        buf[64 + i] = char(std::toupper((unsigned char)n->username[i]));
    return (unsigned long)(len + 65);
}

void nls_free(void* nls) {
    note("nls_free");
    std::free(nls);
    --g_liveNls;
}

} // extern "C"
