#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

class Core;

// What the main window keeps between runs in Quorvil.ini's [Window]
// section: where it was, the list's column widths and the Settings toggles.
// Each is kept as soon as it changes, so a run that ends badly keeps them.
struct WindowHabits {
    static constexpr int kColumns = 6;

    std::optional<QByteArray> place; // as Placement writes a window's place
    bool maximized = false;
    // One width a column, in pixels; -1 where none usable is kept.
    QList<int> columns;
    std::optional<bool> autoConnect;
    std::optional<bool> minimizeToTray;

    // What the file holds; a missing or unusable value stays unset.
    static WindowHabits Load(Core& core);
    // One replace of the section, every value given.
    void save(Core& core) const;
};
