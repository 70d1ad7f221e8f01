#pragma once

#include <QByteArray>
#include <QHash>

namespace localrealm {

// The realm's accounts, in memory for the run. Names match without regard to case. An
// account may know the secrets of both password proofs, one of them, or none (registered by
// a first logon, when any proof is taken).
class AccountBook {
  public:
    struct Account {
        QByteArray name;         // as first written
        QByteArray passwordHash; // older proof: the single hash, 20 bytes; empty if unknown
        QByteArray salt;         // NLS: 32 bytes each; empty if unknown
        QByteArray verifier;
    };

    bool contains(const QByteArray& name) const;
    const Account* find(const QByteArray& name) const;
    // False when the name is empty or taken.
    bool add(const Account& account);
    // An account with a known password: both proofs can be checked.
    bool addWithPassword(const QByteArray& name, const QByteArray& password);
    int size() const { return int(accounts_.size()); }

  private:
    QHash<QByteArray, Account> accounts_; // by lower-case name
};

} // namespace localrealm
