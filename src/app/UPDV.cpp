/*
 * Runs the sale screen: a typed code is looked up in the back-end and becomes the current product,
 * its quantity and price are settled box by box, and Enter in the item total moves it into the
 * sale and onto the coupon. The sale is kept in globals, and SaleIdle decides whether ResetSale
 * starts a new sale or empties only the entry boxes. Keys and focus changes of the boxes arrive
 * through one event filter, which passes them to the handlers. ShowStage switches between entry,
 * payment and outcome, three panels that share one place.
 */
#include "app/UPDV.h"

#include "app/OperatorMessages.h"
#include "app/UPrincipal.h"
#include "models/Routes.h"
#include "models/Utils.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"
#include "platform/StrUtils.h"
#include "ui/AutoSelect.h"
#include "ui/BoxStyle.h"
#include "ui/Dialogs.h"
#include "ui/Guard.h"
#include "ui/Keys.h"
#include "ui/TableModel.h"
#include "ui/Widgets.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cfenv>
#include <cmath>
#include <filesystem>

// ---------------------------------------------------------------- sale state

bool SaleIdle = true;
bool NFCeIssued = false;
std::vector<TDFeProduct> Products;
// The product being entered, not yet part of the sale. It is null before a lookup and after the
// item is sold, but a lookup without a match leaves a product with Id 0, so test it with
// HasProductLoaded and not for null alone.
std::unique_ptr<TDFeProduct> CurrentProduct;
std::unique_ptr<TDFeCustomer> SaleCustomer;
int CustomerId = 1;
std::string CustomerEMail;
// Values below 2 count as no seller identified: StartPayment then sets 1 and asks.
int SellerId = 0;
std::vector<std::string> PreSaleIds;
Currency SaleTotal;
// SaleTotal less the payments in tbPagamentos, as StartPayment works it out. It can drop below
// zero when more was paid than owed.
Currency Remaining;
// Numbers the coupon lines. FillCoupon raises it before writing the line, so a count of 0 gives
// the first item the number 001.
int ItemCount = 0;
// Below 1 means that no number has been obtained yet.
int NFCeNumber = 0;
int NumberingRecordId = 0;
std::string Observations;
std::string AccessKey;
std::string CardIssuerCNPJ;
std::vector<TCreditCardIssuer> CardIssuers;
TDFeIssuer CurrentIssuer;

namespace {

const char* const Money = "###,###,##0.00";
const char* const MoneyWide = "###,###,###,##0.00";
// ShowSaleState recognises this text and the next one by comparing them with the whole display, so
// they must be shown unchanged: with extra words they would stay on the display after the code box
// is emptied.
const char* const ProductNotFound = "PRODUTO NÃO LOCALIZADO!";
const char* const ProductWithoutPrice = "PRODUTO SEM PREÇO DE VENDA DEFINIDO!";
const char* const CouponHeader = "Item | Código | Descrição | Qtd. | Preço | Valor";

// A maxLength of 0 keeps Qt's own default limit, for boxes that are filled by the screen or
// limited by a validator.
QLineEdit* Edit(QWidget* parent, const char* name, int maxLength) {
    auto* edit = Named(new QLineEdit(parent), name);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

// A box with its caption right above it; the pair keeps its height, so extra room goes
// elsewhere and never between the caption and its box.
QWidget* Labelled(QWidget* parent, const char* caption, QWidget* box) {
    auto* holder = new QWidget(parent);
    holder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(caption, holder);
    label->setBuddy(box);
    layout->addWidget(label);
    // Adding the box to this layout makes holder its parent, so the box moves and hides together
    // with its caption.
    layout->addWidget(box);
    return holder;
}

// A push button that Enter in a box of the dialog must not press.
QPushButton* Button(QWidget* parent, const char* caption, const char* name) {
    auto* button = Named(new QPushButton(caption, parent), name);
    // Qt treats a push button inside a dialog as auto-default unless told otherwise, so clearing
    // the default flag alone would not be enough.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// The character a key press types, as the key press handlers see it: Enter, Backspace,
// the character's code; -1 for keys that type nothing (arrows, Delete, function keys).
int TypedCharacter(const QKeyEvent& event) {
    // Enter and Backspace are tested before the text, because both carry a control character that
    // the print test below would turn into -1.
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        return Key::Enter;
    if (event.key() == Qt::Key_Backspace)
        return Key::Backspace;
    const QString text = event.text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return -1;
    return text.at(0).unicode();
}

// More than 20 % below the list price, compared in exact amounts: a price of exactly 80 %
// (0,88 for 1,10) is no discount above the limit, whatever the binary fractions say.
bool IsDiscountAboveLimit(double listPrice, double price) {
    // The test is typed < 0.8 * list, multiplied by 5 so that it stays in whole numbers. In cents,
    // for a list price of 110, a typed 88 gives 440 < 440, which is no excess, and a typed 87
    // gives 435 < 440, which is one.
    const int64_t list = Currency::FromDouble(listPrice).Raw();
    const int64_t typed = Currency::FromDouble(price).Raw();
    return 5 * typed < 4 * list;
}

// A focus change that only follows another window (a question, a dialog, a menu) coming or
// going.
bool IsWindowSwitch(const QFocusEvent& event) {
    return event.reason() == Qt::ActiveWindowFocusReason || event.reason() == Qt::PopupFocusReason;
}

// A list without a current entry draws no text, and in most styles no sign of the focus
// either: a list with the focus is tinted with the selection colour.
void ShowFocusMark(QWidget& list, bool focused) {
    if (!focused) {
        // An empty palette drops the list's own colours, so it takes those of its parent and style
        // again.
        list.setPalette(QPalette());
        return;
    }
    QPalette palette = list.palette();
    const QColor mark = palette.color(QPalette::Highlight).lighter(160);
    // Both roles are tinted, since it depends on the style which of them paints the box.
    palette.setColor(QPalette::Button, mark);
    palette.setColor(QPalette::Base, mark);
    list.setPalette(palette);
}

// The point is left out although the validator of ePreco lets it pass: it belongs in the box only
// as the thousands separator of a price written by the screen, such as 1.234,50.
bool IsMoneyKey(int key) {
    return key == Key::Backspace || key == Key::Enter || key == ',' || (key >= '0' && key <= '9');
}

} // namespace

// ---------------------------------------------------------------- unit operations

double RoundTo2(double value) {
    // A half goes to the even cent: 0.125 scales to 12.5 and becomes 0.12, while 0.375 scales to
    // 37.5 and becomes 0.38. nearbyint follows the thread's current rounding mode, so the mode is
    // set for this one call and then put back for the rest of the program.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double scaled = std::nearbyint(static_cast<long double>(value) * 100.0L);
    std::fesetround(previous);
    return static_cast<double>(scaled / 100.0L);
}

// The same rounding on whole numbers, with step as the raw units of one cent. Were Scale 10000,
// step would be 100: raw 12350 has 123 cents and rest 50, a tie on an odd count, and becomes
// 12400, while 12250 stays at 122 cents. Division cuts towards zero, so a negative value moves one
// cent down instead of up. The odd test compares with != 0 because -123 % 2 is -1.
Currency RoundTo2(Currency value) {
    const int64_t step = Currency::Scale / 100;
    const int64_t raw = value.Raw();
    int64_t units = raw / step;
    const int64_t rest = raw % step;
    if (2 * std::llabs(rest) > step || (2 * std::llabs(rest) == step && units % 2 != 0))
        units += raw < 0 ? -1 : 1;
    return Currency::FromRaw(units * step);
}

// Points are dropped as thousands separators, so "1.234,50" reaches StrToFloat as "1234,50". A
// minus sign is dropped as well.
double ParseMoney(const std::string& Text) {
    std::string kept;
    for (const char c : Text)
        if ((c >= '0' && c <= '9') || c == ',')
            kept += c;
    return StrToFloat(kept);
}

double ItemTotal(int Quantity, double Price) {
    return Quantity * Price;
}

// Looks a product up by its code. The result is never null: without a match it comes back with Id
// 0, which callers must test. A Price of 0 asks for the list price, and any other value replaces
// it.
std::unique_ptr<TDFeProduct> GetProduct(int Code, int Amount, double Price) {
    auto product = std::make_unique<TDFeProduct>();
    // LoadData fills the shared ResultSet, so the fields are copied into the product here instead
    // of being read from the table later.
    ResultSet->LoadData(DB->Get(FormatRoute(Routes::Product, {Enterprise, IntToStr(Code)})));
    if (!ResultSet->GetValidDataModel("viewdfeproduct") || ResultSet->Count() < 1)
        return product;
    ResultSet->First();
    product->Id = ResultSet->FieldByName("id").AsInteger();
    product->EAN = ResultSet->FieldByName("barcode").AsString();
    product->Name = ResultSet->FieldByName("description").AsString();
    product->NCM = ResultSet->FieldByName("ncm").AsString();
    product->CFOP = ResultSet->FieldByName("cfop").AsString();
    product->Unity = ResultSet->FieldByName("unity").AsString();
    product->Ammount = Amount;
    // Rounded to cents like the price typed in ePrecoExit, so the two can be compared and shown on
    // the same footing.
    product->Price = RoundTo2(Price == 0 ? ResultSet->FieldByName("price").AsFloat() : Price);
    product->CEST = ResultSet->FieldByName("cest").AsString();
    product->CST = ResultSet->FieldByName("cst").AsString();
    product->ICMS = ResultSet->FieldByName("icms").AsFloat();
    product->Origin = ResultSet->FieldByName("origin").AsInteger();
    return product;
}

std::string CouponLine(int ItemNumber, const TDFeProduct& Product) {
    std::string number = IntToStr(ItemNumber);
    // Pads to three digits, 7 to 007. The test is needed because size() is unsigned: for 1234 the
    // difference 3 - 4 would wrap round to a huge length.
    if (number.size() < 3)
        number = std::string(3 - number.size(), '0') + number;
    return JoinStrings({number, IntToStr(Product.Id), Product.Name, IntToStr(Product.Ammount),
                        FormatFloat(Money, Product.Price),
                        FormatFloat(Money, ItemTotal(Product.Ammount, Product.Price))},
                       " ");
}

bool IsTEFIntegrated() {
    return AnsiUpperCase(TEFMode) == "INTEGRADO";
}

// ---------------------------------------------------------------- window

TformPDV::TformPDV(QWidget* parent) : QDialog(parent) {
    setObjectName("formPDV");
    MarkOwnWindow(*this);
    setWindowTitle("PDV");
    // The order matters. The payment grid is bound to the fields of tbPagamentos, the style and
    // the event filter can only be given to widgets that exist, and FormCreate clears the coupon
    // and shows the first panel.
    BuildTable();
    BuildWindow();
    UseBoxStyle();
    ConnectHandlers();
    setWindowState(windowState() | Qt::WindowMaximized);
    Guarded([this] { FormCreate(); });
}

// Covers a window destroyed without having gone through done, which otherwise runs FormClose.
TformPDV::~TformPDV() {
    if (!closed_)
        Guarded([this] { FormClose(); });
}

// One row per payment of the sale. The grid shows only Nome, Bandeira and Valor, and StartPayment
// adds up Valor to find what is still owed.
void TformPDV::BuildTable() {
    tbPagamentos.AddField("id", TFieldType::ftInteger);
    tbPagamentos.AddField("Nome", TFieldType::ftString, 30);
    tbPagamentos.AddField("Bandeira", TFieldType::ftString, 30);
    tbPagamentos.AddField("Valor", TFieldType::ftFloat).DisplayFormat = Money;
    tbPagamentos.AddField("Autorizacao", TFieldType::ftString, 20);
    tbPagamentos.AddField("Parcelas", TFieldType::ftInteger);
    tbPagamentos.AddField("Rede", TFieldType::ftString, 20);
    tbPagamentos.AddField("NumeroNFCE", TFieldType::ftInteger);
}

// The widgets get this window or one of its panels as parent, so Qt deletes them together with the
// window.
void TformPDV::BuildWindow() {
    eDisplay = Named(new QLabel(this), "eDisplay");
    eDisplay->setAlignment(Qt::AlignCenter);
    QFont big = eDisplay->font();
    big.setPointSize(18);
    big.setBold(true);
    eDisplay->setFont(big);
    eTEF = Named(new QLabel(this), "eTEF");
    eMsn = Named(new QLabel(this), "eMsn");
    lVendedor = Named(new QLabel(this), "lVendedor");
    lCliente = Named(new QLabel(this), "lCliente");
    eItens = Named(new QLabel(this), "eItens");

    eCupom = Named(new QPlainTextEdit(this), "eCupom");
    eCupom->setReadOnly(true);
    eCupom->setFont(QFont("Courier New", 10));
    eCupom->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Written line by line by the screen only: no undo history to grow with every item.
    eCupom->setUndoRedoEnabled(false);

    // Item entry.
    pVenda = Named(new QWidget(this), "pVenda");
    // Digits only, and at most nine of them in the code and quantity boxes: the largest entry,
    // 999999999, still fits a 32-bit int.
    const auto digits = QRegularExpression("[0-9]*");
    eCodigo = Edit(pVenda, "eCodigo", 9);
    eCodigo->setValidator(new QRegularExpressionValidator(digits, eCodigo));
    eQuantidade = Edit(pVenda, "eQuantidade", 9);
    eQuantidade->setValidator(new QRegularExpressionValidator(digits, eQuantidade));
    // At most 9 characters typed; a longer formatted price written by the screen stays whole.
    ePreco = Edit(pVenda, "ePreco", 0);
    ePreco->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9.,]{0,9}"), ePreco));
    eTotalItem = Edit(pVenda, "eTotalItem", 0);
    // Read-only, yet it can still take the focus, because Enter in this box is what puts the item
    // into the sale. The coupon total is only for display and is kept out of the Tab order.
    eTotalItem->setReadOnly(true);
    eTotalCupom = Edit(pVenda, "eTotalCupom", 0);
    eTotalCupom->setReadOnly(true);
    eTotalCupom->setFocusPolicy(Qt::NoFocus);
    auto* venda = new QGridLayout(pVenda);
    venda->addWidget(Labelled(pVenda, "Código / Código de Barras", eCodigo), 0, 0, 1, 2);
    venda->addWidget(Labelled(pVenda, "Quantidade", eQuantidade), 1, 0);
    venda->addWidget(Labelled(pVenda, "Preço", ePreco), 1, 1);
    venda->addWidget(Labelled(pVenda, "Total do Item", eTotalItem), 2, 0, 1, 2);
    venda->addWidget(Labelled(pVenda, "Total do Cupom", eTotalCupom), 3, 0, 1, 2);
    venda->setRowStretch(4, 1);

    // Payment stage.
    pPagamento = Named(new QWidget(this), "pPagamento");
    pPagamento->setAutoFillBackground(true);
    ePagamento = Named(new QComboBox(pPagamento), "ePagamento");
    ePagamento->addItems({Q(PaymentCash), Q(PaymentCredit), Q(PaymentDebit)});
    // addItems on an empty list selects its first entry. Index -1 takes that back, so no payment
    // form is chosen until the operator picks one.
    ePagamento->setCurrentIndex(-1);
    eBandeira = Named(new QComboBox(pPagamento), "eBandeira");
    eValor = Edit(pPagamento, "eValor", 0);
    eValor->setText("0,00");
    ePagamentos = Named(new TDBGrid(pPagamento), "ePagamentos");
    ePagamentos->SetDataSet(
        tbPagamentos, {{"Nome", "Forma de Pagto."}, {"Bandeira", "Bandeira"}, {"Valor", "Valor"}});
    // Each column as wide as its title and texts, and no wider than the grid: the payment
    // form takes what the brand and the value leave.
    ePagamentos->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ePagamentos->horizontalHeader()->setStretchLastSection(false);
    // Must follow the call that sets the mode for the whole header, which would overwrite this
    // exception for the first column. The columns also have to exist already, so SetDataSet comes
    // earlier.
    ePagamentos->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    ePagamentos->hide();
    SpeedButton1 = Button(pPagamento, "Inserir OBS", "SpeedButton1");
    auto* pagamento = new QVBoxLayout(pPagamento);
    pagamento->addWidget(Labelled(pPagamento, "Forma de Pagamento", ePagamento));
    pagamento->addWidget(Labelled(pPagamento, "Bandeira", eBandeira));
    pagamento->addWidget(Labelled(pPagamento, "Valor", eValor));
    pagamento->addWidget(ePagamentos, 1);
    pagamento->addWidget(SpeedButton1);
    pagamento->addStretch();

    // Outcome of the issue.
    pMensagem = Named(new QWidget(this), "pMensagem");
    pMensagem->setAutoFillBackground(true);
    eMemo = Named(new QPlainTextEdit(pMensagem), "eMemo");
    eMemo->setReadOnly(true);
    eMemo->setTabChangesFocus(true); // Tab goes on to the outcome's buttons
    btMail = Button(pMensagem, "Enviar e-Mail", "btMail");
    btPrint = Button(pMensagem, "Imprimir", "btPrint");
    btClose = Button(pMensagem, "Fechar", "btClose");
    auto* mensagemButtons = new QHBoxLayout;
    mensagemButtons->addWidget(btMail);
    mensagemButtons->addWidget(btPrint);
    mensagemButtons->addWidget(btClose);
    auto* mensagem = new QVBoxLayout(pMensagem);
    mensagem->addWidget(eMemo, 1);
    mensagem->addLayout(mensagemButtons);

    // Key legend.
    auto legend = [this](const char* caption, const char* name) {
        // A plain label has no click signal. The event filter catches the mouse release and looks
        // the label up in its own table, so a new legend entry needs a row there too.
        auto* label = Named(new QLabel(caption, this), name);
        label->setCursor(Qt::PointingHandCursor);
        return label;
    };
    Label14 = legend("F2 - Prevenda", "Label14");
    Label15 = legend("F3 - Fechar Venda", "Label15");
    Label16 = legend("F4 - Cancelar Venda", "Label16");
    Label17 = legend("F5 - Identificar Vendedor", "Label17");
    Label18 = legend("F6 - Identificar Cliente", "Label18");
    Label19 = legend("F7 - Status do Serviço", "Label19");
    Label20 = legend("F12 - Sair", "Label20");

    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    StatusdoServico1 = PopupMenu1->addAction("Status do Serviço");
    StatusdoServico1->setObjectName("StatusdoServico1");
    FunesAdministrativasTEF1 = PopupMenu1->addAction("Funções Administrativas TEF");
    FunesAdministrativasTEF1->setObjectName("FunesAdministrativasTEF1");
    // Stays disabled until FormCreate has set up TEF.
    FunesAdministrativasTEF1->setEnabled(false);
    IdentificarVendedor1 = PopupMenu1->addAction("Identificar Vendedor");
    IdentificarVendedor1->setObjectName("IdentificarVendedor1");
    IdentificarCliente1 = PopupMenu1->addAction("Identificar Cliente");
    IdentificarCliente1->setObjectName("IdentificarCliente1");
    Sair1 = PopupMenu1->addAction("Sair");
    Sair1->setObjectName("Sair1");

    // Layout: status line on top; coupon on the left; the panels, one over the other, and
    // the legend on the right.
    auto* right = Named(new QWidget(this), "pDireita");
    right->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the coordinates of the right-hand panel, while a menu is placed in
    // screen coordinates.
    connect(right, &QWidget::customContextMenuRequested, this,
            [this, right](const QPoint& at) { PopupMenu1->popup(right->mapToGlobal(at)); });
    auto* stack = new QGridLayout;
    // The three panels lie in the same grid cell, and ShowStage decides which of them is seen.
    stack->addWidget(pVenda, 0, 0);
    stack->addWidget(pPagamento, 0, 0);
    stack->addWidget(pMensagem, 0, 0);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->addLayout(stack, 1);
    rightLayout->addWidget(lVendedor);
    rightLayout->addWidget(lCliente);
    for (QLabel* label : {Label14, Label15, Label16, Label17, Label18, Label19, Label20})
        rightLayout->addWidget(label);
    rightLayout->addWidget(eTEF);

    auto* items = new QHBoxLayout;
    items->addWidget(new QLabel("Quantidade Itens:", this));
    items->addWidget(eItens);
    items->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(eCupom, 1);
    left->addLayout(items);
    left->addWidget(eMsn);

    auto* body = new QHBoxLayout;
    body->addLayout(left, 3);
    body->addWidget(right, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(eDisplay);
    layout->addLayout(body, 1);
    resize(1024, 700);
}

void TformPDV::UseBoxStyle() {
    // Every item rewrites the entry boxes and the sale total; their panels are drawn once.
    // The style is made after the boxes, so that it goes after them.
    auto* style = new TBoxStyle;
    // setStyle does not take ownership, so this parent is what frees the style.
    style->setParent(this);
    for (QLineEdit* box : {eCodigo, eQuantidade, ePreco, eTotalItem, eTotalCupom, eValor})
        box->setStyle(style);
}

void TformPDV::ConnectHandlers() {
    // The form previews every key press, and the leave handlers hang on focus-out.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    for (QLabel* label : {Label14, Label15, Label16, Label17, Label18, Label19, Label20})
        label->installEventFilter(this);
    connect(btMail, &QPushButton::clicked, this, guard(this, &TformPDV::btMailClick));
    connect(btPrint, &QPushButton::clicked, this, guard(this, &TformPDV::btPrintClick));
    connect(btClose, &QPushButton::clicked, this, guard(this, &TformPDV::btCloseClick));
    connect(SpeedButton1, &QPushButton::clicked, this, guard(this, &TformPDV::SpeedButton1Click));
    connect(StatusdoServico1, &QAction::triggered, this, guard(this, &TformPDV::ServiceStatus));
    connect(FunesAdministrativasTEF1, &QAction::triggered, this,
            guard(this, &TformPDV::FunesAdministrativasTEF1Click));
    connect(IdentificarVendedor1, &QAction::triggered, this,
            guard(this, &TformPDV::IdentifySeller));
    connect(IdentificarCliente1, &QAction::triggered, this,
            guard(this, &TformPDV::IdentifyCustomer));
    connect(Sair1, &QAction::triggered, this, guard(this, &TformPDV::Sair1Click));
    // textEdited reports typing only and not texts set by the program, so a refusal that writes to
    // the boxes does not wipe its own message from the display.
    connect(eCodigo, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.isEmpty())
            Guarded([this] { ShowSaleState(); });
    });
}

// Returning true ends the event here; returning false or calling the base class lets the widget
// handle it as usual. Focus events are always passed on, so a box still draws its cursor and
// selection after its handler has run.
bool TformPDV::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        return HandleKey(watched, static_cast<QKeyEvent*>(event));
    case QEvent::FocusIn:
        if (watched == ePagamento || watched == eBandeira)
            ShowFocusMark(*static_cast<QWidget*>(watched), true);
        // The window becoming active again (a question or a dialog closed) is no entering of
        // the box.
        if (watched == ePagamento && !IsWindowSwitch(*static_cast<QFocusEvent*>(event)))
            Guarded([this] { ePagamentoEnter(); });
        break;
    case QEvent::FocusOut: {
        if (watched == ePagamento || watched == eBandeira)
            ShowFocusMark(*static_cast<QWidget*>(watched), false);
        // Another window taking the focus (a question, a dialog) is no leaving of the box.
        if (IsWindowSwitch(*static_cast<QFocusEvent*>(event)))
            break;
        // These run however the box is left: by Tab, by the mouse or by a setFocus in another
        // handler. Enter in the code or quantity box runs the leave handler directly and then
        // moves the focus, so that handler runs a second time for the same entry and must bear it.
        if (watched == eCodigo)
            Guarded([this] { eCodigoExit(); });
        else if (watched == eQuantidade)
            Guarded([this] { eQuantidadeExit(); });
        else if (watched == ePreco)
            Guarded([this] { ePrecoExit(); });
        else if (watched == ePagamento)
            Guarded([this] { ePagamentoExit(); });
        else if (watched == eValor)
            Guarded([this] { eValorExit(); });
        break;
    }
    case QEvent::MouseButtonRelease: {
        using Click = void (TformPDV::*)();
        const std::pair<QLabel*, Click> legend[] = {
            {Label14, &TformPDV::Label14Click}, {Label15, &TformPDV::Label15Click},
            {Label16, &TformPDV::Label16Click}, {Label17, &TformPDV::Label17Click},
            {Label18, &TformPDV::Label18Click}, {Label19, &TformPDV::Label19Click},
            {Label20, &TformPDV::Label20Click}};
        for (const auto& [label, click] : legend)
            if (watched == label) {
                // The init-capture copies click because a structured binding cannot be captured
                // directly before C++20. The handlers in HandleKey are captured the same way.
                Guarded([this, click = click] { (this->*click)(); });
                return true;
            }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

// Decides on a key before the focused widget sees it; true means the key is used up. Function keys
// come first and work in whichever box has the focus, then the boxes that check each typed
// character, then those that react only to Enter and Escape.
bool TformPDV::HandleKey(QObject* watched, QKeyEvent* event) {
    const int code = KeyCodeOf(*event);
    if (Key::IsFunctionKey(code)) {
        Guarded([this, code] { FormKeyDown(code); });
        return true;
    }
    using Press = void (TformPDV::*)(int&);
    const std::pair<QObject*, Press> pressHandlers[] = {{eCodigo, &TformPDV::eCodigoKeyPress},
                                                        {ePreco, &TformPDV::ePrecoKeyPress},
                                                        {eTotalItem, &TformPDV::eTotalItemKeyPress},
                                                        {eValor, &TformPDV::eValorKeyPress}};
    for (const auto& [box, handler] : pressHandlers) {
        if (watched != box)
            continue;
        int key = TypedCharacter(*event);
        // Arrows, Delete and the like go straight to the box, which moves its cursor or edits as
        // usual.
        if (key < 0)
            return false;
        // The handler may change key. For a letter in ePreco it sets key to 0 and the letter is
        // dropped; for a 5 it leaves key alone, false is returned and the box inserts the digit
        // itself.
        Guarded([this, &key, handler = handler] { (this->*handler)(key); });
        return key == 0 || key == Key::Enter; // dropped, or Enter handled here
    }
    using Down = void (TformPDV::*)(int);
    const std::pair<QObject*, Down> downHandlers[] = {{eQuantidade, &TformPDV::eQuantidadeKeyDown},
                                                      {ePagamento, &TformPDV::ePagamentoKeyDown},
                                                      {eBandeira, &TformPDV::eBandeiraKeyDown}};
    // Enter and Escape are used up here even when the handler does nothing with them, as with
    // Enter on a quantity of 0, so they never reach the dialog.
    for (const auto& [box, handler] : downHandlers)
        if (watched == box && (code == Key::Enter || code == Key::Escape)) {
            Guarded([this, code, handler = handler] { (this->*handler)(code); });
            return true;
        }
    return false;
}

void TformPDV::keyPressEvent(QKeyEvent* event) {
    // Esc does not close the sale screen; F12 and "Sair" do, after asking.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // The function keys also work while no box has the focus.
    const int code = KeyCodeOf(*event);
    if (Key::IsFunctionKey(code)) {
        event->accept();
        Guarded([this, code] { FormKeyDown(code); });
        return;
    }
    QDialog::keyPressEvent(event);
}

void TformPDV::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Guarded([this] { FormShow(); });
}

void TformPDV::closeEvent(QCloseEvent* event) {
    // The window's close button and Alt+F4: refused while the job service is issuing, and
    // asked like F12 while a sale is under way.
    bool close = !issuing_;
    if (close && !SaleIdle)
        Guarded([&close] { close = Dialogs().Confirm("Confirmação", "Deseja sair do PDV?"); });
    if (!close) {
        event->ignore();
        return;
    }
    // QDialog's handler rejects the dialog, which calls done and so runs FormClose.
    QDialog::closeEvent(event);
}

// FormClose comes before the base call, so TEF is ended before the dialog reports its result. With
// closed_ set, a second call goes straight to the base.
void TformPDV::done(int result) {
    if (!closed_)
        Guarded([this] { FormClose(); });
    QDialog::done(result);
}

void TformPDV::SetDisplay(const std::string& Text) {
    eDisplay->setText(Q(Text));
}

// Takes back only the two refusal texts. A product name or EM PAGAMENTO on the display stays as it
// is.
void TformPDV::ShowSaleState() {
    const QString shown = eDisplay->text();
    if (shown == Q(ProductNotFound) || shown == Q(ProductWithoutPrice))
        SetDisplay(SaleIdle ? "CAIXA LIVRE" : "");
}

// A panel put away is disabled as well as hidden, so none of its boxes can take the focus. The one
// shown is raised above the others in the shared cell.
void TformPDV::ShowPanel(QWidget* panel, bool visible) {
    if (visible)
        panel->raise();
    panel->setEnabled(visible);
    panel->setVisible(visible);
}

// Called from ePrecoExit, in the middle of a focus change that may still give the focus to another
// widget. The queued call repeats the step once that change is over. With the box as its context,
// the call is dropped if the box is destroyed first.
void TformPDV::SelectAfterFocusChange(QLineEdit* box) {
    box->setFocus();
    box->selectAll();
    QMetaObject::invokeMethod(
        box,
        [box] {
            box->setFocus();
            box->selectAll();
        },
        Qt::QueuedConnection);
}

// stage_ is more than a record of the panel: StartPayment reads it to refuse payments once the
// outcome is shown. The other two panels are put away before the new one appears.
void TformPDV::ShowStage(Stage Shown) {
    stage_ = Shown;
    switch (Shown) {
    case Stage::Entry:
        ShowPanel(pMensagem, false);
        ShowPanel(pPagamento, false);
        ShowPanel(pVenda, true);
        break;
    case Stage::Payment:
        ShowPanel(pVenda, false);
        ShowPanel(pMensagem, false);
        ShowPanel(pPagamento, true);
        break;
    case Stage::Outcome:
        // The payments are over: their panel takes no more keys.
        ShowPanel(pVenda, false);
        ShowPanel(pPagamento, false);
        ShowPanel(pMensagem, true);
        // From the memo, Tab leads on to the buttons of the outcome.
        eMemo->setFocus();
        break;
    }
}

// ---------------------------------------------------------------- life cycle

void TformPDV::FormCreate() {
    // The sale's globals outlive a window, so a new window clears the sale before it shows
    // anything.
    ClearSale(tbPagamentos);
    eCupom->clear();
    LoadCardFlags();
    ShowStage(Stage::Entry);
    // Both are needed, the integrated mode and the folder on this machine. Otherwise SetupTEF is
    // not run and the menu entry stays disabled.
    if (IsTEFIntegrated() && std::filesystem::is_directory(NativePath("C:\\TEF_DIAL"))) {
        SetupTEF();
        FunesAdministrativasTEF1->setEnabled(true);
    }
}

// Runs each time the window is shown, not just the first time. With a sale under way ResetSale
// keeps its items and empties only the entry boxes.
void TformPDV::FormShow() {
    ResetSale();
}

// closed_ is set before the work, so done and the destructor cannot run this twice, even when
// EndTEF fails with an exception.
void TformPDV::FormClose() {
    closed_ = true;
    EndTEF();
    CurrentProduct.reset();
}

// ---------------------------------------------------------------- keys and legend

void TformPDV::FormKeyDown(int Key) {
    switch (Key) {
    case Key::F2:
        ImportPreSale();
        break;
    case Key::F3:
        if (!SaleIdle)
            StartPayment();
        break;
    case Key::F4:
        if (!SaleIdle)
            CancelSale();
        break;
    case Key::F5:
        IdentifySeller();
        break;
    case Key::F6:
        IdentifyCustomer();
        break;
    case Key::F7:
        ServiceStatus();
        break;
    case Key::F8:
        FunesAdministrativasTEF1Click();
        break;
    case Key::F12:
        Sair1Click();
        break;
    default:
        break;
    }
}

void TformPDV::Label14Click() {
    ImportPreSale();
}
void TformPDV::Label15Click() {
    StartPayment();
}
void TformPDV::Label16Click() {
    CancelSale();
}
void TformPDV::Label17Click() {
    IdentifySeller();
}
void TformPDV::Label18Click() {
    IdentifyCustomer();
}
void TformPDV::Label19Click() {
    ServiceStatus();
}
void TformPDV::Label20Click() {
    Sair1Click();
}

// Asks even while no sale is under way, unlike closeEvent, which asks only during a sale.
void TformPDV::Sair1Click() {
    if (Dialogs().Confirm("Confirmação", "Deseja sair do PDV?"))
        CloseModal(*this, TModalResult::mrCancel);
}

// ---------------------------------------------------------------- item entry

bool TformPDV::HasProductLoaded() const {
    return CurrentProduct && CurrentProduct->Id != 0;
}

// The code stays in its box, selected, so the next digit typed replaces it. CurrentProduct is not
// touched; a caller that wants it gone resets it first.
void TformPDV::RefuseItemEntry(const std::string& Text) {
    SetDisplay(Text);
    ClearBox(*eQuantidade);
    ClearBox(*ePreco);
    ClearBox(*eTotalItem);
    eCodigo->setFocus();
    eCodigo->selectAll();
}

void TformPDV::eCodigoKeyPress(int& Key) {
    if (Key != Key::Enter)
        return;
    if (StrToIntDef(Text(eCodigo->text()), 0) != 0) {
        // The lookup is run here instead of being left to the focus change, because its result
        // decides whether the focus may move at all.
        eCodigoExit();
        // An unknown code keeps the focus (and the text selected) in the code box; moving
        // on would leave the box and look the same code up again.
        if (HasProductLoaded())
            eQuantidade->setFocus();
    }
}

void TformPDV::eCodigoExit() {
    const std::string code = Text(eCodigo->text());
    // Nothing is asked again for the product already loaded, which also keeps the quantity and
    // price typed for it. The codes are compared as text: with product 7 loaded, 7 returns here,
    // while 007 is looked up again.
    if (code.empty() || (CurrentProduct && IntToStr(CurrentProduct->Id) == code))
        return;
    // Created before the lookup, so that the test below can tell a failed call from an unknown
    // code.
    const TBackendCalls calls;
    CurrentProduct = GetProduct(StrToIntDef(code, 0), 1, 0);
    if (CurrentProduct->Id == 0) {
        // A back-end that could not be asked says nothing about the product.
        const bool unreachable = calls.Unreachable();
        SetDisplay(unreachable ? "" : ProductNotFound);
        ClearBox(*eQuantidade);
        ClearBox(*ePreco);
        ClearBox(*eTotalItem);
        ClearBox(*eTotalCupom);
        if (unreachable)
            ShowBackendUnreachable("O produto não foi consultado.");
        eCodigo->setFocus();
        eCodigo->selectAll();
        return;
    }
    if (CurrentProduct->Price == 0) {
        // A product without a sale price cannot be sold from the code box.
        CurrentProduct.reset();
        RefuseItemEntry(ProductWithoutPrice);
        return;
    }
    SetDisplay(CurrentProduct->Name);
    ePreco->setText(Q(FormatFloat(Money, CurrentProduct->Price)));
    eTotalItem->setText(
        Q(FormatFloat(Money, ItemTotal(CurrentProduct->Ammount, CurrentProduct->Price))));
    // The sale counts as under way from the first product found, before any item is on the coupon.
    // From here on F3 and F4 respond and closing the window asks first.
    SaleIdle = false;
    eQuantidade->setText("1");
}

void TformPDV::eQuantidadeKeyDown(int Key) {
    const QString text = eQuantidade->text();
    if (Key == Key::Enter && text != "0" && !text.isEmpty()) {
        // Moving the focus would run this handler anyway. Called first, it has the item total and
        // the quantity up to date before the price box is entered. Enter on 0 or on an empty box
        // leaves the focus where it is.
        eQuantidadeExit();
        ePreco->setFocus();
    } else if (Key == Key::Escape) {
        eCodigo->setFocus();
        eCodigo->selectAll();
    }
}

void TformPDV::eQuantidadeExit() {
    const QString text = eQuantidade->text();
    if (text == "0" || text.isEmpty())
        return;
    if (!HasProductLoaded()) {
        RefuseItemEntry(ProductNotFound);
        return;
    }
    const int quantity = StrToInt(Text(text));
    // Uses the price in the box and not the product's list price, so a price already typed counts:
    // quantity 3 at 2,50 shows 7,50. The quantity is stored in the product because FillCoupon
    // takes it from there.
    eTotalItem->setText(Q(FormatFloat(Money, quantity * ParseMoney(Text(ePreco->text())))));
    CurrentProduct->Ammount = quantity;
}

void TformPDV::ePrecoKeyPress(int& Key) {
    if (!IsMoneyKey(Key)) {
        // Tells HandleKey to drop the key.
        Key = 0;
        return;
    }
    // A price of 0 keeps the focus here. Otherwise the move to the total box triggers ePrecoExit,
    // which rounds the price and checks the discount.
    if (Key == Key::Enter && ParseMoney(Text(ePreco->text())) != 0)
        eTotalItem->setFocus();
}

void TformPDV::ePrecoExit() {
    // Boxes emptied by a reset leave nothing to check.
    if (ePreco->text().isEmpty() && eQuantidade->text().isEmpty())
        return;
    // The unit price is taken in cents, as the coupon shows it: the item total, the coupon line
    // and the sale total are all computed from the same price.
    const double price = RoundTo2(ParseMoney(Text(ePreco->text())));
    ePreco->setText(Q(FormatFloat(MoneyWide, price)));
    const std::string quantityText = Text(eQuantidade->text());
    if (quantityText.empty() || ePreco->text().isEmpty())
        return;
    const int quantity = StrToIntDef(quantityText, 0);
    if (quantity == 0 || price == 0)
        return;
    eTotalItem->setText(Q(FormatFloat(Money, quantity * price)));
    if (!HasProductLoaded())
        return;
    // Still the list price at this point: the typed price is stored in the product only by
    // eTotalItemKeyPress. So each time the box is left, the discount is measured against the list
    // price and not against an earlier typed one.
    const double listPrice = CurrentProduct->Price;
    if (IsDiscountAboveLimit(listPrice, price) &&
        !Dialogs().Confirm("Confirmação", "Desconto acima de 20%! Deseja incluir assim mesmo?")) {
        // Refused: the box and the total go back to the list price, and the focus returns to the
        // price box for another try.
        ePreco->setText(Q(FormatFloat(Money, listPrice)));
        eTotalItem->setText(Q(FormatFloat(Money, quantity * listPrice)));
        SelectAfterFocusChange(ePreco);
    }
}

void TformPDV::eTotalItemKeyPress(int& Key) {
    if (Key != Key::Enter)
        return;
    if (!HasProductLoaded()) {
        RefuseItemEntry(ProductNotFound);
        return;
    }
    // Read from the box once more, since the product still holds the list price. Only with a price
    // above 0 does the product take it over and enter the sale.
    const double price = RoundTo2(ParseMoney(Text(ePreco->text())));
    if (price <= 0) {
        SetDisplay(ProductWithoutPrice);
        ePreco->setFocus();
        ePreco->selectAll();
        return;
    }
    CurrentProduct->Price = price;
    FillCoupon(*CurrentProduct);
    ResetSale();
}

void TformPDV::FillCoupon(const TDFeProduct& Product) {
    // Must be false before ResetSale below, which would otherwise clear the sale just added to.
    SaleIdle = false;
    Products.push_back(Product);
    // Multiplied and added as Currency, so the total gathers no binary fractions: three items at
    // 0,10 add exactly 0,30.
    SaleTotal += Currency(Product.Ammount) * Currency::FromDouble(Product.Price);
    eTotalCupom->setText(Q(SaleTotal.Format(Money)));
    if (eCupom->document()->isEmpty())
        eCupom->appendPlainText(CouponHeader);
    ++ItemCount;
    eCupom->appendPlainText(Q(CouponLine(ItemCount, Product)));
    eItens->setText(Q(IntToStr(static_cast<int64_t>(Products.size()))));
    // The product is in the sale now; the same code typed again is a new item to look up.
    CurrentProduct.reset();
    ResetSale();
}

// Works in two ways. With SaleIdle set it starts a new sale, with a new key, an empty coupon and
// the entry panel. Otherwise it only gets the entry boxes ready for the next item. A caller that
// ends a sale must therefore set SaleIdle first.
void TformPDV::ResetSale() {
    if (SaleIdle) {
        ClearSale(tbPagamentos);
        SaleKey = NewSaleKey();
        eCupom->clear();
        ClearBox(*eTotalCupom);
        // The next sale's payments start from the first payment form and brand.
        ePagamento->setCurrentIndex(-1);
        eBandeira->setCurrentIndex(-1);
        ePagamentos->hide();
        SetDisplay("CAIXA LIVRE");
        eItens->clear();
        lVendedor->clear();
        lCliente->clear();
        // Comes before the setFocus at the end, because the code box cannot take the focus while
        // its panel is hidden and disabled.
        ShowStage(Stage::Entry);
    } else {
        SetDisplay("");
    }
    ClearBox(*eTotalItem);
    // Price and quantity are emptied before the focus moves, so an ePrecoExit set off by that move
    // finds both boxes empty and returns at once.
    ClearBox(*ePreco);
    ClearBox(*eQuantidade);
    ClearBox(*eCodigo);
    eCodigo->setFocus();
}

void TformPDV::CancelSale() {
    if (!Dialogs().Confirm("Confirmação", "Deseja desistir da venda?"))
        return;
    // Settles the TEF payments while the table still holds them; ResetSale hands that table to
    // ClearSale.
    SettleTEFPayments();
    SaleIdle = true;
    ResetSale();
    // ResetSale has just blanked the label, so the count is written back as a number.
    eItens->setText(Q(IntToStr(ItemCount)));
}

// Opens the payment stage, or returns to it. On the way it asks for a seller and obtains the NFC-e
// number if either is still missing; declining the first or failing at the second does not stop
// the payment.
void TformPDV::StartPayment() {
    // The sale's payments are over once its outcome is shown.
    if (stage_ == Stage::Outcome)
        return;
    // The entry's last text (a product not found) is no longer the sale's state.
    SetDisplay("EM PAGAMENTO");
    if (SellerId < 2) {
        // Used when the operator declines. Since 1 is still below 2, the question comes again at
        // the next F3.
        SellerId = 1;
        if (Dialogs().Confirm("Confirmação", "Deseja identificar o vendedor?"))
            IdentifySeller();
    }
    if (NFCeNumber < 1) {
        // Without the number the payments still go on; the issue reads it again.
        try {
            NFCeNumber = GetNFCeNumber();
        } catch (const Exception& e) {
            Dialogs().ShowError(e.Message());
        }
    }
    SetDisplay("EM PAGAMENTO");
    // F3 again during the payment stage keeps the payments already taken: only the rest is
    // still to pay.
    Currency paid;
    for (tbPagamentos.First(); !tbPagamentos.Eof(); tbPagamentos.Next())
        paid += Currency::FromDouble(tbPagamentos.FieldByName("Valor").AsFloat());
    // With a total of 50,00 and 20,00 paid, 30,00 is left. With 60,00 paid, Remaining is -10,00,
    // but the box shows 0,00 and never a negative amount.
    Remaining = SaleTotal - paid;
    eValor->setText(Q((Remaining >= Currency() ? Remaining : Currency()).Format(MoneyWide)));
    // The panel has to be visible and enabled before pPagamentoEnter works with it.
    ShowStage(Stage::Payment);
    pPagamentoEnter();
}
