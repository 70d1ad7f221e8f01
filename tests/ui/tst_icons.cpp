#include <QTest>
class tst_icons : public QObject { Q_OBJECT };
QTEST_MAIN(tst_icons)
#include "tst_icons.moc"
