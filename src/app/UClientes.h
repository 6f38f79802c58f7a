#pragma once

#include "models/Customer.h"
#include "platform/MemTable.h"

#include <QDialog>

#include <string>

// True for 11 digits passing the CPF check or 14 passing the CNPJ check, punctuation aside.
bool IsValidCPFCNPJ(const std::string& Document);

class QComboBox;
class QLineEdit;
class QPushButton;

// True while the dialog holds a customer that the back-end does not know yet.
extern bool NewCustomer;

// Finds a customer of the back-end by CPF or CNPJ, shows it, registers a new one or edits
// an existing one. After OK the caller reads the boxes and the city table.
class TFormClientes : public QDialog {
public:
    explicit TFormClientes(QWidget* parent = nullptr);

    QLineEdit* eID;
    QLineEdit* eCPFCNPJ;
    QLineEdit* eTelefone;
    QLineEdit* eNome;
    QLineEdit* eEmail;
    QLineEdit* eEndereco;
    QLineEdit* eNumero;
    QLineEdit* eComplemento;
    QLineEdit* eBairro;
    QLineEdit* eCEP;
    QComboBox* eUF;
    QComboBox* eCidade;
    QPushButton* btEditar;
    QPushButton* btOK;
    QPushButton* btCancelar;

    TMemTable tbCliente;
    TMemTable tbCidades;
    // The id the back-end gave the customer of the last successful PostCustomer; 0 when its
    // answer named none.
    int PostedId = 0;

    // Fills Customer from the back-end's first match; leaves it as it was when none.
    static void GetCustomer(TCustomer& Customer, const std::string& CPFCNPJ);
    // Fills the table with every match.
    static void GetCustomer(TMemTable& Table, const std::string& CPFCNPJ);
    // Fills the table and the city list with the cities of the state.
    void GetCity(TMemTable& Table, const std::string& UF);
    bool PostCustomer(const TCustomer& Customer);
    bool PatchCustomer(const TCustomer& Customer);
    void FillCustomer(TCustomer& Customer);
    void ClearFields();
    void EnableFields(bool Enabled);
    // Moves the city table to the row whose Nome equals the text; false when there is none.
    bool LocateCity(const std::string& Name);

    void FormCreate();
    void FormShow();
    void eCPFCNPJKeyDown(int Key);
    void eUFExit();
    void btEditarClick();
    // Saves what the dialog holds (a new customer, or an edit under way).
    void btOKMouseDown();
    // OK, clicked or pressed from the keyboard: saves first, then closes with OK.
    void btOKClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // PatchCustomer with its outcome shown.
    void SaveEdit(const TCustomer& customer);
};
