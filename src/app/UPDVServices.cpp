// Pre-sale import, seller and customer identification and the service status of the sale
// screen.

#include "app/OperatorMessages.h"
#include "app/UClientes.h"
#include "app/UPDV.h"
#include "app/UPrevendas.h"
#include "app/UPrincipal.h"
#include "app/UVendedores.h"
#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "ui/Dialogs.h"
#include "ui/Widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {

// The customer of a pre-sale, as the back-end knows it, taken into the sale.
void TakeCustomer(const TCustomer& customer) {
    // ClearSale leaves an empty customer in place; one is made here only when none is held, so the
    // reference below never binds to a null pointer.
    if (!SaleCustomer)
        SaleCustomer = std::make_unique<TDFeCustomer>();
    TDFeCustomer& sale = *SaleCustomer;
    // BuildIssueParam copies the customer into the document only if this code passes
    // IsValidCPFCNPJ; otherwise an empty customer goes out, whatever the other fields hold.
    sale.CorporateCode = customer.CPFCNPJ;
    if (!customer.IE.empty())
        sale.IE = customer.IE;
    sale.Name = customer.Name;
    if (!customer.Phone.empty())
        sale.Phone = customer.Phone;
    sale.Street = customer.Street;
    sale.Number = customer.Number;
    sale.Complement = customer.Complement;
    sale.Neighborhood = customer.Neighborhood;
    // The code is kept as a number, so a leading zero is lost: "01310100" becomes 1310100. Text of
    // another length leaves the sale's ZipCode as it was.
    if (customer.ZipCode.size() == 8)
        sale.ZipCode = StrToInt(customer.ZipCode);
    if (customer.CityCode > 0)
        sale.CodeCity = customer.CityCode;
    sale.City = customer.City;
    sale.State = customer.State;
}

} // namespace

// Runs in the entry stage only. The operator picks a pre-sale, its items go through GetProduct and
// FillCoupon, and then its seller and customer are taken. Cancelling the picker or choosing a
// pre-sale already imported returns before anything in the sale changes.
void TformPDV::ImportPreSale() {
    // Items added once the payment has begun would not be paid for.
    if (stage_ != Stage::Entry) {
        Dialogs().ShowMessage(
            stage_ == Stage::Payment
                ? "A venda está em pagamento: não é possível importar pré-venda agora. "
                  "Conclua o pagamento ou cancele a venda (F4)."
                : "A venda já foi encerrada: feche-a antes de importar outra pré-venda.");
        return;
    }
    TFormPrevenda picker;
    // One reading of the clock serves both the dates shown and the query, so the two agree even
    // around midnight.
    const TDateTime now = Now();
    picker.SetDates(now, now);
    TFormPrevenda::GetPreSale(picker.tbPrevenda, now, now);
    if (Dialogs().ShowModal(picker) != TModalResult::mrOk)
        return;

    // Both tables belong to the picker, so these references are good only while it is in scope.
    TMemTable& preSale = picker.tbPrevenda;
    TMemTable& items = picker.tbPrevendaItens;
    const int picked = preSale.FieldByName("id").AsInteger();
    // The items of the pre-sale opened in the picker are taken as the operator left them
    // there, items removed with "Excluir Item" included; another pre-sale's are loaded.
    if (Text(picker.ePreVenda->text()) != IntToStr(picked))
        TFormPrevenda::GetPreSaleItens(items, picked);
    // The id is read from the current row, and the cursor may have been left elsewhere. With no
    // items, no id is recorded, but the seller and customer are still taken.
    items.First();
    if (!items.IsEmpty()) {
        const std::string id = items.FieldByName("id").AsString();
        if (std::find(PreSaleIds.begin(), PreSaleIds.end(), id) != PreSaleIds.end()) {
            Dialogs().ShowMessage("A pré-venda " + id +
                                  " já foi importada nesta venda; seus itens não foram "
                                  "incluídos de novo.");
            return;
        }
        // Kept until ClearSale empties the list, so the same pre-sale is refused only within this
        // sale.
        PreSaleIds.push_back(id);
    }
    for (items.First(); !items.Eof(); items.Next()) {
        const double price = items.FieldByName("price").AsFloat();
        const int amount = DotComma(items.FieldByName("amount").AsString());
        // The price and amount come from the pre-sale's row. A product returned with Id 0 is left
        // off the coupon and the loop moves on.
        CurrentProduct = GetProduct(items.FieldByName("productid").AsInteger(), amount, price);
        if (CurrentProduct->Id != 0)
            FillCoupon(*CurrentProduct);
    }

    const int seller = preSale.FieldByName("codvendedor").AsInteger();
    if (seller >= 1) {
        SellerId = seller;
        lVendedor->setText(Q("VENDEDOR: " + preSale.FieldByName("codVendedor").AsString() + " - " +
                             preSale.FieldByName("vendedor").AsString()));
    } else {
        SellerId = 1;
    }

    // The code only tells whether the pre-sale names a customer; the lookup itself goes by
    // CPF/CNPJ. With a code of 0 the sale keeps the customer it has.
    if (preSale.FieldByName("clienteCodigo").AsInteger() > 0) {
        TCustomer customer;
        TFormClientes::GetCustomer(customer, preSale.FieldByName("clienteCPFCNPJ").AsString());
        CustomerId = customer.ID;
        CustomerEMail = customer.EMail;
        lCliente->setText(Q("CLIENTE: " + customer.Name));
        TakeCustomer(customer);
    }
}

void TformPDV::IdentifySeller() {
    TFormVendedores picker;
    if (Dialogs().ShowModal(picker) != TModalResult::mrOk)
        return;
    const int id = picker.tbVendedores.FieldByName("id").AsInteger();
    // The seller changes only on a confirmed pick with a positive id.
    if (id > 0) {
        SellerId = id;
        lVendedor->setText(Q("VENDEDOR: " + picker.tbVendedores.FieldByName("nome").AsString()));
    }
}

// Nothing is copied until the dialog is confirmed. An empty phone, a CEP not eight characters long
// or a city that is not located leaves the sale's earlier value standing.
void TformPDV::IdentifyCustomer() {
    TFormClientes dialog;
    if (Dialogs().ShowModal(dialog) != TModalResult::mrOk)
        return;
    if (!SaleCustomer)
        SaleCustomer = std::make_unique<TDFeCustomer>();
    TDFeCustomer& sale = *SaleCustomer;
    sale.CorporateCode = Text(dialog.eCPFCNPJ->text());
    sale.Name = Text(dialog.eNome->text());
    if (!dialog.eTelefone->text().isEmpty())
        sale.Phone = Text(dialog.eTelefone->text());
    if (dialog.eCEP->text().size() == 8)
        sale.ZipCode = StrToIntDef(OnlyDigits(Text(dialog.eCEP->text())), sale.ZipCode);
    sale.Street = Text(dialog.eEndereco->text());
    sale.Number = Text(dialog.eNumero->text());
    sale.Complement = Text(dialog.eComplemento->text());
    sale.Neighborhood = Text(dialog.eBairro->text());
    CustomerId = StrToIntDef(Text(dialog.eID->text()), 0);
    CustomerEMail = Text(dialog.eEmail->text());
    // Name, code and state are read from the same tbCidades row, so they always agree with each
    // other.
    if (dialog.LocateCity(Text(dialog.eCidade->currentText()))) {
        sale.City = dialog.tbCidades.FieldByName("nome").AsString();
        sale.CodeCity = dialog.tbCidades.FieldByName("codigo").AsInteger();
        sale.State = dialog.tbCidades.FieldByName("uf").AsString();
    }
    lCliente->setText(Q("CLIENTE: " + sale.Name));
}

void TformPDV::ServiceStatus() {
    TBasicParam param;
    param.Enterprise = Enterprise;
    TJobRequest job;
    job.Host = DFeHost;
    job.Port = DFePort;
    job.Module->Name = "nfce";
    job.Module->Proc = "Status";
    job.Module->Param = param.ToJsonString();
    const std::string answer = CallJobService([&job] { return job.Execute(); });
    // The parsed answer is a temporary that lives until this statement ends, so Motive stays valid
    // while the message is shown.
    Dialogs().ShowMessage(ReadJobAnswer<TDFeBasicResponse>(answer)->Motive);
}
