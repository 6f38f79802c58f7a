#pragma once

#include "models/ClassesDFe.h"
#include "models/DB.h"
#include "platform/DateTime.h"
#include "platform/MemTable.h"
#include "ui/TableModel.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TFormPrincipal;
class TMemTableDataSet;
class TReport;

// ---------------------------------------------------------------- settings state
// Read by GetConfig from the host's INI file and used by every unit of the application.

extern std::string BackendHost;     // "Host": address of the back-end
extern std::string DFeHost;         // "HostDFe": job-service host
extern int32_t DFePort;             // "Port": job-service TCP port
extern std::string TEFMode;         // "TEF": "INTEGRADO" or "NÃO INTEGRADO"
extern std::string NFCePrinter;     // "NFCePrinter": empty means preview
extern std::string DefaultCustomer; // "ClientePadrao"
extern std::string Enterprise;      // store identifier, from "StoreDefault"

// Kept outside section "General" (docs/settings.md); never shown, logged or written.
extern std::string BackendUser;
extern std::string BackendPassword;
extern std::string BackendRealm;
// True when the last GetConfig left the password out because others may read the file.
extern bool BackendPasswordRefused;
// What the operator is told at the opening when the password was left out; empty otherwise.
std::string BackendPasswordWarning();
// The issuer listed when the back-end lists none.
extern TDFeIssuer FallbackIssuer;

// The library's one back-end client and result set, made by the first GetConfig.
extern std::unique_ptr<TDB> DB;
extern std::unique_ptr<TResultSet> ResultSet;

// ---------------------------------------------------------------- host link state

extern QPointer<TFormPrincipal> MainFormHandle; // the window of the last CallProc
extern int32_t HostHandle;                      // the host's context value
extern std::string UserName;                    // the operator, as UTF-8

// "C:\Vesta\Bin\Vesta.ini" as a native path.
std::string ConfigFileName();

// Reads the settings; makes DB and ResultSet at the first call.
void GetConfig();
// Releases DB and ResultSet, as unloading the library does.
void FinalizeConfig();

// Calls the host's export "SetLibOpen" / "ResetLibOpen" with HostHandle when it has one.
void HostSetLibOpen();
void HostResetLibOpen();

// ---------------------------------------------------------------- unit operations

// The year in decimal digits followed by the month as two digits.
std::string GetAnoMes(TDateTime FData);
// The first "." becomes ","; the text read with the regional decimal separator, truncated.
int DotComma(const std::string& FValue);
// "nfce"/"SendMail" to the job service; the answer's reason.
std::string SendMail(const std::string& FKey, const std::string& FMail, int FMonth, int FYear);
// "http://" + DFeHost + ":" + DFePort.
std::string DFeBaseAddress();
// The shell's "open" of a document file; false when no program opens its type. Tests
// replace it.
extern std::function<bool(const std::string& FileName)> ShellOpen;

// ---------------------------------------------------------------- main window

// The NFC-e list of the store, made by CallProc inside a host window. It fills its parent
// and releases itself when closed.
class TFormPrincipal : public QWidget {
public:
    explicit TFormPrincipal(QWidget* parent = nullptr);
    ~TFormPrincipal() override;

    // Header.
    QComboBox* eEmitente;
    QPushButton* btPDV;
    // Query bar.
    QTabWidget* PageControl;
    QDateEdit* eDe;
    QDateEdit* eAte;
    QCheckBox* eAutorizadas;
    QCheckBox* eCanceladas;
    QLineEdit* lCliente;
    QPushButton* btCliente;
    QComboBox* eVendedor;
    QPushButton* btConsultar;
    QToolButton* btNFCe;
    // List.
    TDBGrid* eGrade;
    QPlainTextEdit* eObs;
    QLabel* eQtd;
    QLabel* eQtdAutorizadas;
    QLabel* eQtdCanceladas;
    // Action menu.
    QMenu* pmNFCE;
    QAction* Abrir1;
    QAction* Enviar1;
    QAction* Cancelar1;
    QAction* Imprimir1;
    QAction* StatusdoServio1;
    QAction* Configuraes1;
    QAction* Relatrio1;

    TMemTable tbNFCe;

    void FormCreate();
    void PopulateIssuer();
    void GetSalers();
    void GetNFCe();
    void ApplyFilter();
    void btConsultarClick();
    void eDeCloseUp();
    void eAteCloseUp();
    void eAutorizadasClick();
    void eCanceladasClick();
    void eVendedorChange();
    void eVendedorKeyDown(int Key);
    void lClienteKeyDown(int Key);
    void eGradeTitleClick(int Column);
    void DataSource1StateChange();
    void Abrir1Click();
    void Enviar1Click();
    void Cancelar1Click();
    void Imprimir1Click();
    void StatusdoServio1Click();
    void Configuraes1Click();
    void Relatrio1Click();
    void btPDVClick();
    void btClienteClick();

    // The issuer and seller objects behind the list items.
    const TDFeIssuer* SelectedIssuer() const;
    const std::vector<std::unique_ptr<TDFeIssuer>>& Issuers() const { return issuers_; }
    const std::vector<std::unique_ptr<TSaler>>& Salers() const { return salers_; }
    // The dates of the two pickers.
    TDateTime DateFrom() const;
    TDateTime DateTo() const;
    void SetDates(TDateTime from, TDateTime to);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void FormClose();

private:
    void BuildTable();
    void BuildWindow();
    void ConnectHandlers();
    std::string BuildFilter() const;

    std::vector<std::unique_ptr<TDFeIssuer>> issuers_;
    std::vector<std::unique_ptr<TSaler>> salers_;
    // The list report over tbNFCe.
    std::unique_ptr<TMemTableDataSet> listReportData_;
    std::unique_ptr<TReport> listReport_;
    bool closed_ = false;
};
