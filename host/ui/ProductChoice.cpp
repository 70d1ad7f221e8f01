#include "ProductChoice.h"

#include "uisupport/Twips.h"

#include <QRadioButton>

namespace {

// Every slot of the frame holds one product of the table.
constexpr bool offersEverySlot() {
    for (int slot = 0; slot < ProductChoice::kCount; ++slot)
        if (!Products::inDialogSlot(slot))
            return false;
    return ProductChoice::kCount > 0;
}
static_assert(offersEverySlot(), "the product table offers one product for each option");

// The frame's size, and its options' places in it (twips): the first option
// kFirstTop from the frame's top, the others at most kRowStep apart, all of
// them above the bottom margin however many the table offers.
constexpr int kWidth = 2655;
constexpr int kHeight = 3135;
constexpr int kFirstTop = 240;
constexpr int kOptionHeight = 255;
constexpr int kBottomMargin = 120;
constexpr int kRowStep = [] {
    const int room = kHeight - kBottomMargin - kOptionHeight - kFirstTop;
    return ProductChoice::kCount > 1 && room / (ProductChoice::kCount - 1) < 360
               ? room / (ProductChoice::kCount - 1)
               : 360;
}();

} // namespace

ProductChoice::ProductChoice(QWidget* parent, int left, int top)
    : QGroupBox(QStringLiteral("Client"), parent) {
    Twips::place(this, left, top, kWidth, kHeight);
    for (int slot = 0; slot < kCount; ++slot) {
        const ProductInfo& p = *Products::inDialogSlot(slot);
        auto* o = new QRadioButton(QString::fromLatin1(p.caption), this);
        Twips::place(o, 240, kFirstTop + kRowStep * slot, 2295, kOptionHeight);
        o->setEnabled(p.userSelectable);
        connect(o, &QRadioButton::toggled, this, [this, &p](bool on) {
            if (on)
                emit chosen(p);
        });
        m_options[slot] = o;
    }
    m_options[0]->setChecked(true);
}

QRadioButton* ProductChoice::option(int slot) const {
    return slot >= 0 && slot < kCount ? m_options[slot] : nullptr;
}

QRadioButton* ProductChoice::option(const char* code) const {
    for (int slot = 0; slot < kCount; ++slot)
        if (qstrcmp(codeAt(slot), code) == 0)
            return m_options[slot];
    return nullptr;
}

int ProductChoice::chosenSlot() const {
    for (int slot = 0; slot < kCount; ++slot)
        if (m_options[slot]->isChecked())
            return slot;
    return -1;
}

const char* ProductChoice::codeAt(int slot) {
    const ProductInfo* p = Products::inDialogSlot(slot);
    return p && slot < kCount ? p->code : "";
}

bool ProductChoice::choose(const QByteArray& code) {
    const QByteArray wanted = code.toLower();
    for (int slot = 0; slot < kCount; ++slot) {
        if (wanted != QByteArray(codeAt(slot)).toLower())
            continue;
        // A click on the chosen option says nothing; choosing it again still does.
        const bool already = m_options[slot]->isChecked();
        m_options[slot]->setChecked(true);
        if (already)
            emit chosen(*Products::inDialogSlot(slot));
        return true;
    }
    return false;
}
