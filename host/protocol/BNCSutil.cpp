#include "BNCSutil.h"

#include <QFile>

BNCSutil::BNCSutil(const QString& programFolder) : m_folder(programFolder) {}

bool BNCSutil::load() {
    if (m_tried)
        return m_loaded;
    m_tried = true;
    const QString local = m_folder + QStringLiteral("/libbncsutil.so");
    m_lib.setFileName(QFile::exists(local) ? local : QStringLiteral("bncsutil"));
    if (!m_lib.load())
        return false;
    auto get = [this](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(m_lib.resolve(name));
        return fn != nullptr;
    };
    m_loaded = get(m_getVersion, "bncsutil_getVersion") &&
               get(m_getVersionString, "bncsutil_getVersionString") &&
               get(m_checkRevisionFlat, "checkRevisionFlat") && get(m_getExeInfo, "getExeInfo") &&
               get(m_kdQuick, "kd_quick") && get(m_doubleHash, "doubleHashPassword") &&
               get(m_nlsInit, "nls_init") && get(m_nlsGetA, "nls_get_A") &&
               get(m_nlsGetM1, "nls_get_M1") && get(m_nlsFree, "nls_free");
    if (m_loaded) {
        get(m_hashPassword, "hashPassword");
        get(m_nlsAccountCreate, "nls_account_create");
    }
    return m_loaded;
}

quint32 BNCSutil::VersionNumber(const QByteArray& text) {
    const QList<QByteArray> parts = text.split('.');
    quint32 total = 0;
    quint32 weight = 1;
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        total += parts[i].trimmed().toUInt() * weight;
        weight *= 100;
    }
    return total;
}

bool BNCSutil::CheckHashingVersion(const QByteArray& required) {
    if (!load())
        return false;
    return quint32(m_getVersion()) >= VersionNumber(required);
}

QByteArray BNCSutil::HashingVersionString() {
    if (!load())
        return {};
    // Twelve bytes as the library asks, with a guard band past them.
    char buffer[64] = {};
    const int n = m_getVersionString(buffer);
    return QByteArray(buffer, qBound(0, n, 12));
}

bool BNCSutil::CheckRevision(const QByteArray& formula, const QString& file1, const QString& file2,
                             const QString& file3, int versionFileNumber, qint32* checksum) {
    if (!load())
        return false;
    unsigned long sum = 0;
    const int r =
        m_checkRevisionFlat(formula.constData(), QFile::encodeName(file1).constData(),
                            QFile::encodeName(file2).constData(),
                            QFile::encodeName(file3).constData(), versionFileNumber, &sum);
    *checksum = qint32(quint32(sum));
    return r > 0;
}

qint32 BNCSutil::ReadExeInfo(const QString& exePath, QByteArray* info) {
    m_exeInfoSizes.clear();
    info->clear();
    if (!load())
        return 0;
    const QByteArray path = QFile::encodeName(exePath);
    int size = 256;
    QByteArray buffer;
    std::uint32_t version = 0;
    auto call = [&] {
        buffer = QByteArray(size, '\0');
        m_exeInfoSizes.append(size);
        return m_getExeInfo(path.constData(), buffer.data(), std::size_t(size), &version, 1);
    };
    int result = call();
    if (result == 0)
        return 0;
    while (result > size) {
        if (size > 1024)
            return 0;
        size += 256;
        result = call();
        if (result == 0)
            return 0;
    }
    *info = buffer.left(buffer.indexOf('\0') < 0 ? buffer.size() : buffer.indexOf('\0'));
    return qint32(version);
}

bool BNCSutil::DecodeCDKey(const QByteArray& cdkey, qint32 clientToken, qint32 serverToken,
                           qint32* publicValue, qint32* product, QByteArray* hash20) {
    *hash20 = QByteArray(20, '\0');
    if (!load())
        return false;
    std::uint32_t pub = 0, prod = 0;
    const int r = m_kdQuick(cdkey.constData(), std::uint32_t(clientToken),
                            std::uint32_t(serverToken), &pub, &prod, hash20->data(), 20);
    *publicValue = qint32(pub);
    *product = qint32(prod);
    return r != 0;
}

QByteArray BNCSutil::DoubleHash(const QByteArray& password, qint32 clientToken,
                                qint32 serverToken) {
    QByteArray out(20, '\0');
    if (load())
        m_doubleHash(password.constData(), std::uint32_t(clientToken), std::uint32_t(serverToken),
                     out.data());
    return out;
}

QByteArray BNCSutil::HashPassword(const QByteArray& password) {
    if (!load() || !m_hashPassword)
        return {};
    QByteArray out(20, '\0');
    m_hashPassword(password.constData(), out.data());
    return out;
}

void* BNCSutil::nlsState(quintptr handle) const {
    const auto it = m_nlsStates.find(handle);
    return it == m_nlsStates.end() ? nullptr : it->second;
}

quintptr BNCSutil::NLSInit(const QByteArray& username, const QByteArray& password) {
    if (!load())
        return 0;
    void* state = m_nlsInit(username.constData(), password.constData());
    if (!state)
        return 0;
    m_nlsStates.emplace(++m_lastNlsHandle, state);
    return m_lastNlsHandle;
}

QByteArray BNCSutil::NLSGetA(quintptr handle) {
    QByteArray out(32, '\0');
    if (void* state = nlsState(handle))
        m_nlsGetA(state, out.data());
    return out;
}

QByteArray BNCSutil::NLSGetM1(quintptr handle, const QByteArray& serverKeyB,
                              const QByteArray& salt) {
    QByteArray out(20, '\0');
    // The library reads exactly 32 bytes of each; short packets are padded with zeros.
    QByteArray b = serverKeyB.left(32), s = salt.left(32);
    b.resize(32, '\0');
    s.resize(32, '\0');
    if (void* state = nlsState(handle))
        m_nlsGetM1(state, out.data(), b.constData(), s.constData());
    return out;
}

void BNCSutil::NLSFree(quintptr handle) {
    if (void* state = nlsState(handle)) {
        m_nlsStates.erase(handle);
        m_nlsFree(state);
    }
}

QByteArray BNCSutil::NLSAccountCreate(quintptr handle, const QByteArray& username) {
    void* state = nlsState(handle);
    if (!state || !m_nlsAccountCreate)
        return {};
    // The library writes salt, verifier and its own copy of the name the
    // state was made with, and asks for that much room.
    QByteArray buffer(64 + username.size() + 1, '\0');
    const unsigned long n = m_nlsAccountCreate(state, buffer.data(), (unsigned long)buffer.size());
    if (n < 64 || n > (unsigned long)buffer.size())
        return {};
    return buffer.left(64);
}
