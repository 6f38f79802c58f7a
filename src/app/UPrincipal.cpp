/*
 * Holds the settings and back-end objects shared by the whole program, and the main window that
 * lists NFC-e notes and opens, prints, mails and cancels them. GetConfig comes first: it reads the
 * ini file into the globals and creates DB and ResultSet, which the window uses without testing
 * them. GetNFCe settles pending work, queries the back-end and refills tbNFCe, while the check
 * boxes, seller and client only filter those rows in memory. Operations on a note go to the DFe
 * service, through RunJob or the download functions, and take their data from the current row.
 * FinalizeConfig releases the back-end objects at the end.
 */
#include "app/UPrincipal.h"

#include "app/ErrorLog.h"
#include "app/IssueJournal.h"
#include "app/OperatorMessages.h"
#include "app/PendingWrites.h"
#include "app/UClientes.h"
#include "app/UConfig.h"
#include "app/UPDV.h"
#include "danfe/ModuleDFe.h"
#include "models/Controller.h"
#include "models/Jobs.h"
#include "models/NFCe.h"
#include "models/Request.h"
#include "models/Routes.h"
#include "platform/DynLib.h"
#include "platform/FormatSettings.h"
#include "platform/IniFiles.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"
#include "report/MemTableDataSet.h"
#include "report/Report.h"
#include "ui/AutoSelect.h"
#include "ui/Dialogs.h"
#include "ui/Guard.h"
#include "ui/Keys.h"
#include "ui/Widgets.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <sys/stat.h>

// ---------------------------------------------------------------- unit state

std::string BackendHost;
// DFeHost and DFePort locate the service used by RunJob, and DFeBaseAddress builds the download
// address from the same pair. The back-end has its own host in BackendHost.
std::string DFeHost;
int32_t DFePort = 0;
std::string TEFMode;
std::string NFCePrinter;
std::string DefaultCustomer;
// Store identifier in lower case, as GetConfig normalizes it. It is the first argument of the
// back-end routes built here and goes into the job parameters as well.
std::string Enterprise;
std::string BackendUser;
std::string BackendPassword;
std::string BackendRealm;
// Issuer data from the ini file, which PopulateIssuer offers only when the list of issuers would
// otherwise be empty.
TDFeIssuer FallbackIssuer;
// Created once by GetConfig. A later GetConfig refreshes the globals but keeps this client, with
// the address and credentials it was built with, until FinalizeConfig has released it.
std::unique_ptr<TDB> DB;
// The one result buffer for queries of this window and of the dialogs. Each load replaces the rows
// before it, so a loop over it has to end before the next query starts.
std::unique_ptr<TResultSet> ResultSet;

// Set by ReadBackendPassword and turned into the operator's message by BackendPasswordWarning.
bool BackendPasswordRefused = false;

// A QPointer becomes null by itself when the window is deleted, so LogBackendError can test it
// even after the window has closed and destroyed itself.
QPointer<TFormPrincipal> MainFormHandle;
// Passed back to the host program as the argument of each notification in CallHost.
int32_t HostHandle = 0;
std::string UserName;

namespace {

const char* const General = "General";
const char* const BackendSection = "Backend";
const char* const FallbackSection = "FallbackIssuer";

// A back-end failure, caught inside TDB, goes to the error log. Its message names the
// address called; the credentials travel only in the Digest header and never reach it.
void LogBackendError(TDB*, const std::string& className, const std::string& message) {
    // Noted ahead of the logging and outside the try block, so a log that cannot be written does
    // not lose the failure.
    NoteBackendFailure(className);
    try {
        // The window title names the module in the log; it is empty while there is no main window,
        // for example when a query fails during start-up.
        const std::string module =
            MainFormHandle ? MainFormHandle->windowTitle().toStdString() : std::string();
        SaveLogError(message, className, module, "");
    } catch (...) {
        // The back-end client reports from inside its own error handling: nothing may leave.
    }
}

void ReadFallbackIssuer(const TIniFile& ini) {
    // Starting from a fresh object keeps a repeated GetConfig from leaving old values in fields
    // that are not read here, such as Complement.
    FallbackIssuer = TDFeIssuer();
    FallbackIssuer.ID = 1;
    FallbackIssuer.CorporateCode = ini.ReadString(FallbackSection, "CorporateCode", "");
    FallbackIssuer.IE = ini.ReadString(FallbackSection, "IE", "");
    FallbackIssuer.Name = ini.ReadString(FallbackSection, "Name", "EMITENTE PADRÃO");
    FallbackIssuer.Trade = ini.ReadString(FallbackSection, "Trade", "");
    FallbackIssuer.Phone = ini.ReadString(FallbackSection, "Phone", "");
    FallbackIssuer.ZipCode = ini.ReadInteger(FallbackSection, "ZipCode", 0);
    FallbackIssuer.Street = ini.ReadString(FallbackSection, "Street", "");
    FallbackIssuer.Number = ini.ReadString(FallbackSection, "Number", "");
    FallbackIssuer.Neighborhood = ini.ReadString(FallbackSection, "Neighborhood", "");
    FallbackIssuer.CodeCity = ini.ReadInteger(FallbackSection, "CodeCity", 0);
    FallbackIssuer.City = ini.ReadString(FallbackSection, "City", "");
    FallbackIssuer.State = ini.ReadString(FallbackSection, "State", "");
    FallbackIssuer.CRT = 0;
}

// The back-end password is taken only from a settings file that no one but its owner can
// read; otherwise the back-end gets no password and the error log says why.
std::string ReadBackendPassword(const TIniFile& ini) {
    // Cleared on each reading, so once the file's permissions are corrected the next GetConfig no
    // longer reports a refusal.
    BackendPasswordRefused = false;
    const std::string password = ini.ReadString(BackendSection, "Password", "");
    struct stat info {};
    // The mask 077 covers the permission bits of group and others: mode 0600 gives 0 and is
    // accepted, mode 0640 gives 040 and is refused. A failed stat refuses as well. An empty
    // password returns before the test, because there is nothing to protect and nothing to warn
    // about.
    if (password.empty() ||
        (stat(ConfigFileName().c_str(), &info) == 0 && (info.st_mode & 077) == 0))
        return password;
    BackendPasswordRefused = true;
    // The entry names the file and the reason but leaves the password out.
    SaveLogError("A senha do back-end não foi usada: o arquivo " + ConfigFileName() +
                     " pode ser lido por outros usuários.",
                 "EConfigError", "GetConfig", "");
    return "";
}

// Calls a notification function that the host program may export. The name is looked up on each
// call, and when the library or the export is missing the method simply returns, so the window
// also works without such a host.
void CallHost(const char* exportName) {
    const TDynLib host = TDynLib::Self();
    if (!host.Loaded())
        return;
    if (auto* notify = host.Function<void(int32_t)>(exportName))
        notify(HostHandle);
}

// Makes a text literal for a table filter. Inner quotes are doubled so that they do not end the
// literal early: D'ÁGUA becomes 'D''ÁGUA'.
std::string QuotedStr(const std::string& text) {
    return "'" + StringReplaceAll(text, "'", "''") + "'";
}

// Common path of the mail, cancel and status operations: the parameter model is turned into JSON,
// addressed to the procedure proc of module "nfce" and sent to the DFe service. The result is the
// raw answer text, which the callers decode with ReadJobAnswer.
std::string RunJob(const std::string& proc, const TModel& param) {
    TJobRequest job;
    job.Host = DFeHost;
    job.Port = DFePort;
    job.Module->Name = "nfce";
    job.Module->Proc = proc;
    job.Module->Param = param.ToJsonString();
    // The lambda holds job by reference, so it may run only while this call lasts; handing it to
    // something that runs later would leave it with a destroyed object.
    return CallJobService([&job] { return job.Execute(); });
}

} // namespace

// The single source of the settings path, used for reading, for the permission test and for
// writing, so the three always concern the same file.
std::string ConfigFileName() {
    return NativePath("C:\\Vesta\\Bin\\Vesta.ini").string();
}

// May be called again at any time to refresh the globals from the file, as Configuraes1Click does;
// a missing key gives the default passed with it. Only the first call, or one after
// FinalizeConfig, creates the back-end objects.
void GetConfig() {
    {
        const TIniFile ini(ConfigFileName());
        BackendHost = ini.ReadString(General, "Host", "");
        DFeHost = ini.ReadString(General, "HostDFe", "");
        DFePort = ini.ReadInteger(General, "Port", 0);
        TEFMode = ini.ReadString(General, "TEF", "NÃO INTEGRADO");
        NFCePrinter = ini.ReadString(General, "NFCePrinter", "");
        DefaultCustomer = ini.ReadString(General, "ClientePadrao", "");
        const std::string store = AnsiLowerCase(ini.ReadString(General, "StoreDefault", ""));
        // The name is lower-cased before the comparison, so "Marlin" and "MARLIN" are also
        // replaced by "fenwick"; any other store name is used as it is.
        Enterprise = store == "marlin" ? "fenwick" : store;

        BackendUser = ini.ReadString(BackendSection, "User", "");
        BackendPassword = ReadBackendPassword(ini);
        BackendRealm = ini.ReadString(BackendSection, "Realm", "");
        ReadFallbackIssuer(ini);
        // Both limits are static members, so they apply to every job request made afterwards and
        // not to one object.
        TJobRequest::CreateNFCeIdleLimit =
            ini.ReadInteger("DFe", "IssueIdleLimit", TJobRequest::DefaultCreateNFCeIdleLimit);
        TJobRequest::CreateNFCeTotalLimit =
            ini.ReadInteger("DFe", "IssueTotalLimit", TJobRequest::DefaultCreateNFCeTotalLimit);
    }
    // ResultSet stands for both objects here, since they are created together and released
    // together.
    if (!ResultSet) {
        DB = std::make_unique<TDB>("http://" + BackendHost + ":8000/corvid/v1/marlin/index.php",
                                   BackendUser, BackendPassword, BackendRealm);
        // Attached before the first query can run, so a failure of that query already reaches the
        // error log.
        DB->OnError = LogBackendError;
        ResultSet = std::make_unique<TResultSet>();
    }
}

// An empty result means there is nothing to tell. The text depends on the flag set by GetConfig,
// so it is meaningful only after that call.
std::string BackendPasswordWarning() {
    if (!BackendPasswordRefused)
        return "";
    const std::string file = ConfigFileName();
    return "A senha do back-end não foi usada porque o arquivo " + file +
           " pode ser lido por outros usuários; sem ela o back-end recusa as consultas e "
           "gravações. Deixe o arquivo legível só pelo seu dono (por exemplo: chmod 600 " +
           file + ") e abra o PDV novamente.";
}

// After this call DB and ResultSet are null and no query may run until GetConfig has created them
// again.
void FinalizeConfig() {
    ResultSet.reset();
    DB.reset();
}

// Counterpart of HostResetLibOpen, which FormClose calls when the window goes away.
void HostSetLibOpen() {
    CallHost("SetLibOpen");
}

void HostResetLibOpen() {
    CallHost("ResetLibOpen");
}

// Year and month without a separator, for example 202403 for 15 March 2024. The downloads receive
// it with the key and the issuer's CNPJ.
std::string GetAnoMes(TDateTime FData) {
    return FormatDateTime("yyyymm", FData);
}

// Reads a number written with a decimal point under settings whose decimal separator is a comma,
// then cuts the fraction toward zero: "2.750" becomes "2,750" and returns 2. Only the first point
// is replaced, and text without one goes to StrToFloat unchanged.
int DotComma(const std::string& FValue) {
    std::string text = FValue;
    if (const size_t dot = text.find('.'); dot != std::string::npos)
        text[dot] = ',';
    return static_cast<int>(std::trunc(StrToFloat(text)));
}

std::string DFeBaseAddress() {
    return "http://" + DFeHost + ":" + IntToStr(DFePort);
}

// A variable rather than a plain function, so that the way a file is opened can be exchanged at
// run time. False means that no application could be started for it.
std::function<bool(const std::string& FileName)> ShellOpen = [](const std::string& FileName) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(FileName)));
};

// Month and year are those of the note's issue, as Enviar1Click passes them. The service's Motive
// text is returned whatever the outcome, so the caller shows it and cannot tell success from
// refusal by it.
std::string SendMail(const std::string& FKey, const std::string& FMail, int FMonth, int FYear) {
    TDFeMailParam param;
    param.Enterprise = Enterprise;
    param.Key = FKey;
    param.Address = FMail;
    param.Month = FMonth;
    param.Year = FYear;
    return ReadJobAnswer<TDFeBasicResponse>(RunJob("SendMail", param))->Motive;
}

// ---------------------------------------------------------------- window

TFormPrincipal::TFormPrincipal(QWidget* parent) : QWidget(parent) {
    setObjectName("FormPrincipal");
    MarkOwnWindow(*this);
    // Closing the window deletes it, so it has to be created with new, and no plain pointer to it
    // may be used after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::FramelessWindowHint);
    UseWindowLocale(*this);
    // The order matters: BuildWindow binds the grid to the fields made by BuildTable, and
    // ConnectHandlers needs the widgets that BuildWindow creates.
    BuildTable();
    BuildWindow();
    ConnectHandlers();
    if (parent) {
        hide(); // a child would show with its parent; CallProc shows it once it is filled
        // Inside a host window this widget has no layout to size it, so it watches the parent and
        // eventFilter repeats the parent's size on each resize. Without a parent it opens as a
        // window of its own with a fixed starting size.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    } else {
        resize(800, 600);
    }
    FormCreate();
}

TFormPrincipal::~TFormPrincipal() = default;

void TFormPrincipal::BuildTable() {
    tbNFCe.AddField("ID", TFieldType::ftInteger);
    tbNFCe.AddField("Numero", TFieldType::ftInteger);
    // The access key of an NFC-e has 44 digits, more than any integer type holds, and is therefore
    // text.
    tbNFCe.AddField("Chave", TFieldType::ftString, 44);
    tbNFCe.AddField("Operacao", TFieldType::ftString, 1);
    tbNFCe.AddField("Data", TFieldType::ftDate);
    tbNFCe.AddField("Valor", TFieldType::ftFloat).DisplayFormat = "###,###,##0.00";
    tbNFCe.AddField("Status", TFieldType::ftString, 255);
    tbNFCe.AddField("Caixa", TFieldType::ftString, 50);
    tbNFCe.AddField("Cliente", TFieldType::ftString, 100);
    // A punctuated CNPJ needs all 18 characters: 14 digits and 4 marks.
    tbNFCe.AddField("CPF", TFieldType::ftString, 18); // CPF or a company's CNPJ
    tbNFCe.AddField("Vendedor", TFieldType::ftString, 100);
    tbNFCe.AddField("Protocolo", TFieldType::ftString, 15);
    tbNFCe.AddField("clmtoMotivo", TFieldType::ftString, 255);
    // "Sequencia" is the normal order of the list. "Relat" sorts by status, cashier, seller,
    // client and date for the report, and Relatrio1Click switches between the two.
    tbNFCe.AddIndex("Sequencia", "ID");
    tbNFCe.AddIndex("Relat", "Status;Caixa;Vendedor;Cliente;Data");
    tbNFCe.AddIndex("Autorizadas", "Status");
    tbNFCe.AddIndex("Canceladas", "Status");
    tbNFCe.SetIndexName("Sequencia");
}

void TFormPrincipal::BuildWindow() {
    eEmitente = Named(new QComboBox(this), "eEmitente");
    eEmitente->setMinimumWidth(320);
    btPDV = Named(new QPushButton("PDV", this), "btPDV");

    PageControl = Named(new QTabWidget(this), "PageControl");
    auto* page = new QWidget(PageControl);
    PageControl->addTab(page, "NFC-e");

    eDe = Named(new QDateEdit(page), "eDe");
    eAte = Named(new QDateEdit(page), "eAte");
    for (QDateEdit* picker : {eDe, eAte}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat("dd/MM/yyyy");
        picker->setMinimumWidth(picker->sizeHint().width()); // the date is always whole
    }
    eAutorizadas = Named(new QCheckBox("Autorizadas", page), "eAutorizadas");
    eCanceladas = Named(new QCheckBox("Canceladas", page), "eCanceladas");
    // Both boxes start checked, so the first filter built from them admits authorized and
    // cancelled notes alike.
    eAutorizadas->setChecked(true);
    eCanceladas->setChecked(true);
    lCliente = Named(new QLineEdit(page), "lCliente");
    lCliente->setMinimumWidth(130); // room for a CNPJ
    auto* clienteLabel = new QLabel("Cliente:", page);
    QFont bold = clienteLabel->font();
    bold.setBold(true);
    clienteLabel->setFont(bold);
    clienteLabel->setStyleSheet("color: navy");
    btCliente = Named(new QPushButton("...", page), "btCliente");
    btCliente->setFixedWidth(btCliente->fontMetrics().horizontalAdvance("...") + 16);
    eVendedor = Named(new QComboBox(page), "eVendedor");
    eVendedor->setMinimumWidth(200);
    btConsultar = Named(new QPushButton("Consultar", page), "btConsultar");
    btNFCe = Named(new QToolButton(page), "btNFCe");
    btNFCe->setText("NFC-e");
    btNFCe->setPopupMode(QToolButton::MenuButtonPopup);

    eGrade = Named(new TDBGrid(page), "eGrade");
    // The order of this list numbers the columns. The widths below refer to them by position, 0
    // for Numero, 1 for Chave, 2 for Data, 3 for Valor and 6 for Cliente, so inserting or moving a
    // column means changing those numbers too.
    eGrade->SetDataSet(tbNFCe, {{"Numero", "Número"},
                                {"Chave", "Chave"},
                                {"Data", "Data"},
                                {"Valor", "Valor"},
                                {"Status", "Status"},
                                {"Vendedor", "Vendedor"},
                                {"Cliente", "Cliente"},
                                {"CPF", "CPF"},
                                {"clmtoMotivo", "Motivo do Cancelamento"}});
    // Each column as wide as its widest value and its title: the access key is read whole
    // (44 digits, all of one width) and a customer's name on one line. At the smallest window
    // the grid scrolls sideways, pixel by pixel, rather than cut a column.
    const std::pair<int, QString> widest[] = {{0, QString(9, '0')},
                                              {1, QString(44, '0')},
                                              {2, "00/00/0000"},
                                              {3, "000.000.000,00"},
                                              {6, QString(32, 'X')}};
    // Takes the larger of the sample text with 24 pixels of margin and the room the title asks
    // for. Columns not listed keep their default width.
    for (const auto& [column, text] : widest)
        eGrade->setColumnWidth(column,
                               std::max(eGrade->fontMetrics().horizontalAdvance(text) + 24,
                                        eGrade->horizontalHeader()->sectionSizeHint(column)));
    eGrade->setWordWrap(false);
    eGrade->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    eObs = Named(new QPlainTextEdit(page), "eObs");
    eObs->setReadOnly(true);
    eObs->setMaximumHeight(70);
    eQtd = Named(new QLabel(page), "eQtd");
    eQtdAutorizadas = Named(new QLabel(page), "eQtdAutorizadas");
    eQtdCanceladas = Named(new QLabel(page), "eQtdCanceladas");

    pmNFCE = Named(new QMenu(this), "pmNFCE");
    Abrir1 = pmNFCE->addAction("Abrir");
    Abrir1->setObjectName("Abrir1");
    Enviar1 = pmNFCE->addAction("Enviar");
    Enviar1->setObjectName("Enviar1");
    Cancelar1 = pmNFCE->addAction("Cancelar");
    Cancelar1->setObjectName("Cancelar1");
    Imprimir1 = pmNFCE->addAction("Imprimir");
    Imprimir1->setObjectName("Imprimir1");
    StatusdoServio1 = pmNFCE->addAction("Status do Serviço");
    StatusdoServio1->setObjectName("StatusdoServio1");
    pmNFCE->addSeparator();
    Configuraes1 = pmNFCE->addAction("Configurações");
    Configuraes1->setObjectName("Configuraes1");
    Relatrio1 = pmNFCE->addAction("Relatório");
    Relatrio1->setObjectName("Relatrio1");
    btNFCe->setMenu(pmNFCE);
    // Makes the grid emit customContextMenuRequested instead of showing a menu itself;
    // ConnectHandlers answers with pmNFCE, the same menu that btNFCe drops down.
    eGrade->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel("Emitente:", this));
    header->addWidget(eEmitente);
    header->addStretch();
    header->addWidget(btPDV);

    // The query bar takes two rows, so that it fits the narrowest window the host gives.
    auto* dates = new QHBoxLayout;
    dates->addWidget(new QLabel("De:", page));
    dates->addWidget(eDe);
    dates->addWidget(new QLabel("Até:", page));
    dates->addWidget(eAte);
    dates->addWidget(eAutorizadas);
    dates->addWidget(eCanceladas);
    dates->addStretch();
    dates->addWidget(btConsultar);
    dates->addWidget(btNFCe);
    auto* people = new QHBoxLayout;
    people->addWidget(clienteLabel);
    people->addWidget(lCliente);
    people->addWidget(btCliente);
    people->addSpacing(12);
    people->addWidget(new QLabel("Vendedor:", page));
    people->addWidget(eVendedor);
    people->addStretch();
    auto* query = new QVBoxLayout;
    query->addLayout(dates);
    query->addLayout(people);

    auto* footer = new QHBoxLayout;
    footer->addWidget(new QLabel("Qtd. Total:", page));
    footer->addWidget(eQtd);
    footer->addSpacing(20);
    footer->addWidget(new QLabel("Autorizadas:", page));
    footer->addWidget(eQtdAutorizadas);
    footer->addSpacing(20);
    footer->addWidget(new QLabel("Canceladas:", page));
    footer->addWidget(eQtdCanceladas);
    footer->addStretch();

    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addLayout(query);
    pageLayout->addWidget(eGrade, 1);
    pageLayout->addWidget(eObs);
    pageLayout->addLayout(footer);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(PageControl, 1);

    eEmitente->setFocus();
}

// Most slots are wrapped in guard or Guarded, which gives an exception thrown by a handler one
// place to end instead of passing through Qt's event loop.
void TFormPrincipal::ConnectHandlers() {
    connect(btConsultar, &QPushButton::clicked, this,
            guard(this, &TFormPrincipal::btConsultarClick));
    connect(btPDV, &QPushButton::clicked, this, guard(this, &TFormPrincipal::btPDVClick));
    connect(btCliente, &QPushButton::clicked, this, guard(this, &TFormPrincipal::btClienteClick));
    // A date is picked by a click or by Enter in the calendar; either closes it.
    using TDatePicked = void (QCalendarWidget::*)(QDate);
    // Only the calendar popup triggers a reload. A date typed into the box, or set by SetDates,
    // waits for the next query.
    for (TDatePicked picked : {&QCalendarWidget::clicked, &QCalendarWidget::activated}) {
        connect(eDe->calendarWidget(), picked, this, guard(this, &TFormPrincipal::eDeCloseUp));
        connect(eAte->calendarWidget(), picked, this, guard(this, &TFormPrincipal::eAteCloseUp));
    }
    // clicked, unlike toggled, is not emitted by setChecked, so a change made by code does not run
    // the filter.
    connect(eAutorizadas, &QCheckBox::clicked, this,
            guard(this, &TFormPrincipal::eAutorizadasClick));
    connect(eCanceladas, &QCheckBox::clicked, this, guard(this, &TFormPrincipal::eCanceladasClick));
    // activated reports only a choice made by the operator; filling the list in GetSalers
    // therefore applies no filter.
    connect(eVendedor, &QComboBox::activated, this, guard(this, &TFormPrincipal::eVendedorChange));
    eVendedor->installEventFilter(this);
    lCliente->installEventFilter(this);
    connect(eGrade, &TDBGrid::titleClicked, this, guard(this, &TFormPrincipal::eGradeTitleClick));
    // In a scroll area the position arrives in coordinates of the viewport, not of the grid with
    // its header, so it is the viewport that converts it.
    connect(eGrade, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmNFCE->popup(eGrade->viewport()->mapToGlobal(at)); });
    // In MenuButtonPopup mode only the arrow opens the menu; this makes the main part of the
    // button open it too.
    connect(btNFCe, &QToolButton::clicked, btNFCe, &QToolButton::showMenu);
    connect(Abrir1, &QAction::triggered, this, guard(this, &TFormPrincipal::Abrir1Click));
    // A double click or Enter on a row opens its PDF.
    connect(eGrade, &QAbstractItemView::doubleClicked, this,
            guard(this, &TFormPrincipal::Abrir1Click));
    connect(eGrade, &TDBGrid::keyDown, this, [this](int key) {
        if (key == Key::Enter)
            Guarded([this] { Abrir1Click(); });
    });
    connect(Enviar1, &QAction::triggered, this, guard(this, &TFormPrincipal::Enviar1Click));
    connect(Cancelar1, &QAction::triggered, this, guard(this, &TFormPrincipal::Cancelar1Click));
    connect(Imprimir1, &QAction::triggered, this, guard(this, &TFormPrincipal::Imprimir1Click));
    connect(StatusdoServio1, &QAction::triggered, this,
            guard(this, &TFormPrincipal::StatusdoServio1Click));
    connect(Configuraes1, &QAction::triggered, this,
            guard(this, &TFormPrincipal::Configuraes1Click));
    connect(Relatrio1, &QAction::triggered, this, guard(this, &TFormPrincipal::Relatrio1Click));
    tbNFCe.Subscribe([this](TDataEvent event) {
        if (event == TDataEvent::deStateChange)
            Guarded([this] { DataSource1StateChange(); });
    });
}

// Serves the parent's resizing and the keys of the seller and client boxes. Keys are only
// observed: the event still goes on to its widget, so typing and list navigation work as usual.
bool TFormPrincipal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    } else if (event->type() == QEvent::KeyPress && (watched == eVendedor || watched == lCliente)) {
        const int key = KeyCodeOf(*static_cast<QKeyEvent*>(event));
        if (watched == eVendedor)
            Guarded([&] { eVendedorKeyDown(key); });
        else
            Guarded([&] { lClienteKeyDown(key); });
    }
    return QWidget::eventFilter(watched, event);
}

void TFormPrincipal::FormCreate() {
    btCliente->setFixedHeight(lCliente->sizeHint().height());
}

void TFormPrincipal::closeEvent(QCloseEvent* event) {
    // The close is accepted after the guarded call, so an error while notifying the host does not
    // keep the window open.
    Guarded([this] { FormClose(); });
    event->accept();
}

void TFormPrincipal::FormClose() {
    // Qt can deliver more than one close event to a widget. The flag is set before the host is
    // called, so the host hears of the closing once, even if its function closes the window again.
    if (closed_)
        return;
    closed_ = true;
    HostResetLibOpen();
}

TDateTime TFormPrincipal::DateFrom() const {
    return FromQDate(eDe->date());
}

TDateTime TFormPrincipal::DateTo() const {
    return FromQDate(eAte->date());
}

// Needs no signal blocking, since the handlers listen to the calendar popups and not to the date
// boxes. The list is left as it is until someone calls GetNFCe.
void TFormPrincipal::SetDates(TDateTime from, TDateTime to) {
    eDe->setDate(ToQDate(from));
    eAte->setDate(ToQDate(to));
}

// Null means that nothing is selected, and callers have to test for it. The object belongs to
// issuers_, so the pointer must not be kept across a PopulateIssuer call.
const TDFeIssuer* TFormPrincipal::SelectedIssuer() const {
    const int index = eEmitente->currentIndex();
    if (index < 0 || index >= static_cast<int>(issuers_.size()))
        return nullptr;
    return issuers_[index].get();
}

// Fills eEmitente and issuers_ in parallel, so a list position is also an index into the vector.
// An answer that is not a valid "viewissuer" model leaves an already filled list untouched.
void TFormPrincipal::PopulateIssuer() {
    ResultSet->LoadData(DB->Get(FormatRoute(Routes::Issuer, {Enterprise})));
    if (ResultSet->GetValidDataModel("viewissuer")) {
        eEmitente->clear();
        issuers_.clear();
        for (ResultSet->First(); !ResultSet->Eof(); ResultSet->Next()) {
            auto issuer = std::make_unique<TDFeIssuer>();
            issuer->ID = ResultSet->FieldByName("id").AsInteger();
            issuer->CorporateCode = ResultSet->FieldByName("corporateCode").AsString();
            issuer->IE = ResultSet->FieldByName("ie").AsString();
            issuer->Name = ResultSet->FieldByName("name").AsString();
            issuer->Trade = ResultSet->FieldByName("trade").AsString();
            issuer->Phone = ResultSet->FieldByName("phone").AsString();
            issuer->ZipCode = ResultSet->FieldByName("zipCode").AsInteger();
            issuer->Street = ResultSet->FieldByName("street").AsString();
            issuer->Number = ResultSet->FieldByName("number").AsString();
            issuer->Complement = ResultSet->FieldByName("complement").AsString();
            issuer->Neighborhood = ResultSet->FieldByName("neighborhood").AsString();
            issuer->CodeCity = ResultSet->FieldByName("codeCity").AsInteger();
            issuer->City = ResultSet->FieldByName("city").AsString();
            issuer->State = ResultSet->FieldByName("state").AsString();
            issuer->CRT = ResultSet->FieldByName("crt").AsInteger();
            eEmitente->addItem(Q(issuer->Name));
            issuers_.push_back(std::move(issuer));
        }
        eEmitente->setCurrentIndex(0);
    }
    // Reached both when the answer was not valid on a first call and when it was valid but had no
    // rows. In either case issuers_ is empty too, so the fallback takes index 0 in both.
    if (eEmitente->count() == 0) {
        auto issuer = std::make_unique<TDFeIssuer>(FallbackIssuer);
        issuer->ID = 1;
        issuer->Complement.clear();
        issuer->CRT = 0;
        eEmitente->addItem(Q(issuer->Name));
        issuers_.push_back(std::move(issuer));
        // The fallback is listed but not selected. SelectedIssuer then returns null and btPDVClick
        // refuses to open the sale screen until the operator has picked the issuer on purpose.
        eEmitente->setCurrentIndex(-1);
    }
}

void TFormPrincipal::GetSalers() {
    ResultSet->LoadData(DB->Get(FormatRoute(Routes::Salers, {Enterprise})));
    // An invalid answer returns before anything is cleared, so the sellers loaded earlier remain
    // available.
    if (!ResultSet->GetValidDataModel("salers"))
        return;
    eVendedor->clear();
    salers_.clear();
    // This entry has no counterpart in salers_, so the seller at list index 1 is salers_[0].
    // BuildFilter relies on index 0 meaning no restriction.
    eVendedor->addItem("TODOS");
    for (ResultSet->First(); !ResultSet->Eof(); ResultSet->Next()) {
        auto saler = std::make_unique<TSaler>();
        saler->ID = ResultSet->FieldByName("id").AsInteger();
        saler->Name = ResultSet->FieldByName("name").AsString();
        saler->SocialCode = ResultSet->FieldByName("socialCode").AsString();
        eVendedor->addItem(Q(saler->Name));
        salers_.push_back(std::move(saler));
    }
    eVendedor->setCurrentIndex(0);
}

void TFormPrincipal::GetNFCe() {
    // Issue attempts left without their answer are settled, and the records of issued sales
    // the back-end missed sent, before the list is read.
    Guarded([] {
        for (const std::string& text : ResolvePendingAttempts())
            Dialogs().ShowMessage(text);
    });
    // Guarded separately from the step above, so a failure in one of them prevents neither the
    // other nor the reading of the list.
    Guarded([] { SendPendingWrites(); });
    // The route takes the dates in year-month-day form, for example 2024-03-05, independent of the
    // display format of the pickers.
    const std::string from = FormatDateTime("yyyy-mm-dd", DateFrom());
    const std::string to = FormatDateTime("yyyy-mm-dd", DateTo());
    ResultSet->LoadData(DB->Get(FormatRoute(Routes::NFCe, {Enterprise, from, to})));
    // Emptied only after the answer has been loaded, so an exception raised by the query leaves
    // the previous rows on screen.
    tbNFCe.EmptyDataSet();
    for (ResultSet->First(); !ResultSet->Eof(); ResultSet->Next()) {
        tbNFCe.Append();
        try {
            tbNFCe.FieldByName("ID").SetAsInteger(ResultSet->FieldByName("id").AsInteger());
            tbNFCe.FieldByName("Numero").SetAsInteger(ResultSet->FieldByName("number").AsInteger());
            tbNFCe.FieldByName("Chave").SetAsString(ResultSet->FieldByName("key").AsString());
            tbNFCe.FieldByName("Operacao")
                .SetAsString(ResultSet->FieldByName("operation").AsString());
            tbNFCe.FieldByName("Data").SetAsDateTime(ResultSet->FieldByName("date").AsDate());
            tbNFCe.FieldByName("Valor").SetAsFloat(ResultSet->FieldByName("value").AsFloat());
            tbNFCe.FieldByName("Status").SetAsString(ResultSet->FieldByName("status").AsString());
            tbNFCe.FieldByName("Caixa").SetAsString(ResultSet->FieldByName("cashier").AsString());
            tbNFCe.FieldByName("Cliente").SetAsString(ResultSet->FieldByName("client").AsString());
            tbNFCe.FieldByName("CPF").SetAsString(ResultSet->FieldByName("socialCode").AsString());
            tbNFCe.FieldByName("Vendedor").SetAsString(ResultSet->FieldByName("saler").AsString());
            tbNFCe.FieldByName("Protocolo")
                .SetAsString(ResultSet->FieldByName("protocol").AsString());
            tbNFCe.FieldByName("clmtoMotivo")
                .SetAsString(ResultSet->FieldByName("cancelJustify").AsString());
        } catch (...) {
            tbNFCe.Cancel(); // no half-filled row stays behind
            throw;
        }
        tbNFCe.Post();
    }
}

// Joins the restrictions into one expression. With seller ANA, no client and both boxes checked
// the result is vendedor='ANA' and (status='AUTORIZADO' or status='CANCELADO'). A status term is
// always present, so the filter is never empty.
std::string TFormPrincipal::BuildFilter() const {
    std::vector<std::string> terms;
    if (eVendedor->currentIndex() > 0)
        terms.push_back("vendedor=" + QuotedStr(Text(eVendedor->currentText())));
    // The text is compared as typed, with or without punctuation, so it has to be written the way
    // the CPF column holds it.
    if (!lCliente->text().isEmpty())
        terms.push_back("cpf=" + QuotedStr(Text(lCliente->text())));
    std::string status;
    // The order of the tests decides: an unchecked eAutorizadas selects cancelled notes before
    // eCanceladas is looked at.
    if (!eAutorizadas->isChecked())
        status = "status='CANCELADO'";
    else if (!eCanceladas->isChecked())
        status = "status='AUTORIZADO'";
    else if (terms.empty())
        status = "status='AUTORIZADO' or status='CANCELADO'";
    else
        status = "(status='AUTORIZADO' or status='CANCELADO')";
    terms.push_back(status);
    return JoinStrings(terms, " and ");
}

// Works on the rows already loaded and runs no query. Filtering is off while the expression is
// exchanged, and switching it on again makes the table test its rows against the new one.
void TFormPrincipal::ApplyFilter() {
    const std::string filter = BuildFilter();
    tbNFCe.SetFiltered(false);
    tbNFCe.SetFilter(filter);
    tbNFCe.SetFiltered(true);
}

void TFormPrincipal::btConsultarClick() {
    // Has to exist before GetNFCe, because it observes the back-end calls made during its
    // lifetime; created afterwards it would have nothing to report.
    const TBackendCalls calls;
    GetNFCe();
    if (calls.Unreachable())
        ShowBackendUnreachable("A lista de NFC-e não foi consultada.");
    eQtd->setText(Q(IntToStr(tbNFCe.RecordCount())));
}

// Reloads for a range of one day or more. While the end lies before the start nothing happens, so
// the operator can go on to correct the other date.
void TFormPrincipal::eDeCloseUp() {
    if (DateTo() >= DateFrom())
        GetNFCe();
}

void TFormPrincipal::eAteCloseUp() {
    eDeCloseUp();
}

void TFormPrincipal::eAutorizadasClick() {
    ApplyFilter();
}

void TFormPrincipal::eCanceladasClick() {
    ApplyFilter();
}

void TFormPrincipal::eVendedorChange() {
    ApplyFilter();
}

void TFormPrincipal::eVendedorKeyDown(int Key) {
    if (Key == Key::Enter)
        ApplyFilter();
}

void TFormPrincipal::lClienteKeyDown(int Key) {
    if (Key == Key::Enter)
        ApplyFilter();
}

// Sorts by the field behind the clicked title. A column without a field name is ignored. The
// choice lasts until another order is set, which the report does when it returns to "Sequencia".
void TFormPrincipal::eGradeTitleClick(int Column) {
    const std::string field = eGrade->ColumnFieldName(Column);
    if (!field.empty())
        tbNFCe.SetIndexFieldNames(field);
}

// Shows the cancellation reason of the current row. Clearing comes first, so a note without a
// reason does not keep the text of the previous one; this also removes the mail answer that
// Enviar1Click has added.
void TFormPrincipal::DataSource1StateChange() {
    eObs->clear();
    const std::string motive = tbNFCe.FieldByName("clmtoMotivo").AsString();
    if (!motive.empty())
        eObs->appendPlainText(Q("Motivo: " + motive));
}

// Fetches the PDF of the current note into a lasting folder and opens it with the system's viewer.
// Key, issuer CNPJ and issue month together tell the service which file is wanted; without a
// selected issuer the CNPJ goes out empty.
void TFormPrincipal::Abrir1Click() {
    const std::string key = tbNFCe.FieldByName("Chave").AsString();
    const TDFeIssuer* issuer = SelectedIssuer();
    const std::string cnpj = issuer ? issuer->CorporateCode : std::string();
    const std::string anoMes = GetAnoMes(tbNFCe.FieldByName("Data").AsDateTime());
    const std::filesystem::path folder = ExecutableFolder() / ".." / "NFCe" / "PDF";
    std::error_code error;
    // With an error_code the function reports failure without throwing, and a folder that already
    // exists is not an error.
    std::filesystem::create_directories(folder, error);
    if (error)
        return;
    // lexically_normal resolves the ".." in the text of the path, so bin/../NFCe/PDF becomes
    // NFCe/PDF and the messages below show a readable location.
    const std::string file = (folder / (key + ".pdf")).lexically_normal().string();
    if (!DownloadPDF(DFeBaseAddress(), key, file, cnpj, anoMes))
        throw Exception("O PDF da NFC-e " + key + " não pôde ser obtido do serviço em " +
                        DFeBaseAddress() + ".");
    if (!std::filesystem::exists(file))
        Dialogs().ShowMessage("O arquivo não foi localizado!\r" + file);
    else if (!ShellOpen(file))
        Dialogs().ShowMessage("Nenhum leitor de PDF foi encontrado para abrir a NFC-e.\rO PDF foi "
                              "salvo em:\r" +
                              file);
}

void TFormPrincipal::Imprimir1Click() {
    // Checked before any download, because only an authorized note may be printed.
    if (tbNFCe.FieldByName("Status").AsString() != "AUTORIZADO") {
        Dialogs().ShowMessage("Esta NFC-e está cancelada e não pode ser impressa.");
        return;
    }
    const std::string key = tbNFCe.FieldByName("Chave").AsString();
    const TDFeIssuer* issuer = SelectedIssuer();
    const std::string cnpj = issuer ? issuer->CorporateCode : std::string();
    const std::string anoMes = GetAnoMes(tbNFCe.FieldByName("Data").AsDateTime());
    const std::filesystem::path folder = ExecutableFolder() / "TempData";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return;
    // Has to stay alive until PrintDANFE has returned, since that function gets only the name of
    // the file and not its content.
    const TArquivoTemporario file(folder, "nfce-", ".xml");
    if (!DownloadXML(DFeBaseAddress(), key, file.Nome(), cnpj, anoMes))
        throw Exception("O XML da NFC-e " + key + " não pôde ser obtido do serviço em " +
                        DFeBaseAddress() + "; a NFC-e não foi impressa.");
    PrintDANFE(file.Nome(), NFCePrinter, Enterprise);
}

void TFormPrincipal::Enviar1Click() {
    if (tbNFCe.FieldByName("Status").AsString() != "AUTORIZADO") {
        Dialogs().ShowMessage("NFC-e Cancelada, não pode ser enviada.");
        return;
    }
    std::string address;
    // Leaving the input box without confirming ends the method before anything is sent.
    if (!Dialogs().InputQuery("Enviar NFC-e por e-mail", "e-Mail", address))
        return;
    // The month and year sent are those of the issue date, not of today: a note of 31 January
    // mailed in February is still asked for under January.
    const TDateTime issued = tbNFCe.FieldByName("Data").AsDateTime();
    const std::string reason =
        SendMail(tbNFCe.FieldByName("Chave").AsString(), address, MonthOf(issued), YearOf(issued));
    // The answer is added to eObs and not shown in a message box, so a displayed text stays above
    // it.
    eObs->appendPlainText(Q(reason));
}

// Cancels the current note at the tax authority first and records the change in the back-end
// afterwards. The order is deliberate: a refused cancellation must not mark the note as cancelled,
// while a record that fails to be written can be sent later.
void TFormPrincipal::Cancelar1Click() {
    if (tbNFCe.FieldByName("Status").AsString() != "AUTORIZADO")
        return;
    // The cancellation event of an NFC-e requires a justification of at least 15 characters.
    // Utf8Length counts characters, so an accented letter counts once although it takes two bytes.
    constexpr int ShortestJustification = 15;
    std::string justify;
    // justify is declared outside the loop, so a text that was too short comes back in the next
    // input box and can be completed instead of typed again.
    while (true) {
        if (!Dialogs().InputQuery("Cancelamento de NFC-e", "Justificativa", justify))
            return;
        if (Utf8Length(justify) >= ShortestJustification)
            break;
        Dialogs().ShowMessage("A justificativa deve ter no mínimo 15 caracteres.");
    }
    justify = AnsiUpperCase(justify);

    TDFeCancelParam param;
    param.Enterprise = Enterprise;
    param.Key = tbNFCe.FieldByName("Chave").AsString();
    param.Protocol = tbNFCe.FieldByName("Protocolo").AsString();
    param.Justify = justify;
    // The back-end finds the record by this id, whereas the tax authority identifies the note by
    // key and protocol.
    const std::string recordId = tbNFCe.FieldByName("ID").AsString();
    const auto answer = ReadJobAnswer<TDFeBasicResponse>(RunJob("Cancel", param));

    std::string notRecorded;
    // Any other status leaves the back-end untouched; the operator then sees only the service's
    // code and reason.
    if (answer->Stat == JobAnswer::EventRegistered) {
        // Cancelled at the tax authority: the back-end's record follows through the pending
        // writes, so a failure now is sent again later and not lost.
        TCancelNFCe cancel;
        cancel.Status = 2;
        cancel.CancelJustify = justify;
        TPendingWrite write;
        write.Method = "PATCH";
        write.Route = FormatRoute(Routes::Update, {Enterprise, std::string("nfce"), recordId});
        write.Model = "CancelNFCe";
        write.Message = "Tentando Atualizar";
        write.Element = cancel.ToJsonString();
        write.Keys = {"id",  "number", "date",      "cashier", "client",  "value",
                      "key", "saler",  "operation", "issuer",  "protocol"};
        bool taken = false;
        try {
            // Stored before it is sent, so the record survives if the program ends during the
            // sending. The write counts as taken when it is no longer among those
            // SendPendingWrites returns.
            KeepPendingWrites({write});
            const std::vector<TPendingWrite> left = SendPendingWrites();
            taken = std::find(left.begin(), left.end(), write) == left.end();
        } catch (const Exception&) {
            // Reached when the pending writes could not be stored or processed; a single direct
            // attempt then decides the message.
            taken = SendWrite(write);
        }
        if (!taken)
            notRecorded = "\r\rATENÇÃO: o cancelamento não pôde ser gravado agora no back-end; a "
                          "lista ainda mostra a NFC-e como AUTORIZADO. A gravação será enviada "
                          "novamente ao abrir a lista de NFC-e e na próxima emissão.";
    }
    Dialogs().ShowMessage("Código: " + IntToStr(answer->Stat) + " - " + answer->Motive +
                          notRecorded);
    // Runs after each answered request, successful or refused, so the list shows what the back-end
    // now holds.
    GetNFCe();
}

void TFormPrincipal::StatusdoServio1Click() {
    TBasicParam param;
    param.Enterprise = Enterprise;
    // The reply text is shown whatever it says; the check changes nothing in the list.
    Dialogs().ShowMessage(ReadJobAnswer<TDFeBasicResponse>(RunJob("Status", param))->Motive);
}

void TFormPrincipal::Relatrio1Click() {
    // The design is read on the first use and kept with its data source for later calls. The
    // source reads tbNFCe itself, so each preview shows the current rows without loading the
    // report again.
    if (!listReport_) {
        QFile design(":/reports/ListaNFCe.json");
        if (!design.open(QIODevice::ReadOnly))
            throw Exception("O relatório da lista de NFC-e não foi encontrado.");
        // Kept as a member because the report receives only a plain pointer to it; it has to live
        // as long as the report does.
        listReportData_ = std::make_unique<TMemTableDataSet>(tbNFCe);
        listReport_ = std::make_unique<TReport>();
        listReport_->LoadFromText(design.readAll().toStdString());
        listReport_->SetDataSet("tbNFCe", listReportData_.get());
    }
    // The list is back in its own order whatever the preview does.
    struct TRestoreOrder {
        // The destructor restores the order on each way out of the method, also when preparing or
        // showing the report throws.
        TMemTable& table;
        ~TRestoreOrder() { table.SetIndexName("Sequencia"); }
    } restoreOrder{tbNFCe};
    // The report takes its rows in the order of the table, so the index has to be set before
    // PrepareReport.
    tbNFCe.SetIndexName("Relat");
    listReport_->PrepareReport();
    listReport_->ShowPreview();
}

void TFormPrincipal::Configuraes1Click() {
    TFormConfig form(this);
    // Read again so that the form starts from what the file holds now, including changes made to
    // it outside the program.
    GetConfig();
    form.eHost->setText(Q(BackendHost));
    form.eHostDFe->setText(Q(DFeHost));
    form.ePort->setText(Q(IntToStr(DFePort)));
    form.ePrinter->setText(Q(NFCePrinter));
    form.eClientePadrao->setText(Q(DefaultCustomer));
    // findText returns -1 for a mode that is not in the list, and the box then shows no selection.
    form.eTEF->setCurrentIndex(form.eTEF->findText(Q(TEFMode)));
    if (Dialogs().ShowModal(form) != TModalResult::mrOk)
        return;

    BackendHost = Text(form.eHost->text());
    DFeHost = Text(form.eHostDFe->text());
    DFePort = StrToInt(Text(form.ePort->text()));
    NFCePrinter = Text(form.ePrinter->text());
    DefaultCustomer = Text(form.eClientePadrao->text());
    TEFMode = Text(form.eTEF->currentText());

    // Writes only the six keys the form edits. The store name, the back-end credentials and the
    // fallback issuer remain as they stand in the file.
    TIniFile ini(ConfigFileName());
    ini.WriteString(General, "Host", BackendHost);
    ini.WriteString(General, "HostDFe", DFeHost);
    ini.WriteInteger(General, "Port", DFePort);
    ini.WriteString(General, "NFCePrinter", NFCePrinter);
    ini.WriteString(General, "ClientePadrao", DefaultCustomer);
    ini.WriteString(General, "TEF", TEFMode);
}

void TFormPrincipal::btPDVClick() {
    // Checked before the sale screen is made, so that nothing of it is loaded in vain.
    const TDFeIssuer* issuer = SelectedIssuer();
    if (!issuer) {
        RefuseEntry(*eEmitente,
                    "Nenhum emitente selecionado: escolha o emitente na lista \"Emitente:\" e "
                    "pressione \"PDV\" novamente.",
                    "EListError",
                    "List index out of bounds (" + IntToStr(eEmitente->currentIndex()) + ")");
        return;
    }
    TformPDV form;
    form.eDisplay->setText("CAIXA LIVRE");
    form.eDisplay->setAlignment(Qt::AlignCenter);
    form.eTEF->setText(Q("TEF " + TEFMode));
    // Set before the modal call, so the issuer chosen here is already in place while the sale
    // screen runs.
    CurrentIssuer = *issuer;
    Dialogs().ShowModal(form);
    // Notes issued on the sale screen appear in the list only through this new query.
    GetNFCe();
}

void TFormPrincipal::btClienteClick() {
    TFormClientes dialog;
    if (Dialogs().ShowModal(dialog) != TModalResult::mrOk)
        return;
    // Setting the text does not filter by itself, as lCliente reacts to Enter alone; hence the
    // explicit ApplyFilter that follows.
    lCliente->setText(dialog.eCPFCNPJ->text());
    ApplyFilter();
}
