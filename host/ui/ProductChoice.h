#pragma once

#include "protocol/ProductTable.h"

#include <QGroupBox>

class QRadioButton;

// The setup dialog's Client frame: one option for each product the product
// table offers, in the slot the table gives it, with the table's caption.
class ProductChoice : public QGroupBox {
    Q_OBJECT
  public:
    static constexpr int kCount = Products::dialogOptionCount();

    // Placed at (left, top) in its parent, in twips.
    ProductChoice(QWidget* parent, int left, int top);

    // The option in `slot`, nullptr outside the frame.
    QRadioButton* option(int slot) const;
    // The option of the product `code`, as the table spells it; nullptr when none.
    QRadioButton* option(const char* code) const;
    // The slot of the chosen option; -1 when none is chosen.
    int chosenSlot() const;
    // The code of the product in `slot`; "" outside the frame.
    static const char* codeAt(int slot);
    // Chooses the product `code` (case ignored) and tells so even when it was
    // chosen already; false when the frame offers no such product.
    bool choose(const QByteArray& code);

  signals:
    // An option became chosen, by a click or by choose().
    void chosen(const ProductInfo& product);

  private:
    QRadioButton* m_options[kCount] = {};
};
