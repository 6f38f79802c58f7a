#pragma once

#include "platform/MemTable.h"

#include <QDialog>

class QPushButton;
class TDBGrid;

// Modal list of the store's sellers; after OK the current row of tbVendedores is the seller
// picked (fields "id", "nome", "cpf").
class TFormVendedores : public QDialog {
public:
    explicit TFormVendedores(QWidget* parent = nullptr);

    TDBGrid* DBGrid1;
    QPushButton* btOK;
    QPushButton* btCancelar;
    TMemTable tbVendedores;

    void FormCreate();
    void FormKeyDown(int Key);
    // Fills FDataSet (fields ID, Nome, CPF) with the sellers of the store.
    static void GetSalers(TMemTable& FDataSet);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
