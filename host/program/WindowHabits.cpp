#include "WindowHabits.h"

#include "Core.h"

namespace {

constexpr char kSection[] = "Window";
// Wider than any screen: a width past it is a damaged file, not a habit.
constexpr int kWidestColumn = 5000;

QString fileOf(Core& core) {
    return core.pathOf(QStringLiteral("Quorvil.ini"));
}

QByteArray flag(bool on) {
    return on ? "1" : "0";
}

} // namespace

WindowHabits WindowHabits::Load(Core& core) {
    WindowHabits h;
    const QString path = fileOf(core);
    QByteArray v;
    if (core.ini.read(path, kSection, "MainWindow", &v))
        h.place = v;
    h.maximized = core.ini.read(path, kSection, "Maximized", &v) && v == "1";
    if (core.ini.read(path, kSection, "Columns", &v)) {
        const QList<QByteArray> widths = v.split(',');
        for (int c = 0; c < kColumns && c < widths.size(); ++c) {
            bool ok = false;
            const int w = widths[c].trimmed().toInt(&ok);
            h.columns.append(ok && w >= 0 && w <= kWidestColumn ? w : -1);
        }
    }
    if (core.ini.read(path, kSection, "AutoConnect", &v))
        h.autoConnect = v == "1";
    if (core.ini.read(path, kSection, "MinimizeToTray", &v))
        h.minimizeToTray = v == "1";
    return h;
}

void WindowHabits::save(Core& core) const {
    QByteArray widths;
    for (int c = 0; c < columns.size(); ++c)
        widths += (c ? "," : "") + QByteArray::number(columns[c]);
    core.ini.replaceSection(fileOf(core), kSection,
                            {{"MainWindow", place.value_or(QByteArray())},
                             {"Maximized", flag(maximized)},
                             {"Columns", widths},
                             {"AutoConnect", flag(autoConnect.value_or(false))},
                             {"MinimizeToTray", flag(minimizeToTray.value_or(true))}});
}
