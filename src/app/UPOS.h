#pragma once

#include "models/ClassesDFe.h"

#include <QDialog>

#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

// The card data of a payment keyed by the operator: authorization, instalments and the
// network (card issuer) that took it.
class TFormPOS : public QDialog {
public:
    explicit TFormPOS(QWidget* parent = nullptr);

    QLineEdit* eAutorizacao;
    QLineEdit* eParcelas;
    QComboBox* eRede;
    QPushButton* btOK;
    QPushButton* btCancelar;

    void FormCreate();
    void FormShow();
    // Closes with OK only when the authorization and the instalments are whole numbers and a
    // network is selected; otherwise says which box is wrong and gives it the focus.
    void btOKClick();
    void FormKeyDown(int Key);
    void eAutorizacaoKeyDown(int Key);
    void eParcelasKeyDown(int Key);
    void eRedeKeyDown(int Key);

    // The card issuer of the selected network item; EListError when none is selected.
    const TCreditCardIssuer& SelectedNetwork() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::vector<std::unique_ptr<TCreditCardIssuer>> networks_;
};
