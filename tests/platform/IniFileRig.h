#pragma once

// What the settings-file tests share: a temporary folder to put files in and
// read them back, and a record of the faults the store reports.
#include <platform/IniFile.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

using platform::IniStore;
using Op = platform::IniStore::Operation;

// Each fault the store reports, as "read|reason", "write|reason" or "create|reason".
struct FaultLog {
    QStringList lines;
    void attach(IniStore& ini) {
        ini.setFaultReporter([this](const QString&, Op op, const QString& reason) {
            lines << (op == Op::Read ? "read|" : op == Op::Write ? "write|" : "create|") + reason;
        });
    }
};

class IniFileRig {
  protected:
    QTemporaryDir dir;
    QString path(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
    static void put(const QString& p, const QByteArray& data) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    static QByteArray get(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
