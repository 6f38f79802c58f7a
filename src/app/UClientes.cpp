/*
 * Runs the customer dialog: a search by CPF/CNPJ, then registration of a new customer or display
 * and editing of a known one. Enter in the document box leads to eCPFCNPJKeyDown, which loads
 * tbCliente and either opens empty fields or shows the record locked. Saving goes through
 * FillCustomer and then PostCustomer or PatchCustomer, as NewCustomer and the caption of btEditar
 * decide. The loading methods share ResultSet, so each one overwrites the previous answer.
 * tbCidades backs the city list and supplies the city's code and state when saving, so it must
 * stay in step with eCidade.
 */
#include "app/UClientes.h"

#include "app/OperatorMessages.h"
#include "app/UPrincipal.h"
#include "models/Controller.h"
#include "models/Request.h"
#include "models/Routes.h"
#include "models/Utils.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "ui/AutoSelect.h"
#include "ui/Dialogs.h"
#include "ui/Guard.h"
#include "ui/Keys.h"
#include "ui/TableModel.h"
#include "ui/Widgets.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

// While true, OK registers the customer; while false, OK can only save an open edit. The
// constructor and a search without a match set it, and a match or a successful registration clears
// it. It is one variable for the whole program, so opening another dialog resets it.
bool NewCustomer = true;

namespace {

const char* const Changed = "CADASTRADO ALTERADO COM SUCESSO!";

QLineEdit* Box(QWidget* parent, const char* name, bool upperCase = false) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    // textEdited fires for typing but not for setText, so this handler does not call itself, and
    // values loaded from the back-end keep their case.
    if (upperCase)
        QObject::connect(box, &QLineEdit::textEdited, box, [box](const QString& text) {
            // setText moves the cursor to the end. Typing b between A and C leaves the cursor at
            // 2; without the restore it would jump to 3 and the next letter would land after C.
            const int cursor = box->cursorPosition();
            box->setText(text.toUpper());
            box->setCursorPosition(cursor);
        });
    return box;
}

bool Succeeded(const std::unique_ptr<TController>& answer) {
    return answer && answer->Success;
}

// The id the back-end gave the record of its last write answer ("data"'s first element);
// 0 when the answer holds none.
int WrittenRecordId() {
    const nlohmann::json answer = nlohmann::json::parse(DB->LastMessage(), nullptr, false);
    if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_array() ||
        answer["data"].empty() || !answer["data"][0].is_object())
        return 0;
    // The name is compared without regard to case, and the id may come as a number or as text: 42
    // and "42" both give 42, while text that is no number gives 0.
    for (const auto& [key, value] : answer["data"][0].items())
        if (AnsiSameText(key, "id"))
            return value.is_number_integer() ? value.get<int>()
                   : value.is_string()       ? StrToIntDef(value.get<std::string>(), 0)
                                             : 0;
    return 0;
}

// A text that is not in the list gives index -1, which leaves the box with nothing selected.
void SelectText(QComboBox* list, const std::string& text) {
    list->setCurrentIndex(list->findText(Q(text)));
}

} // namespace

bool IsValidCPFCNPJ(const std::string& Document) {
    // Punctuation is dropped first and the number of digits picks the check: 11 for CPF, 14 for
    // CNPJ. With 12 digits the result is false and neither check runs.
    const std::string digits = OnlyNumbers(Document);
    return (digits.size() == 11 && IsValidCPF(digits)) ||
           (digits.size() == 14 && IsValidCNPJ(digits));
}

TFormClientes::TFormClientes(QWidget* parent) : QDialog(parent) {
    setObjectName("FormClientes");
    MarkOwnWindow(*this);
    setWindowTitle("Clientes");

    // The loading methods and eCPFCNPJKeyDown look these fields up by name, so a renamed field
    // must be changed there too.
    tbCliente.AddField("ID", TFieldType::ftInteger);
    tbCliente.AddField("CPFCNPJ", TFieldType::ftString, 18);
    tbCliente.AddField("Nome", TFieldType::ftString, 200);
    tbCliente.AddField("celular", TFieldType::ftString, 18);
    tbCliente.AddField("email", TFieldType::ftString, 255);
    tbCliente.AddField("Endereco", TFieldType::ftString, 60);
    tbCliente.AddField("Numero", TFieldType::ftString, 10);
    tbCliente.AddField("Complemento", TFieldType::ftString, 40);
    tbCliente.AddField("Bairro", TFieldType::ftString, 60);
    tbCliente.AddField("Cidade", TFieldType::ftString, 60);
    tbCliente.AddField("UF", TFieldType::ftString, 2);
    tbCliente.AddField("CEP", TFieldType::ftString, 9);
    tbCidades.AddField("UF", TFieldType::ftString, 2);
    tbCidades.AddField("Nome", TFieldType::ftString, 255);
    tbCidades.AddField("Codigo", TFieldType::ftInteger);

    eID = Box(this, "eID");
    eID->setReadOnly(true);
    eID->setEnabled(false);
    eCPFCNPJ = Box(this, "eCPFCNPJ");
    eCPFCNPJ->setMaxLength(18);
    // A CNPJ with its punctuation shows whole.
    eCPFCNPJ->setMinimumWidth(eCPFCNPJ->fontMetrics().horizontalAdvance(QString(18, '0')) + 16);
    eTelefone = Box(this, "eTelefone");
    eNome = Box(this, "eNome", true);
    eEmail = Box(this, "eEmail");
    eEndereco = Box(this, "eEndereco", true);
    eNumero = Box(this, "eNumero", true);
    eComplemento = Box(this, "eComplemento", true);
    eBairro = Box(this, "eBairro", true);
    eCEP = Box(this, "eCEP");
    eUF = new QComboBox(this);
    eUF->setObjectName("eUF");
    eUF->addItems({"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO",
                   "MA", "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR",
                   "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"});
    // Qt selects the first entry when items go into an empty box, so without this line AC would
    // look like the operator's choice.
    eUF->setCurrentIndex(-1);
    eCidade = new QComboBox(this);
    eCidade->setObjectName("eCidade");
    btEditar = Named(new QPushButton("Editar", this), "btEditar");
    btEditar->hide();
    btOK = Named(new QPushButton("OK", this), "btOK");
    btCancelar = Named(new QPushButton("Cancelar", this), "btCancelar");

    auto* grid = new QGridLayout;
    const std::pair<const char*, QWidget*> rows[] = {{"ID", eID},
                                                     {"CPF/CNPJ", eCPFCNPJ},
                                                     {"Telefone", eTelefone},
                                                     {"Nome", eNome},
                                                     {"e-Mail", eEmail},
                                                     {"Endereço", eEndereco},
                                                     {"Número", eNumero},
                                                     {"Complemento", eComplemento},
                                                     {"Bairro", eBairro},
                                                     {"CEP", eCEP},
                                                     {"UF", eUF},
                                                     {"Cidade", eCidade}};
    int row = 0;
    for (const auto& [caption, box] : rows) {
        grid->addWidget(new QLabel(caption, this), row, 0);
        grid->addWidget(box, row, 1);
        ++row;
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btEditar);
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancelar);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(520, 440);

    // The fields stay locked until a search decides between registering and showing. The document
    // box is not among them, so the search itself can be used from the start.
    EnableFields(false);
    connect(btEditar, &QPushButton::clicked, this, guard(this, &TFormClientes::btEditarClick));
    connect(btOK, &QPushButton::clicked, this, guard(this, &TFormClientes::btOKClick));
    connect(btCancelar, &QPushButton::clicked, this,
            [this] { CloseModal(*this, TModalResult::mrCancel); });
    // This must come after the widgets are created, because findChildren returns only those that
    // exist by now.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    FormCreate();
}

void TFormClientes::FormCreate() {
    NewCustomer = true;
}

void TFormClientes::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFormClientes::FormShow() {
    eCPFCNPJ->setFocus();
}

bool TFormClientes::eventFilter(QObject* watched, QEvent* event) {
    if (watched == eCPFCNPJ && event->type() == QEvent::KeyPress) {
        const int key = KeyCodeOf(*static_cast<QKeyEvent*>(event));
        if (key == Key::Enter) {
            Guarded([this] { eCPFCNPJKeyDown(Key::Enter); });
            // Enter stops here; passed on, it could reach QDialog, which presses its default
            // button and might close the dialog in the middle of a search.
            return true;
        }
    } else if (watched == eUF && event->type() == QEvent::FocusOut) {
        // Switching to another window or opening a list popup also takes the focus away, but the
        // operator has not left the field then, so the cities are not loaded again.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            Guarded([this] { eUFExit(); });
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- back-end

void TFormClientes::GetCustomer(TCustomer& Customer, const std::string& CPFCNPJ) {
    ResultSet->LoadData(DB->Get(FormatRoute(Routes::Customer, {Enterprise, CPFCNPJ})));
    // Without a match Customer stays exactly as the caller passed it, so the caller needs a way to
    // recognise an unfilled one, such as a starting ID.
    if (!ResultSet->GetValidDataModel("customernfce") || ResultSet->Count() < 1)
        return;
    ResultSet->First();
    Customer.ID = ResultSet->FieldByName("id").AsInteger();
    Customer.CPFCNPJ = ResultSet->FieldByName("cpfcnpj").AsString();
    Customer.IE = ResultSet->FieldByName("ie").AsString();
    Customer.Name = ResultSet->FieldByName("name").AsString();
    Customer.Phone = ResultSet->FieldByName("phone").AsString();
    Customer.Street = ResultSet->FieldByName("street").AsString();
    Customer.Number = ResultSet->FieldByName("number").AsString();
    Customer.Complement = ResultSet->FieldByName("complement").AsString();
    Customer.Neighborhood = ResultSet->FieldByName("neighborhood").AsString();
    Customer.City = ResultSet->FieldByName("city").AsString();
    Customer.EMail = ResultSet->FieldByName("email").AsString();
    Customer.CityCode = ResultSet->FieldByName("cityCode").AsInteger();
    const std::string zip = ResultSet->FieldByName("zipCode").AsString();
    // The number only tests the code and the text is what gets copied, so "01200000" passes as
    // 1200000 and keeps its leading zero. Empty text or "00000000" leaves ZipCode unchanged.
    if (StrToIntDef(zip, 0) > 0)
        Customer.ZipCode = zip;
    Customer.State = ResultSet->FieldByName("state").AsString();
}

void TFormClientes::GetCustomer(TMemTable& Table, const std::string& CPFCNPJ) {
    ResultSet->LoadData(DB->Get(FormatRoute(Routes::Customer, {Enterprise, CPFCNPJ})));
    // Emptied before the answer is checked, so a failed request leaves no rows of an earlier
    // customer. An empty table therefore means either no match or no answer.
    Table.EmptyDataSet();
    if (!ResultSet->GetValidDataModel("customernfce"))
        return;
    for (ResultSet->First(); !ResultSet->Eof(); ResultSet->Next()) {
        Table.Append();
        try {
            Table.FieldByName("ID").SetAsInteger(ResultSet->FieldByName("id").AsInteger());
            const std::pair<const char*, const char*> texts[] = {{"CPFCNPJ", "cpfcnpj"},
                                                                 {"Nome", "name"},
                                                                 {"celular", "phone"},
                                                                 {"email", "email"},
                                                                 {"Endereco", "street"},
                                                                 {"Numero", "number"},
                                                                 {"Complemento", "complement"},
                                                                 {"Bairro", "neighborhood"},
                                                                 {"Cidade", "city"},
                                                                 {"UF", "state"},
                                                                 {"CEP", "zipCode"}};
            for (const auto& [field, member] : texts)
                Table.FieldByName(field).SetAsString(ResultSet->FieldByName(member).AsString());
        } catch (...) {
            // Drops the half-filled row, so the table is not left in the middle of an append when
            // the exception goes on to the caller.
            Table.Cancel();
            throw;
        }
        Table.Post();
    }
    Table.First();
}

void TFormClientes::GetCity(TMemTable& Table, const std::string& UF) {
    ResultSet->LoadData(DB->Get(FormatRoute(Routes::City, {Enterprise, UF})));
    Table.EmptyDataSet();
    // The list is emptied together with the table, so after a failed load neither still offers the
    // cities of the previous UF.
    eCidade->clear();
    if (!ResultSet->GetValidDataModel("city"))
        return;
    for (ResultSet->First(); !ResultSet->Eof(); ResultSet->Next()) {
        Table.Append();
        try {
            Table.FieldByName("Codigo").SetAsInteger(ResultSet->FieldByName("id").AsInteger());
            Table.FieldByName("Nome").SetAsString(ResultSet->FieldByName("name").AsString());
            Table.FieldByName("UF").SetAsString(ResultSet->FieldByName("uf").AsString());
        } catch (...) {
            Table.Cancel();
            throw;
        }
        Table.Post();
        // The name is read back from the table, so the list shows the same text that LocateCity
        // later compares.
        eCidade->addItem(Q(Table.FieldByName("Nome").AsString()));
    }
    eCidade->setCurrentIndex(-1);
}

bool TFormClientes::PostCustomer(const TCustomer& Customer) {
    TRequest request;
    request.Message = "Gravando Novo Cliente";
    request.Data.push_back(std::make_unique<TCustomer>(Customer));
    // Reset before the request, so a failed post, or an answer without an id, cannot leave the id
    // of an earlier customer here.
    PostedId = 0;
    if (!Succeeded(
            DB->Post(FormatRoute(Routes::PostRecord, {Enterprise, std::string("customernfce")}),
                     request, {"id"})))
        return false;
    // Must directly follow the post, because it reads the message of the last back-end call.
    PostedId = WrittenRecordId();
    return true;
}

bool TFormClientes::PatchCustomer(const TCustomer& Customer) {
    TRequest request;
    request.Message = "Editando Cliente";
    request.Data.push_back(std::make_unique<TCustomer>(Customer));
    // The id travels in the route. The listed keys are left out of the element sent, so an edit
    // does not send the CPF/CNPJ.
    return Succeeded(DB->Patch(
        FormatRoute(Routes::Update, {Enterprise, std::string("customernfce"), Customer.ID}),
        request, {"id", "cpfcnpj"}));
}

// ---------------------------------------------------------------- dialog

bool TFormClientes::LocateCity(const std::string& Name) {
    // On a match the table stays on the row found, and FillCustomer and eUFExit read the city from
    // there. The names must be equal, case included.
    for (tbCidades.First(); !tbCidades.Eof(); tbCidades.Next())
        if (tbCidades.FieldByName("Nome").AsString() == Name)
            return true;
    return false;
}

void TFormClientes::FillCustomer(TCustomer& Customer) {
    // An existing customer needs its number in eID, since StrToInt raises on text that is no
    // number. A new one has no id yet.
    if (!NewCustomer)
        Customer.ID = StrToInt(Text(eID->text()));
    Customer.CPFCNPJ = OnlyNumbers(Text(eCPFCNPJ->text()));
    Customer.Name = Text(eNome->text());
    Customer.EMail = Text(eEmail->text());
    Customer.Phone = OnlyNumbers(Text(eTelefone->text()));
    Customer.Street = Text(eEndereco->text());
    Customer.Number = Text(eNumero->text());
    Customer.Complement = Text(eComplemento->text());
    Customer.Neighborhood = Text(eBairro->text());
    Customer.ZipCode = OnlyNumbers(Text(eCEP->text()));
    // Name, code and state come from the same table row, so they agree with each other. The state
    // is not taken from eUF, and with no city located all three keep their previous values.
    if (LocateCity(Text(eCidade->currentText()))) {
        Customer.City = tbCidades.FieldByName("Nome").AsString();
        Customer.CityCode = tbCidades.FieldByName("Codigo").AsInteger();
        Customer.State = tbCidades.FieldByName("UF").AsString();
    }
}

void TFormClientes::ClearFields() {
    for (QLineEdit* box :
         {eID, eTelefone, eNome, eEndereco, eNumero, eComplemento, eBairro, eCEP, eEmail})
        box->clear();
    eUF->setCurrentIndex(-1);
    eCidade->clear();
    eCidade->setCurrentIndex(-1);
    // The document goes too, so a caller that still needs it must hold its own copy, as
    // eCPFCNPJKeyDown does with digits.
    eCPFCNPJ->clear();
    eCPFCNPJ->setFocus();
}

void TFormClientes::EnableFields(bool Enabled) {
    for (QWidget* box :
         std::initializer_list<QWidget*>{eTelefone, eNome, eEndereco, eNumero, eComplemento,
                                         eBairro, eCEP, eEmail, eUF, eCidade})
        box->setEnabled(Enabled);
}

void TFormClientes::eCPFCNPJKeyDown(int Key) {
    if (Key != Key::Enter)
        return;
    const std::string digits = OnlyNumbers(Text(eCPFCNPJ->text()));
    const bool valid = IsValidCPFCNPJ(digits);
    if (!valid) {
        Dialogs().ShowMessage("CPF/CNPJ INVÁLIDO");
        eCPFCNPJ->selectAll();
        return;
    }
    tbCliente.EmptyDataSet();
    const TBackendCalls calls;
    GetCustomer(tbCliente, digits);
    // An empty table cannot tell an unknown customer from a missing answer. Without this check an
    // unreachable back-end would open the form for registering someone who may already exist.
    if (calls.Unreachable()) {
        ShowBackendUnreachable("O cliente não foi procurado.");
        eCPFCNPJ->selectAll();
        return;
    }
    // Cleared only after the back-end has answered, so a failed search leaves the data on screen
    // as it was.
    ClearFields();
    if (tbCliente.IsEmpty()) {
        eCPFCNPJ->setText(Q(digits));
        EnableFields(true);
        eTelefone->setFocus();
        btEditar->hide();
        NewCustomer = true;
        return;
    }
    tbCliente.First();
    eCPFCNPJ->setText(Q(tbCliente.FieldByName("cpfcnpj").AsString()));
    eID->setText(Q(tbCliente.FieldByName("id").AsString()));
    eTelefone->setText(Q(tbCliente.FieldByName("celular").AsString()));
    eNome->setText(Q(tbCliente.FieldByName("nome").AsString()));
    eEndereco->setText(Q(tbCliente.FieldByName("endereco").AsString()));
    eNumero->setText(Q(tbCliente.FieldByName("numero").AsString()));
    eComplemento->setText(Q(tbCliente.FieldByName("complemento").AsString()));
    eBairro->setText(Q(tbCliente.FieldByName("bairro").AsString()));
    const std::string uf = tbCliente.FieldByName("uf").AsString();
    const std::string city = tbCliente.FieldByName("cidade").AsString();
    const std::string zip = tbCliente.FieldByName("cep").AsString();
    const std::string email = tbCliente.FieldByName("email").AsString();
    SelectText(eUF, uf);
    // The cities must be loaded before one is selected, because GetCity empties eCidade and ends
    // with no selection.
    GetCity(tbCidades, uf);
    SelectText(eCidade, city);
    eCEP->setText(Q(zip));
    eEmail->setText(Q(email));
    NewCustomer = false;
    btEditar->show();
    EnableFields(false);
}

void TFormClientes::eUFExit() {
    const std::string uf = Text(eUF->currentText());
    if (eCidade->currentIndex() < 0) {
        GetCity(tbCidades, uf);
        return;
    }
    // A chosen city is kept while it belongs to the UF. With a city of SP and the box now on RJ
    // the list is loaded again, which also drops the old choice; with SP still chosen no request
    // is made.
    if (LocateCity(Text(eCidade->currentText())) && tbCidades.FieldByName("UF").AsString() != uf)
        GetCity(tbCidades, uf);
}

void TFormClientes::btEditarClick() {
    // The caption is the dialog's record of whether an edit is open. btOKMouseDown tests it as
    // well, so a changed text must be changed in both places.
    if (btEditar->text() == "Editar") {
        EnableFields(true);
        btEditar->setText("Salvar");
        eTelefone->setFocus();
        return;
    }
    TCustomer customer;
    FillCustomer(customer);
    SaveEdit(customer);
    EnableFields(false);
    btEditar->setText("Editar");
}

void TFormClientes::btOKClick() {
    // Saving comes before closing, and an exception raised there keeps the dialog open. mrOk does
    // not tell the caller whether anything was written.
    btOKMouseDown();
    CloseModal(*this, TModalResult::mrOk);
}

void TFormClientes::btOKMouseDown() {
    TCustomer customer;
    if (NewCustomer) {
        // Only a customer with a valid document is registered; OK on an empty or invalid
        // search just closes the dialog.
        const std::string digits = OnlyNumbers(Text(eCPFCNPJ->text()));
        const bool valid = IsValidCPFCNPJ(digits);
        if (!valid)
            return;
        FillCustomer(customer);
        const TBackendCalls calls;
        if (PostCustomer(customer)) {
            // From here on the customer counts as registered, so another OK does not post it a
            // second time.
            NewCustomer = false;
            // The sale and its NFC-e record take the customer by the id the back-end gave it.
            if (PostedId > 0)
                eID->setText(Q(IntToStr(PostedId)));
            Dialogs().ShowMessage("CLIENTE CADASTRADO COM SUCESSO!");
        } else if (calls.Unreachable()) {
            ShowBackendUnreachable("O cliente não foi cadastrado.");
        }
    } else if (btEditar->text() == "Salvar") {
        // OK also saves an edit that is still open, just as Salvar would. A customer that was only
        // looked up is not sent.
        FillCustomer(customer);
        SaveEdit(customer);
    }
}

void TFormClientes::SaveEdit(const TCustomer& customer) {
    // Created before the request it reports on, so that after a failed patch it can tell whether
    // the back-end was out of reach.
    const TBackendCalls calls;
    if (PatchCustomer(customer))
        Dialogs().ShowMessage(Changed);
    else if (calls.Unreachable())
        ShowBackendUnreachable("A alteração do cliente não foi gravada.");
}
