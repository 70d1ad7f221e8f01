/*
 * Looks accounts up and registers them under lower-cased keys; every insertion goes through add(),
 * which does not overwrite an existing entry.
 */
#include "AccountBook.h"

#include "RealmHashes.h"

namespace localrealm {

bool AccountBook::contains(const QByteArray& name) const {
    return accounts_.contains(name.toLower());
}

// The pointer reaches into the hash, so it must not be used after a later add().
const AccountBook::Account* AccountBook::find(const QByteArray& name) const {
    const auto it = accounts_.constFind(name.toLower());
    return it == accounts_.constEnd() ? nullptr : &it.value();
}

bool AccountBook::add(const Account& account) {
    if (account.name.isEmpty() || contains(account.name))
        return false;
    accounts_.insert(account.name.toLower(), account);
    return true;
}

bool AccountBook::addWithPassword(const QByteArray& name, const QByteArray& password) {
    return add({name, hashes::passwordHash(password), hashes::nlsSalt(name),
                hashes::nlsVerifier(name, password)});
}

} // namespace localrealm
