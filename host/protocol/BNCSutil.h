#pragma once

#include <QByteArray>
#include <QLibrary>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unordered_map>

// Local hashing through the bncsutil library, loaded at run time from the
// program folder first and then from the system's library path. Without it
// (or with a version older than asked for) every bot logs on through BNLS.
class BNCSutil {
  public:
    explicit BNCSutil(const QString& programFolder);

    // Loads on first use; false when the library or one of its functions is missing.
    bool load();
    bool loaded() const { return m_loaded; }
    QString libraryPath() const { return m_lib.fileName(); }

    // "1.2.0" -> 10200, compared with the library's own number.
    bool CheckHashingVersion(const QByteArray& required);
    QByteArray HashingVersionString();
    static quint32 VersionNumber(const QByteArray& text);

    bool CheckRevision(const QByteArray& formula, const QString& file1, const QString& file2,
                       const QString& file3, int versionFileNumber, qint32* checksum);
    // Version 0 on failure; `info` is then empty.
    qint32 ReadExeInfo(const QString& exePath, QByteArray* info);
    bool DecodeCDKey(const QByteArray& cdkey, qint32 clientToken, qint32 serverToken,
                     qint32* publicValue, qint32* product, QByteArray* hash20);
    QByteArray DoubleHash(const QByteArray& password, qint32 clientToken, qint32 serverToken);
    // The single hash of an account creation; empty when the library lacks it.
    QByteArray HashPassword(const QByteArray& password);

    // An NLS state is known to callers by a number of our own, never 0, that
    // names the library's state until NLSFree; a number that names none
    // (freed, or never given) reaches no library call.
    quintptr NLSInit(const QByteArray& username, const QByteArray& password);
    QByteArray NLSGetA(quintptr handle);
    QByteArray NLSGetM1(quintptr handle, const QByteArray& serverKeyB, const QByteArray& salt);
    void NLSFree(quintptr handle);
    // The state's salt and verifier (32 bytes each) for an account creation;
    // empty when the library lacks the function or it fails.
    QByteArray NLSAccountCreate(quintptr handle, const QByteArray& username);

    // How many getExeInfo calls the last ReadExeInfo made, and with which sizes.
    QList<int> lastExeInfoSizes() const { return m_exeInfoSizes; }

  private:
    // The library's own C functions, declared from what we pass and expect.
    // bncsutil writes its checksum and version through `unsigned long`, which
    // is 64 bits wide here; we give it that much room and keep the low 32.
    using GetVersionFn = unsigned long (*)();
    using GetVersionStringFn = int (*)(char* buffer);
    using CheckRevisionFlatFn = int (*)(const char* formula, const char* file1, const char* file2,
                                        const char* file3, int mpqNumber, unsigned long* checksum);
    using GetExeInfoFn = int (*)(const char* file, char* buffer, std::size_t size,
                                 std::uint32_t* version, int platform);
    using KdQuickFn = int (*)(const char* cdkey, std::uint32_t clientToken,
                              std::uint32_t serverToken, std::uint32_t* publicValue,
                              std::uint32_t* product, char* hash, std::size_t hashSize);
    using DoubleHashFn = void (*)(const char* password, std::uint32_t clientToken,
                                  std::uint32_t serverToken, char* out20);
    using NlsInitFn = void* (*)(const char* username, const char* password);
    using NlsGetAFn = void (*)(void* nls, char* out32);
    using NlsGetM1Fn = void (*)(void* nls, char* out20, const char* B, const char* salt);
    using NlsFreeFn = void (*)(void* nls);
    // Needed only to create accounts; a library without them still logs on.
    using HashPasswordFn = void (*)(const char* password, char* out20);
    using NlsAccountCreateFn = unsigned long (*)(void* nls, char* buf, unsigned long size);

    QString m_folder;
    QLibrary m_lib;
    bool m_tried = false;
    bool m_loaded = false;
    QList<int> m_exeInfoSizes;

    GetVersionFn m_getVersion = nullptr;
    GetVersionStringFn m_getVersionString = nullptr;
    CheckRevisionFlatFn m_checkRevisionFlat = nullptr;
    GetExeInfoFn m_getExeInfo = nullptr;
    KdQuickFn m_kdQuick = nullptr;
    DoubleHashFn m_doubleHash = nullptr;
    NlsInitFn m_nlsInit = nullptr;
    NlsGetAFn m_nlsGetA = nullptr;
    NlsGetM1Fn m_nlsGetM1 = nullptr;
    NlsFreeFn m_nlsFree = nullptr;
    HashPasswordFn m_hashPassword = nullptr;
    NlsAccountCreateFn m_nlsAccountCreate = nullptr;

    void* nlsState(quintptr handle) const;
    std::unordered_map<quintptr, void*> m_nlsStates;
    quintptr m_lastNlsHandle = 0;
};
