#pragma once

#include "platform/DateTime.h"
#include "platform/MemTable.h"

#include <QDialog>

class QAction;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class TDBGrid;

// Modal list of the store's pre-sales of a date range. The caller fills it, and after
// "Adicionar" (OK) reads the current row of tbPrevenda and the rows of tbPrevendaItens.
class TFormPrevenda : public QDialog {
public:
    explicit TFormPrevenda(QWidget* parent = nullptr);

    QDateEdit* eDate1;
    QDateEdit* eDate2;
    QPushButton* btAdicionar;
    QPushButton* btCancelar;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    TDBGrid* DBGrid1;
    QLineEdit* ePreVenda;
    QLineEdit* eVendedor;
    QLineEdit* eValor;
    QPushButton* btVendedor;
    TDBGrid* eItens;
    QAction* ExcluirItem1;

    TMemTable tbPrevenda;
    TMemTable tbPrevendaItens;

    // Sets both pickers without reloading (the caller fills the list itself).
    void SetDates(TDateTime from, TDateTime to);
    TDateTime Date1() const;
    TDateTime Date2() const;

    void FormCreate();
    static void GetPreSale(TMemTable& FDataSet, TDateTime FDate1, TDateTime FDate2);
    static void GetPreSaleItens(TMemTable& FDataSet, int FID);
    void eDate1Change();
    void eDate2Change();
    void DBGrid1DblClick();
    void DBGrid1KeyDown(int Key);
    void PageControl1Change(int Index);
    void btVendedorClick();
    void ExcluirItem1Click();

private:
    void DateChanged(QDateEdit* changed);
};
